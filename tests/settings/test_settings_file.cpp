/*
 * Checks how the program's settings are read from and written to the [Environment] section of an
 * INI file. Most tests write exact bytes into a temporary folder, call one reader or writer and
 * compare the values or the file's bytes. LoadSettings and readPreferences read the same keys in
 * different ways: the first gives window rectangles and true or false, the second keeps the check
 * boxes as numbers. Missing positions are derived from the screen size and, for the contents
 * window, from the main window. The last part makes saves fail on purpose and looks at what is
 * left in the folder.
 */
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsValue.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

using namespace kadrix;
using namespace kadrix::test;

// Lets a rectangle be the type of a test column, which is stored by its meta type. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(kadrix::TwipsRect)

namespace kadrix {
// Lets QCOMPARE show both rectangles when they differ.
char* toString(const TwipsRect& r) {
    // QCOMPARE finds this function through the namespace of its argument, so it has to stay in
    // kadrix. The text returned is allocated by QTest::toString, and QCOMPARE frees it.
    return QTest::toString(
        QStringLiteral("%1,%2 %3x%4").arg(r.left).arg(r.top).arg(r.width).arg(r.height));
}
}  // namespace kadrix

namespace {

// In twips, at 15 to a pixel as in the row for 5120 x 2880 below: this is a screen of 640 x 480
// pixels.
constexpr double kScreenWidth = 9600;
constexpr double kScreenHeight = 7200;

// Takes the width before the height, while the file has them the other way round. The casts do not
// check the range, so values beyond 16 bits must not be passed in.
TwipsRect rect(int left, int top, int width, int height) {
    return TwipsRect{std::int16_t(left), std::int16_t(top), std::int16_t(width),
                     std::int16_t(height)};
}

// The integer setting of a key, as the table rows name them.
int integerOf(const Settings& s, const QString& key) {
    // The key's prefix names the window: f is the main window, c the contents and fs the search
    // window.
    const TwipsRect& m = s.window(WindowId::Main);
    const TwipsRect& c = s.window(WindowId::Contents);
    const TwipsRect& f = s.window(WindowId::Search);
    const QList<std::pair<const char*, int>> fields = {
        {"Startup", s.Startup}, {"SortMode", s.SortMode}, {"fLeft", m.left},  {"fTop", m.top},
        {"fWidth", m.width},    {"fHeight", m.height},    {"cLeft", c.left},  {"cTop", c.top},
        {"cWidth", c.width},    {"cHeight", c.height},    {"fsLeft", f.left}, {"fsTop", f.top},
        {"fsWidth", f.width},   {"fsHeight", f.height}};
    for (const auto& [name, value] : fields) {
        if (key == QLatin1String(name)) {
            return value;
        }
    }
    // A misspelt key in a table ends the run instead of giving a number that might happen to
    // match.
    qFatal("unknown key %s", qPrintable(key));
}

// The lines of the environment section around the group's keys: a comment,
// a key of no group, and another section after it, which a save must keep.
QByteArray aroundGroup(const QByteArray& keys) {
    // The lines around the group use carriage return and line feed, so the keys passed in have to
    // end the same way, the last one included.
    return "; kept\r\n[Environment]\r\nUnknown = x\r\n" + keys +
           "Later=y\r\n\r\n[Drives]\r\ne=/m\r\n";
}

// Limits the size of files this process writes until it goes out of scope.
// Root is bound by the limit too, unlike by permissions.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard one stays as it was, so the destructor can raise
    // the soft limit again without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        // A write past the limit raises SIGXFSZ, which would end the test.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Set after the signal is ignored, so there is no moment at which a long write could end
        // the process. From here on such a write fails with an error that the code under test can
        // see.
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another's scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // The reverse of the constructor: first the limit goes back, then the signal handler, so the
    // signal stays ignored for as long as the limit holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    // A constructor cannot fail a test, so the user of the class has to ask. Without the limit the
    // save would succeed and the test would blame the wrong thing.
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_ok = false;
};

}  // namespace

// No test leaves anything for another: those that need a file make it in a temporary folder of
// their own, removed when the test returns. The _data slots hold the rows for the slots they are
// named after.
class TestSettingsFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults_data() {
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<double>("screenWidth");
        QTest::addColumn<double>("screenHeight");
        QTest::addColumn<TwipsRect>("main");
        QTest::addColumn<TwipsRect>("contents");
        QTest::addColumn<TwipsRect>("search");

        // The main and contents windows are centred as one block of 3750 + 5000 = 8750: (9600 -
        // 8750) / 2 = 425, and the contents begin at 425 + 3750 = 4175. Both tops are (7200 -
        // 3000) / 2 = 2100. The search window is centred alone: (9600 - 7250) / 2 = 1175 and (7200
        // - 5220) / 2 = 990.
        const TwipsRect m = rect(425, 2100, 3750, 3000);
        const TwipsRect c = rect(4175, 2100, 5000, 3000);
        const TwipsRect f = rect(1175, 990, 7250, 5220);
        QTest::newRow("no file") << false << QByteArray() << kScreenWidth << kScreenHeight << m << c
                                 << f;
        QTest::newRow("empty file")
            << true << QByteArray() << kScreenWidth << kScreenHeight << m << c << f;
        // The same key names before the first section and under [Drives] must not be taken for
        // settings; every value stays at its default.
        QTest::newRow("keys only in other sections")
            << true << QByteArray("fLeft=1\n[Drives]\nfLeft=1\nStartup=2\nAutoCap=0\n")
            << kScreenWidth << kScreenHeight << m << c << f;
        // (9601 - 8750) / 2 = 425.5 -> 426; 2100.5 -> 2100; 4175.5 -> 4176;
        // 1175.5 -> 1176; 990.5 -> 990: halves go to the even neighbour.
        QTest::newRow("halves round to even")
            << false << QByteArray() << 9601.0 << 7201.0 << rect(426, 2100, 3750, 3000)
            << rect(4176, 2100, 5000, 3000) << rect(1176, 990, 7250, 5220);
        // The centring goes below zero and is not held back: (6000 - 8750) / 2 = -1375 and (2000 -
        // 3000) / 2 = -500. The sizes stay as they are, so the windows stick out on both sides.
        QTest::newRow("screen smaller than the windows")
            << false << QByteArray() << 6000.0 << 2000.0 << rect(-1375, -500, 3750, 3000)
            << rect(2375, -500, 5000, 3000) << rect(-625, -1610, 7250, 5220);
        // 5120 x 2880 pixels: centred positions beyond 16 bits are clamped.
        QTest::newRow("screen beyond 16 bits")
            << false << QByteArray() << 76800.0 << 43200.0 << rect(32767, 20100, 3750, 3000)
            << rect(32767, 20100, 5000, 3000) << rect(32767, 18990, 7250, 5220);
    }
    void defaults() {
        QFETCH(bool, hasFile);
        QFETCH(QByteArray, content);
        QFETCH(double, screenWidth);
        QFETCH(double, screenHeight);
        QFETCH(TwipsRect, main);
        QFETCH(TwipsRect, contents);
        QFETCH(TwipsRect, search);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // The row without a file leaves the path empty on disk. Reading must then give the
        // defaults and, as the last check shows, not create the file.
        if (hasFile) {
            writeBytes(path, content);
        }
        const Settings s = LoadSettings(path, screenWidth, screenHeight);
        QCOMPARE(s.Startup, std::int16_t(0));
        QCOMPARE(s.Drive, QStringLiteral("c:"));
        QCOMPARE(s.SortMode, std::int16_t(0));
        QCOMPARE(s.AutoCap, true);
        QCOMPARE(s.AnimatedIcon, true);
        QCOMPARE(s.window(WindowId::Main), main);
        QCOMPARE(s.window(WindowId::Contents), contents);
        QCOMPARE(s.window(WindowId::Search), search);
        // Reading never creates the file.
        QCOMPARE(QFileInfo::exists(path), hasFile);
    }

    void contentsDefaultsFollowMainWindow_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<TwipsRect>("main");
        QTest::addColumn<TwipsRect>("contents");
        // The contents window starts where the main window ends: its left is 425 plus the stored
        // width 4000, and its top is the stored fTop. The main window's own left stays 425, as its
        // default is not worked out from the stored width.
        QTest::newRow("fWidth 4000, fTop 600")
            << QByteArray("[Environment]\r\nfWidth=4000\r\nfTop=600\r\n")
            << rect(425, 600, 4000, 3000) << rect(425 + 4000, 600, 5000, 3000);
        // cWidth stands between the two keys of the main window. Keys are looked up by name, so
        // the main window's values are known before the contents' defaults are formed.
        QTest::newRow("file order does not matter")
            << QByteArray("[Environment]\nfTop=600\ncWidth=6000\nfWidth=4000\n")
            << rect(425, 600, 4000, 3000) << rect(4425, 600, 6000, 3000);
        // 4000.5 is rounded to 4000 before it is added, giving 4425. Adding first would give
        // 4425.5, which rounds to 4426.
        QTest::newRow("width as read, after rounding")
            << QByteArray("[Environment]\nfWidth=4000.5\nfTop=-12.5\n")
            << rect(425, -12, 4000, 3000) << rect(4425, -12, 5000, 3000);
        // Moving the main window to 0 does not draw the contents along: their left is still the
        // default 425 plus the width 4000.
        QTest::newRow("stored fLeft is not used")
            << QByteArray("[Environment]\nfLeft=0\nfWidth=4000\n") << rect(0, 2100, 4000, 3000)
            << rect(4425, 2100, 5000, 3000);
        QTest::newRow("stored cLeft and cTop win")
            << QByteArray("[Environment]\nfWidth=4000\nfTop=600\ncLeft=10\ncTop=20\n")
            << rect(425, 600, 4000, 3000) << rect(10, 20, 5000, 3000);
        // The width does not fit and falls back to 3750. The contents follow the width in use and
        // not the text in the file, hence 4175.
        QTest::newRow("fWidth beyond 16 bits")
            << QByteArray("[Environment]\nfWidth=40000\n") << rect(425, 2100, 3750, 3000)
            << rect(4175, 2100, 5000, 3000);
    }
    void contentsDefaultsFollowMainWindow() {
        QFETCH(QByteArray, content);
        QFETCH(TwipsRect, main);
        QFETCH(TwipsRect, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, content);
        const Settings s = LoadSettings(path, kScreenWidth, kScreenHeight);
        QCOMPARE(s.window(WindowId::Main), main);
        QCOMPARE(s.window(WindowId::Contents), contents);
    }

    void integers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        // fLeft's default on this screen is 425, fsHeight's 5220, Startup's 0.
        struct Row {
            const char* tag;
            const char* key;
            const char* stored;
            int expected;
        };
        // A number is read from the front: blanks, a sign, digits with one point, up to the first
        // other character. No digits give 0, not the default. Halves go to the even neighbour, and
        // only then is the range checked: 32767.5 becomes 32768 and gives the default, while
        // -32768.5 becomes -32768 and stays. Values that fit but mean nothing, such as a run style
        // of 7, are kept.
        const Row rows[] = {
            {"negative", "fLeft", "-120", -120},
            {"not a number", "fLeft", "abc", 0},
            {"half down to even", "fLeft", "12.5", 12},
            {"half up to even", "fLeft", "13.5", 14},
            {"negative half to even", "fLeft", "-12.5", -12},
            {"negative half away to even", "fLeft", "-13.5", -14},
            {"above a half", "fLeft", "2.5000001", 3},
            {"below a half", "fLeft", "12.4999999", 12},
            {"one and a half", "fLeft", "1.5", 2},
            {"a half", "fLeft", "0.5", 0},
            {"fraction only", "fLeft", ".51", 1},
            {"plus sign", "fLeft", "+7", 7},
            {"leading zeros", "fLeft", "00012", 12},
            {"number then text", "fLeft", "7abc", 7},
            {"second point ends it", "fLeft", "12.5.3", 12},
            {"no exponent", "fLeft", "1e3", 1},
            {"comma is no decimal point", "fLeft", "12,7", 12},
            {"sign alone", "fLeft", "-", 0},
            {"blank after sign", "fLeft", "- 5", 0},
            {"hexadecimal", "fLeft", "0x1F", 0},
            {"empty value", "fLeft", "", 0},
            {"blank-padded", "fLeft", "  42  ", 42},
            {"tab before", "fLeft", "\t-3", -3},
            {"largest", "fLeft", "32767", 32767},
            {"smallest", "fLeft", "-32768", -32768},
            {"smallest with a half", "fLeft", "-32768.5", -32768},
            {"beyond 16 bits", "fLeft", "40000", 425},
            {"below 16 bits", "fLeft", "-40000", 425},
            {"one past largest", "fLeft", "32768", 425},
            {"rounds past largest", "fLeft", "32767.5", 425},
            {"many digits", "fLeft", "123456789012345678901234567890", 425},
            {"size beyond 16 bits", "fsHeight", "99999", 5220},
            {"run style out of range stays", "Startup", "7", 7},
            {"run style beyond 16 bits", "Startup", "40000", 0},
            {"sort mode out of range stays", "SortMode", "9", 9},
            {"negative sort mode stays", "SortMode", "-1", -1},
        };
        for (const Row& r : rows) {
            QTest::newRow(r.tag) << QString::fromLatin1(r.key) << QByteArray(r.stored)
                                 << r.expected;
        }
    }
    void integers() {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // The text goes in exactly as the row has it, blanks and tabs included, so trimming is
        // left to the code under test.
        writeBytes(path, "[Environment]\n" + key.toLatin1() + "=" + stored + "\n");
        const Settings s = LoadSettings(path, kScreenWidth, kScreenHeight);
        QCOMPARE(integerOf(s, key), expected);
    }

    void booleans_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("expected");
        struct Row {
            const char* tag;
            const char* key;
            const char* stored;
            bool expected;
        };
        // True is the number 1 and nothing else, compared before any rounding: 0.9 is false
        // although it rounds to 1. The way it is written does not matter, so 01, +1, 1. and
        // 001.000 are true. Words have no digits and count as 0, so even "true" is false.
        const Row rows[] = {
            {"yes", "AutoCap", "yes", false},
            {"1.0", "AnimatedIcon", "1.0", true},
            {"01", "AutoCap", "01", true},
            {"2", "AutoCap", "2", false},
            {"0", "AnimatedIcon", "0", false},
            {"1", "AnimatedIcon", "1", true},
            {"empty", "AutoCap", "", false},
            {"plus one", "AutoCap", "+1", true},
            {"minus one", "AutoCap", "-1", false},
            {"rounds to 1 but is not 1", "AutoCap", "0.9", false},
            {"1.5", "AutoCap", "1.5", false},
            {"1.01", "AnimatedIcon", "1.01", false},
            {"1 then text", "AutoCap", "1abc", true},
            {"1 point", "AutoCap", "1.", true},
            {"padded", "AnimatedIcon", "001.000", true},
            {"10", "AutoCap", "10", false},
            {"true", "AnimatedIcon", "true", false},
            {"blank-padded", "AutoCap", "  1  ", true},
        };
        for (const Row& r : rows) {
            QTest::newRow(r.tag) << QString::fromLatin1(r.key) << QByteArray(r.stored)
                                 << r.expected;
        }
    }
    void booleans() {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, "[Environment]\n" + key.toLatin1() + "=" + stored + "\n");
        const Settings s = LoadSettings(path, kScreenWidth, kScreenHeight);
        const bool autoCap = key == QLatin1String("AutoCap");
        QCOMPARE(autoCap ? s.AutoCap : s.AnimatedIcon, expected);
        // The other one keeps its default.
        QCOMPARE(autoCap ? s.AnimatedIcon : s.AutoCap, true);
    }

    void drive_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expected");
        // The drive is the first two characters after the blanks are taken off, in the case they
        // were written. The rest of the path is dropped.
        QTest::newRow("blank-padded path") << QByteArray("  D:\\data") << "D:";
        QTest::newRow("lower case") << QByteArray("e:") << "e:";
        QTest::newRow("upper case kept") << QByteArray("Q:") << "Q:";
        QTest::newRow("root") << QByteArray("c:\\") << "c:";
        QTest::newRow("one character") << QByteArray("x") << "x";
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("tabs and blanks") << QByteArray("\tq: ") << "q:";
        // The letter takes two bytes in UTF-8. A cut after two bytes would lose the colon, so the
        // count has to be of characters.
        QTest::newRow("non-ASCII letter") << QByteArray("\xc3\xbc:\\") << QStringLiteral("ü:");
        // This character takes two units in a QString, yet it counts as one: a cut after two units
        // would again lose the colon.
        QTest::newRow("character beyond 16 bits")
            << QByteArray("\xf0\x9f\x98\x80:x") << QStringLiteral("\U0001F600:");
    }
    void drive() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, "[Environment]\r\nDrive=" + stored + "\r\n");
        QCOMPARE(LoadSettings(path, kScreenWidth, kScreenHeight).Drive, expected);
        // Both readers cut the drive by the same rule, so each row is held against both.
        QCOMPARE(readPreferences(path).Drive, expected);
    }

    void longValuesAreCutBeforeConversion_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("fLeft");
        QTest::addColumn<bool>("autoCap");
        // "12.5" + zeros + "1": the final 1 decides the rounding only when it
        // is among the first 127 characters.
        const QByteArray tie = "12.5";
        // 4 + 123 + 1 = 128 characters. The cut takes the final 1 and leaves exactly 12.5, which
        // goes to the even 12.
        QTest::newRow("128 characters: last one cut")
            << QByteArray("[Environment]\nfLeft=" + tie + QByteArray(123, '0') + "1\n") << 12
            << true;
        // 4 + 122 + 1 = 127 characters, so the final 1 stays and the value is just above the half,
        // which gives 13. A double cannot hold so small a difference, so the rounding has to look
        // at the digits themselves.
        QTest::newRow("127 characters: all kept")
            << QByteArray("[Environment]\nfLeft=" + tie + QByteArray(122, '0') + "1\n") << 13
            << true;
        // 2 + 125 + 1 = 128 characters: what is left after the cut is 1 and zeros, which is true.
        // One zero fewer keeps the final 1, and the value is no longer exactly 1. fLeft is not
        // stored in these rows and has its default 425.
        QTest::newRow("boolean, 128 characters")
            << QByteArray("[Environment]\nAutoCap=1." + QByteArray(125, '0') + "1\n") << 425
            << true;
        QTest::newRow("boolean, 127 characters")
            << QByteArray("[Environment]\nAutoCap=1." + QByteArray(124, '0') + "1\n") << 425
            << false;
    }
    void longValuesAreCutBeforeConversion() {
        QFETCH(QByteArray, content);
        QFETCH(int, fLeft);
        QFETCH(bool, autoCap);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, content);
        const Settings s = LoadSettings(path, kScreenWidth, kScreenHeight);
        QCOMPARE(int(s.window(WindowId::Main).left), fLeft);
        QCOMPARE(s.AutoCap, autoCap);
    }

    void namesWithoutRegardToCase() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // The section's name is in lower case too, so it has to be found without regard to case
        // just like the keys.
        writeBytes(path, "[environment]\nFLEFT=5\nautocap=0\nDRIVE=e:\nsortmode=3\nSTARTUP=2\n");
        const Settings s = LoadSettings(path, kScreenWidth, kScreenHeight);
        QCOMPARE(int(s.window(WindowId::Main).left), 5);
        QCOMPARE(s.AutoCap, false);
        QCOMPARE(s.Drive, QStringLiteral("e:"));
        QCOMPARE(int(s.SortMode), 3);
        QCOMPARE(int(s.Startup), 2);
    }

    void saveWindowPositionsOrderAndText() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        Settings s;
        s.window(WindowId::Main) = rect(-120, 2, 3, 4);
        s.window(WindowId::Contents) = rect(5, -6, 7, 8);
        // The two ends of the 16-bit range have to come through writing and reading unchanged.
        s.window(WindowId::Search) = rect(-32768, 32767, 11, 12);
        QVERIFY(SaveWindowPositions(path, s));
        // In a new file the keys stand in the order they are written: main, contents, search
        // window, and for each of them left, top, height, width. Lines end with a plain line feed,
        // as there is no older line to follow.
        QCOMPARE(readBytes(path), QByteArray("[Environment]\n"
                                             "fLeft=-120\nfTop=2\nfHeight=4\nfWidth=3\n"
                                             "cLeft=5\ncTop=-6\ncHeight=8\ncWidth=7\n"
                                             "fsLeft=-32768\nfsTop=32767\nfsHeight=12\n"
                                             "fsWidth=11\n"));
        const Settings back = LoadSettings(path, kScreenWidth, kScreenHeight);
        QCOMPARE(back.WindowPositions, s.WindowPositions);
    }

    void saveWindowPositionsKeepsOtherLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // Three things to watch: a key with blanks around its equals sign, keys of other groups in
        // the same section, and an fTop under [Drives] that must not be mistaken for the window's.
        const QByteArray before =
            "; settings\r\n"
            "[Environment]\r\n"
            "Startup=2\r\n"
            "Drive= D:\\data\r\n"
            "fLeft=-120\r\n"
            "cTop = 7\r\n"
            "\r\n"
            "[Drives]\r\n"
            "e=/media/me/PHOTOS\r\n"
            "fTop=1\r\n";
        writeBytes(path, before);
        Settings s = LoadSettings(path, kScreenWidth, kScreenHeight);
        QCOMPARE(int(s.window(WindowId::Main).left), -120);
        // Only this value differs from what was loaded, but the save writes all twelve. The
        // positions not in the file were filled with defaults by LoadSettings and are therefore
        // stored from now on.
        s.window(WindowId::Contents).top = 99;
        QVERIFY(SaveWindowPositions(path, s));
        // Keys already there are changed in their place with their spacing, as in "cTop = 99". The
        // others are added in the order of saving at the section's end, before the blank line,
        // with the line ends the file already has.
        const QByteArray after =
            "; settings\r\n"
            "[Environment]\r\n"
            "Startup=2\r\n"
            "Drive= D:\\data\r\n"
            "fLeft=-120\r\n"
            "cTop = 99\r\n"
            "fTop=2100\r\n"
            "fHeight=3000\r\n"
            "fWidth=3750\r\n"
            "cLeft=4175\r\n"
            "cHeight=3000\r\n"
            "cWidth=5000\r\n"
            "fsLeft=1175\r\n"
            "fsTop=990\r\n"
            "fsHeight=5220\r\n"
            "fsWidth=7250\r\n"
            "\r\n"
            "[Drives]\r\n"
            "e=/media/me/PHOTOS\r\n"
            "fTop=1\r\n";
        QCOMPARE(readBytes(path), after);
    }

    void savePreferencesOrderAndText_data() {
        QTest::addColumn<int>("startup");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<int>("sortMode");
        QTest::addColumn<bool>("autoCap");
        QTest::addColumn<bool>("animatedIcon");
        QTest::addColumn<QByteArray>("expected");
        // The keys come out as Drive, SortMode, AutoCap, AnimatedIcon and Startup, and the two
        // check boxes as 0 or 1.
        QTest::newRow("remember, q:, extension descending")
            << 2 << "q:" << 5 << false << true
            << QByteArray(
                   "[Environment]\nDrive=q:\nSortMode=5\nAutoCap=0\nAnimatedIcon=1\n"
                   "Startup=2\n");
        QTest::newRow("defaults") << 0 << "c:" << 0 << true << true
                                  << QByteArray(
                                         "[Environment]\nDrive=c:\nSortMode=0\nAutoCap=1\n"
                                         "AnimatedIcon=1\nStartup=0\n");
        // Saving does not correct a value: -7 and 9 are written as they are held, and the reader
        // gives them back unchanged.
        QTest::newRow("out of range as held")
            << -7 << "D:" << 9 << true << false
            << QByteArray(
                   "[Environment]\nDrive=D:\nSortMode=9\nAutoCap=1\nAnimatedIcon=0\n"
                   "Startup=-7\n");
    }
    void savePreferencesOrderAndText() {
        QFETCH(int, startup);
        QFETCH(QString, drive);
        QFETCH(int, sortMode);
        QFETCH(bool, autoCap);
        QFETCH(bool, animatedIcon);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        Settings s;
        s.Startup = std::int16_t(startup);
        s.Drive = drive;
        s.SortMode = std::int16_t(sortMode);
        s.AutoCap = autoCap;
        s.AnimatedIcon = animatedIcon;
        QVERIFY(savePreferences(path, s));
        QCOMPARE(readBytes(path), expected);
        // Read back through the other structure, where the check boxes are numbers; that is why
        // true is compared with 1.
        const Preferences p = readPreferences(path);
        QCOMPARE(int(p.Startup), startup);
        QCOMPARE(p.Drive, drive);
        QCOMPARE(int(p.SortMode), sortMode);
        QCOMPARE(int(p.AutoCap), autoCap ? 1 : 0);
        QCOMPARE(int(p.AnimatedIcon), animatedIcon ? 1 : 0);
    }

    // No drive chosen: the key Drive is neither added nor changed, and the
    // reader tells a stored Drive from the default.
    void savePreferencesWithoutDrive_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("stored");
        QTest::newRow("none stored") << QByteArray()
                                     << QByteArray(
                                            "[Environment]\nSortMode=3\nAutoCap=1\n"
                                            "AnimatedIcon=1\nStartup=0\n")
                                     << false;
        QTest::newRow("one stored stays")
            << QByteArray("[Environment]\nDrive=q:\n")
            << QByteArray(
                   "[Environment]\nDrive=q:\nSortMode=3\nAutoCap=1\nAnimatedIcon=1\n"
                   "Startup=0\n")
            << true;
    }
    void savePreferencesWithoutDrive() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // The first row starts without any file, so the save also has to create it.
        if (!before.isEmpty())
            writeBytes(path, before);
        Settings s;
        // A drive that must not turn up in the file in either row, since the save below is told to
        // leave the drive out.
        s.Drive = QStringLiteral("e:");
        s.SortMode = 3;
        QVERIFY(savePreferences(path, s, false));
        QCOMPARE(readBytes(path), after);
        // Drive alone could not tell the two cases apart if the stored value were the default c:,
        // so the reader reports separately whether the key was found.
        QCOMPARE(readPreferences(path).DriveStored, stored);
    }

    void readPreferencesCases_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("startup");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<int>("sortMode");
        QTest::addColumn<int>("autoCap");
        QTest::addColumn<int>("animatedIcon");
        QTest::newRow("no keys") << QByteArray("[Environment]\n") << 0 << "c:" << 0 << 1 << 1;
        // A check box can have a third state, stored as 2. This reader keeps the number, while
        // LoadSettings turns the same 2 into false.
        QTest::newRow("grey check box")
            << QByteArray("[Environment]\nAutoCap=2\nAnimatedIcon=0\n") << 0 << "c:" << 0 << 2 << 0;
        // "yes" has no digits and gives 0; 1.0 gives 1. The rule is the one for integers, not the
        // comparison with 1 used for true and false.
        QTest::newRow("numbers read, not booleans")
            << QByteArray("[Environment]\nAutoCap=yes\nAnimatedIcon=1.0\n") << 0 << "c:" << 0 << 0
            << 1;
        QTest::newRow("out of range stays")
            << QByteArray("[Environment]\nStartup=7\nSortMode=8\nDrive=  D:\\x\n") << 7 << "D:" << 8
            << 1 << 1;
        // 70000 does not fit into 16 bits, so each key falls back to its own default: 0 for
        // Startup and 1 for AutoCap.
        QTest::newRow("beyond 16 bits gives default")
            << QByteArray("[Environment]\nStartup=70000\nAutoCap=70000\n") << 0 << "c:" << 0 << 1
            << 1;
    }
    void readPreferencesCases() {
        QFETCH(QByteArray, content);
        QFETCH(int, startup);
        QFETCH(QString, drive);
        QFETCH(int, sortMode);
        QFETCH(int, autoCap);
        QFETCH(int, animatedIcon);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, content);
        const Preferences p = readPreferences(path);
        QCOMPARE(int(p.Startup), startup);
        QCOMPARE(p.Drive, drive);
        QCOMPARE(int(p.SortMode), sortMode);
        QCOMPARE(int(p.AutoCap), autoCap);
        QCOMPARE(int(p.AnimatedIcon), animatedIcon);
    }

    void failedSaveReportsAndLeavesNothing() {
        QTemporaryDir dir;
        // The folder does not exist. Both saves have to say so by returning false, and neither may
        // create the folder to get its way.
        const QString path = dir.filePath(QStringLiteral("nowhere/Kadrix.ini"));
        Settings s;
        QVERIFY(!SaveWindowPositions(path, s));
        QVERIFY(!savePreferences(path, s));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    }

    void failedSaveLeavesFile() {
        // A drive text with a line break cannot be one line: that write fails
        // and the file keeps its bytes, while the other four keys are written.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, "[Environment]\r\nDrive=e:\r\n");
        Settings s;
        // Written as it is, the text would end the line after d and begin a new section [x], and
        // the keys after it would land there.
        s.Drive = QStringLiteral("d\n[x]");
        QVERIFY(!savePreferences(path, s));
        // A value that cannot be written costs just its own key, though the save as a whole still
        // reports failure. This differs from a failure to replace the file, where no key of the
        // group changes.
        QCOMPARE(readBytes(path), QByteArray("[Environment]\r\nDrive=e:\r\nSortMode=0\r\n"
                                             "AutoCap=1\r\nAnimatedIcon=1\r\nStartup=0\r\n"));
    }

    // Each save replaces the file once with all keys of its group: when that
    // fails, every key of the group is as it was. The new values keep their
    // lengths but for the last key, so key-by-key writes would have changed
    // all but that one before the file grew past the limit.
    void failedSaveLeavesTheWholeGroup_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("failure");
        for (const char* group : {"window positions", "preferences"}) {
            for (const char* failure : {"file size limit", "read-only folder"}) {
                QTest::addRow("%s, %s", group, failure) << group << failure;
            }
        }
    }
    void failedSaveLeavesTheWholeGroup() {
        QFETCH(QString, group);
        QFETCH(QString, failure);
        const bool windows = group == QLatin1String("window positions");
        QTemporaryDir dir;
        // A folder inside the temporary one, so that taking away its write permission does not
        // touch the outer folder.
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Kadrix.ini");

        Settings s;
        QByteArray before;
        QByteArray after;
        if (windows) {
            before = aroundGroup(
                "fLeft=1\r\nfTop=1\r\nfHeight=1\r\nfWidth=1\r\ncLeft=1\r\ncTop=1\r\n"
                "cHeight=1\r\ncWidth=1\r\nfsLeft=1\r\nfsTop=1\r\nfsHeight=1\r\nfsWidth=1\r\n");
            // Height and width differ in each rectangle, so a swap would show: rect(2, 3, 4, 5)
            // has to come out as fHeight=5 and fWidth=4.
            s.window(WindowId::Main) = rect(2, 3, 4, 5);
            s.window(WindowId::Contents) = rect(6, 7, 8, 9);
            s.window(WindowId::Search) = rect(-1, 0, 7250, 3);
            after = aroundGroup(
                "fLeft=2\r\nfTop=3\r\nfHeight=5\r\nfWidth=4\r\ncLeft=6\r\ncTop=7\r\n"
                "cHeight=9\r\ncWidth=8\r\nfsLeft=-1\r\nfsTop=0\r\nfsHeight=3\r\nfsWidth=7250\r\n");
            // fsLeft grows by one byte too: only fsWidth's is left for the limit.
            before.replace("fsLeft=1\r\n", "fsLeft=-9\r\n");
        } else {
            // The new values are as long as the old ones except for Startup, where -7 takes one
            // byte more than 1. That single byte carries the file past the limit.
            before = aroundGroup(
                "Drive=c:\r\nSortMode=0\r\nAutoCap=1\r\nAnimatedIcon=1\r\nStartup=1\r\n");
            s.Drive = QStringLiteral("q:");
            s.SortMode = 5;
            s.AutoCap = false;
            s.AnimatedIcon = false;
            s.Startup = -7;
            after = aroundGroup(
                "Drive=q:\r\nSortMode=5\r\nAutoCap=0\r\nAnimatedIcon=0\r\nStartup=-7\r\n");
        }
        writeBytes(path, before);
        // The same call is made twice in a row: first while the failure is in force, then without
        // it. Nothing else changes between the two.
        const auto save = [&] {
            return windows ? SaveWindowPositions(path, s) : savePreferences(path, s);
        };
        // Hidden files are listed as well, so a temporary file left behind by a failed save is
        // noticed whatever it is called.
        const auto entries = [&folder] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };

        // Starts as true, so the check for a failed save can pass only if a save has run and
        // returned false.
        bool saved = true;
        if (failure == QLatin1String("file size limit")) {
            // Enough for the file as it is and for any temporary of its size.
            const FileSizeLimit limit(rlim_t(before.size()));
            // The limit ends with this block, before the file is read back and saved again.
            QVERIFY(limit.ok());
            saved = save();
        } else {
            const auto full =
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
            // Gives the permissions back on every way out of this block, the skip and a failed
            // check included. The second save needs them, and so does the temporary folder when it
            // removes its content.
            const auto restore =
                qScopeGuard([&folder, full] { QFile::setPermissions(folder, full); });
            // The file itself stays writable; what is forbidden is to create or rename files
            // beside it. The execute right remains, as without it the file could not be reached at
            // all.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Permissions do not bind root, so a trial file shows whether the folder really
            // refuses. If it does not, the case cannot be tested and is skipped, with the trial
            // file removed.
            QFile probe(folder + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP(
                    "this user can write into a read-only folder (root); the size limit covers it");
            }
            saved = save();
        }
        QVERIFY(!saved);
        QCOMPARE(readBytes(path), before);
        // The old file must be there alone, with no half-written copy next to it.
        QCOMPARE(entries(), QStringList{QStringLiteral("Kadrix.ini")});

        // Without the failure the one write replaces every key of the group,
        // in place, and keeps the lines around them.
        QVERIFY(save());
        // The lengths have changed by now, so this also shows that the lines after the group moved
        // along without damage.
        QCOMPARE(readBytes(path), after);
        QCOMPARE(entries(), QStringList{QStringLiteral("Kadrix.ini")});
    }

    // The rounding used for computed defaults: halves to the even neighbour, as for stored
    // numbers. Beyond 16 bits it stops at the nearest end, where a stored number would give way to
    // its default; here there is no other value to fall back on.
    void defaultConversion_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("425.5") << 425.5 << 426;
        QTest::newRow("426.5") << 426.5 << 426;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("tiny") << 0.00001 << 0;
        QTest::newRow("beyond 16 bits") << 1e9 << 32767;
        QTest::newRow("below 16 bits") << -1e9 << -32768;
    }
    void defaultConversion() {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(int(settingsDefaultInteger(value)), expected);
    }
};

// These tests show no windows, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
