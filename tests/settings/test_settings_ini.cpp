/*
 * Checks how IniFile reads and writes single keys in settings files on disk, down to the exact
 * bytes. A function whose name ends in _data fills a table, and Qt Test runs the function of the
 * same name once for each row. Each run makes its own temporary folder, so no file passes from one
 * test or row to another. The usual path is to lay down raw bytes, call IniFile, then compare the
 * returned value and, for writes, the bytes now in the file. The write tests largely share the
 * constant kFixture, so a change to it also shifts the expected results derived from it.
 */
#include "settings/IniFile.h"
#include "tests/settings/SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// A file with everything a write must leave alone: comments, CRLF and a stray
// LF, unknown sections, the same key name in other sections, odd lines,
// bytes that are not UTF-8.
const QByteArray kFixture =
    "; Kadrix settings\r\n"
    "[Drives]\r\n"
    "e=/media/me/PHOTOS\r\n"
    "fLeft=999\r\n"
    "\r\n"
    "[Environment]\r\n"
    "Startup=2\r\n"
    "  fLeft = 425  \r\n"
    "odd line without equals\r\n"
    "; comment fLeft=1\r\n"
    "\r\n"
    "[Unknown]\r\n"
    "fLeft=1\n"
    "x=\xff\xfe\r\n";

}  // namespace

// Qt Test calls the private slots by name, so a helper added among them would be run as a test.
// QVERIFY and QCOMPARE return from the function when they fail, so anything to be undone
// afterwards has to hang on a destructor or a scope guard. The names and types in QFETCH must
// match those given to addColumn.
class TestSettingsIni : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Files that are not settings at all read as missing, at once and with
    // bounded memory, and name the reason; a write leaves them alone.
    void hostileFileReadsAsMissing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        // For the two device rows the kind is also the link's target, used in the last branch of
        // the test. Both devices deliver data without end, so reading until end of file would
        // never return.
        QTest::newRow("link to /dev/zero") << "/dev/zero";
        QTest::newRow("link to /dev/urandom") << "/dev/urandom";
        QTest::newRow("one line over the bound") << "huge";
        QTest::newRow("folder") << "folder";
    }
    void hostileFileReadsAsMissing() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally blocks until a writer appears, and none does
            // here. A reader that opens the path without checking it first would hang the test
            // rather than fail it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("huge")) {
            QByteArray content("[Environment]\nfLeft=");
            // 2 << 20 is 2097152 bytes in one line without an ending. The section and key are well
            // formed, so only the length can make the read fail.
            content.append(QByteArray(2 << 20, 'x'));
            writeBytes(path, content);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QVERIFY(QFile::link(kind, path));
        }
        IniFile ini(path);
        QVERIFY(!ini.read(QStringLiteral("Environment"), QStringLiteral("fLeft")));
        QVERIFY(ini.keys(QStringLiteral("Environment")).isEmpty());
        QVERIFY2(!ini.readProblem().isEmpty(), qPrintable(kind));
        QVERIFY(ini.readProblem().contains(path));
        QVERIFY(!ini.write(QStringLiteral("Environment"), QStringLiteral("fLeft"),
                           QStringLiteral("1")));
        // The FIFO, the device links and the folder are not regular files, so the first half holds
        // unless a write has put a plain file in their place. The huge file must still be larger
        // than 1 << 20, or 1048576 bytes; a rewritten one holding just the new value would be far
        // smaller.
        QVERIFY(!QFileInfo(path).isFile() || QFileInfo(path).size() > (1 << 20));
    }

    // A file that does not exist is a normal state and no problem to report. The same object is
    // asked before and after the file appears, so the answers must follow the disk and not what
    // was there when the object was made.
    void readProblemEmptyForMissingAndGoodFiles() {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(QStringLiteral("Kadrix.ini")));
        QCOMPARE(ini.readProblem(), QString());
        writeBytes(ini.path(), "[Environment]\nfLeft=1\n");
        QCOMPARE(ini.readProblem(), QString());
        QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("fLeft")),
                 QStringLiteral("1"));
    }

    // The found column separates a key with an empty value from a key that is not there. Rows with
    // found set to false leave expected empty, and it is not compared.
    void read_data() {
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("expected");

        const QString env = QStringLiteral("Environment");
        const QString fLeft = QStringLiteral("fLeft");
        QTest::newRow("plain") << true << QByteArray("[Environment]\nfLeft=425\n") << env << fLeft
                               << true << "425";
        QTest::newRow("section case") << true << QByteArray("[ENVIRONMENT]\nfLeft=1\n")
                                      << "environment" << fLeft << true << "1";
        QTest::newRow("key case") << true << QByteArray("[Environment]\nFLEFT=2\n") << env
                                  << "fleft" << true << "2";
        // Ä and Ü are stored as two bytes each, so folding case byte by byte or for ASCII alone
        // would not match these names.
        QTest::newRow("non-ASCII names case")
            << true
            << QByteArray(
                   "[Umgebung \xc3\x84]\nSCHL\xc3\x9c"
                   "SSEL=x\n")
            << QStringLiteral("umgebung ä") << QStringLiteral("schlüssel") << true << "x";
        QTest::newRow("blanks around everything")
            << true << QByteArray("  [ Environment ]  \r\n\t fLeft \t=  -120 \t\r\n") << env
            << fLeft << true << "-120";
        QTest::newRow("inner blanks kept") << true << QByteArray("[Environment]\nfLeft= a  b \n")
                                           << env << fLeft << true << "a  b";
        // Only the first equals sign divides key from value; later ones belong to the value.
        QTest::newRow("equals in value")
            << true << QByteArray("[Environment]\nfLeft=a=b\n") << env << fLeft << true << "a=b";
        QTest::newRow("no final line ending")
            << true << QByteArray("[Environment]\r\nfLeft=7") << env << fLeft << true << "7";
        QTest::newRow("empty value")
            << true << QByteArray("[Environment]\nfLeft=\n") << env << fLeft << true << "";
        QTest::newRow("blank value")
            << true << QByteArray("[Environment]\nfLeft=   \n") << env << fLeft << true << "";
        // The literal is split because a hex escape takes in every hex digit that follows. Without
        // the break, \x9f and the letter e would be read as one escape too large for a char.
        QTest::newRow("UTF-8 value") << true
                                     << QByteArray(
                                            "[Environment]\nLabel=Stra\xc3\x9f"
                                            "e \xc3\xbc\n")
                                     << env << "Label" << true << QStringLiteral("Straße ü");
        QTest::newRow("byte-order mark")
            << true << QByteArray("\xEF\xBB\xBF[Environment]\r\nfLeft=4\r\n") << env << fLeft
            << true << "4";
        QTest::newRow("text after header")
            << true << QByteArray("[Environment] ; note\nfLeft=1\n") << env << fLeft << true << "1";
        // The line with nothing before its equals sign has no key, so it is passed over like the
        // line without an equals sign, and the search goes on to fLeft=8.
        QTest::newRow("odd lines skipped")
            << true << QByteArray("[Environment]\ngarbage\n=novalue\nfLeft=8\n") << env << fLeft
            << true << "8";
        // The two keys differ only in case, so they count as duplicates and the earlier line wins.
        QTest::newRow("first of duplicate keys")
            << true << QByteArray("[Environment]\nfLeft=1\nfleft=2\n") << env << fLeft << true
            << "1";
        QTest::newRow("key in an earlier other section")
            << true << QByteArray("[Other]\nfLeft=9\n[Environment]\nfLeft=3\n") << env << fLeft
            << true << "3";
        QTest::newRow("missing key")
            << true << QByteArray("[Environment]\nfTop=1\n") << env << fLeft << false << "";
        QTest::newRow("missing section")
            << true << QByteArray("[Other]\nfLeft=1\n") << env << fLeft << false << "";
        QTest::newRow("missing file") << false << QByteArray() << env << fLeft << false << "";
        QTest::newRow("empty file") << true << QByteArray() << env << fLeft << false << "";
        QTest::newRow("key before any section")
            << true << QByteArray("fLeft=1\n[Environment]\n") << env << fLeft << false << "";
        QTest::newRow("commented key")
            << true << QByteArray("[Environment]\n;fLeft=5\n") << env << fLeft << false << "";
        // The second header matches the name too, as case is ignored, but the search ends with the
        // first matching section. A key that stands only in the later one is reported as missing.
        QTest::newRow("only the first section of a name")
            << true << QByteArray("[Environment]\na=1\n[Other]\n[environment]\nfLeft=2\n") << env
            << fLeft << false << "";
        // Without its closing bracket the line opens no section, so fLeft=1 stands before any
        // section and cannot be found.
        QTest::newRow("unterminated header is no section")
            << true << QByteArray("[Environment\nfLeft=1\n") << env << fLeft << false << "";
        QTest::newRow("key of a later section")
            << true << QByteArray("[Environment]\n[Other]\nfLeft=1\n") << env << fLeft << false
            << "";
    }
    void read() {
        QFETCH(bool, hasFile);
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        if (hasFile) {
            writeBytes(path, content);
        }
        const std::optional<QString> value = IniFile(path).read(section, key);
        QCOMPARE(value.has_value(), found);
        // Dereferencing an empty optional is undefined, so the value is compared only when one is
        // expected. The check above has already returned if the two disagree.
        if (found) {
            QCOMPARE(*value, expected);
        }
    }

    // read() returns at most 127 characters, while readWhole() returns the full value. The rows
    // sit on both sides of that limit and show that it counts whole characters, neither UTF-8
    // bytes nor UTF-16 units.
    void readCutsLongValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("200 characters")
            << QString(200, QLatin1Char('x')) << QString(127, QLatin1Char('x'));
        QTest::newRow("128 characters")
            << QString(128, QLatin1Char('x')) << QString(127, QLatin1Char('x'));
        QTest::newRow("127 characters")
            << QString(127, QLatin1Char('x')) << QString(127, QLatin1Char('x'));
        // é takes two bytes in UTF-8, so the value is 400 bytes long and the 127 characters kept
        // are 254 bytes. A limit counted in bytes would cut much earlier.
        QTest::newRow("two-byte characters")
            << QString(200, QChar(0xe9)) << QString(127, QChar(0xe9));
        // The emoji is one character but two UTF-16 units. 126 letters and the emoji make 127
        // characters in 128 units, so the pair is kept whole and only the b goes. Cutting at 127
        // units would leave half a pair.
        QTest::newRow("pair as the 127th character")
            << QString(126, QLatin1Char('a')) + emoji + QLatin1Char('b')
            << QString(126, QLatin1Char('a')) + emoji;
        // Here 127 letters already fill the limit, so the emoji is dropped as a whole.
        QTest::newRow("pair as the 128th character")
            << QString(127, QLatin1Char('a')) + emoji << QString(127, QLatin1Char('a'));
    }
    void readCutsLongValues() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, "[Environment]\nLabel=" + value.toUtf8() + "\n");
        // Both reads use one object, so the cut must touch only what read() returns and not what
        // readWhole() gives afterwards.
        const IniFile ini(path);
        QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("Label")).value_or("-"),
                 expected);
        QCOMPARE(
            ini.readWhole(QStringLiteral("Environment"), QStringLiteral("Label")).value_or("-"),
            value);
    }

    void keys_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("expected");
        // B and b are one key when case is ignored: it is listed once, at its first place and in
        // its first spelling. The commented line and the line without an equals sign add nothing,
        // which leaves B and a.
        const QByteArray file = "[Environment]\nB=1\n;c=3\na=2\nb=9\nodd\n[Next]\nz=1\n";
        QTest::newRow("file order, each once")
            << file << "environment" << QStringList{QStringLiteral("B"), QStringLiteral("a")};
        QTest::newRow("other section") << file << "NEXT" << QStringList{QStringLiteral("z")};
        // A section that does not exist gives an empty list, the same answer as for an empty file.
        QTest::newRow("missing section") << file << "Drives" << QStringList{};
        QTest::newRow("empty file") << QByteArray() << "Environment" << QStringList{};
    }
    void keys() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, content);
        QCOMPARE(IniFile(path).keys(section), expected);
    }

    // Each row gives the whole file before and after one write, so a change anywhere outside the
    // intended line shows up. The first rows derive the expected bytes from kFixture by replacing
    // a piece of text that occurs there once.
    void writeChangesOnlyItsLine_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QByteArray replaced = kFixture;
        // The indent, the key's spelling and the blanks around the equals sign stay; the old value
        // and the blanks after it go. So "  fLeft = 425  " becomes "  fLeft = -120". The next row
        // asks for FLEFT and must still leave the file's own spelling.
        replaced.replace("  fLeft = 425  \r\n", "  fLeft = -120\r\n");
        QTest::newRow("replace keeps spelling and CRLF") << kFixture << "Environment"
                                                         << "fLeft"
                                                         << "-120" << replaced;
        QTest::newRow("replace without regard to case") << kFixture << "ENVIRONMENT"
                                                        << "FLEFT"
                                                        << "-120" << replaced;

        QByteArray added = kFixture;
        // A new key goes after the last line of its section that is neither blank nor a comment,
        // here the odd line. The comment and blank line below it stay where they are, and the
        // added line takes the CRLF ending.
        added.replace("odd line without equals\r\n", "odd line without equals\r\nfTop=2100\r\n");
        QTest::newRow("add key at end of its section") << kFixture << "Environment"
                                                       << "fTop"
                                                       << "2100" << added;

        QByteArray drives = kFixture;
        drives.replace("fLeft=999\r\n", "fLeft=999\r\nf=/mnt/x\r\n");
        QTest::newRow("add key to another section") << kFixture << "Drives"
                                                    << "f"
                                                    << "/mnt/x" << drives;

        // A new section goes at the end of the file, set off by a blank line. Its lines end in
        // CRLF although one line of the fixture ends in a bare LF.
        QTest::newRow("add section") << kFixture << "Layout"
                                     << "a"
                                     << "1" << kFixture + "\r\n[Layout]\r\na=1\r\n";
        QTest::newRow("same value") << kFixture << "Environment"
                                    << "Startup"
                                    << "2" << kFixture;

        // The old last line must first get an ending, or the result would run together as
        // fLeft=1fTop=5. The added line gets an ending too.
        QTest::newRow("LF file, last line without ending")
            << QByteArray("[Environment]\nfLeft=1") << "Environment"
            << "fTop"
            << "5" << QByteArray("[Environment]\nfLeft=1\nfTop=5\n");
        // Replacing a value adds no ending: the last line had none and still has none, even though
        // the other line ends in CRLF.
        QTest::newRow("replace the last line without ending")
            << QByteArray("[Environment]\r\nfLeft=1") << "Environment"
            << "fLeft"
            << "22" << QByteArray("[Environment]\r\nfLeft=22");
        // With no key lines to follow, the new key goes directly below the header. Placed any
        // later, it would belong to the next section.
        QTest::newRow("empty section before another")
            << QByteArray("[Environment]\n[Other]\nx=1\n") << "Environment"
            << "fLeft"
            << "5" << QByteArray("[Environment]\nfLeft=5\n[Other]\nx=1\n");
        QTest::newRow("comment and blank line stay before the next section")
            << QByteArray("[Environment]\na=1\n; next\n\n[Other]\n") << "Environment"
            << "b"
            << "2" << QByteArray("[Environment]\na=1\nb=2\n; next\n\n[Other]\n");
        // When the value is blank, the blanks after the equals sign are dropped with it, giving
        // fLeft=5. In the fixture row the blank before 425 is kept, since a value follows it.
        QTest::newRow("empty value line")
            << QByteArray("[Environment]\nfLeft=   \n") << "Environment"
            << "fLeft"
            << "5" << QByteArray("[Environment]\nfLeft=5\n");
        // There is nothing to set the section off from, so no blank line comes before the header.
        QTest::newRow("empty file") << QByteArray() << "Environment"
                                    << "fLeft"
                                    << "5" << QByteArray("[Environment]\nfLeft=5\n");
        // Two line ends are added here: one finishes x=1, the other makes the blank line before
        // the header. In the next row the blank line is already there and no second one is added.
        QTest::newRow("new section after a last line without ending")
            << QByteArray("[A]\nx=1") << "Environment"
            << "fLeft"
            << "5" << QByteArray("[A]\nx=1\n\n[Environment]\nfLeft=5\n");
        QTest::newRow("new section after a blank line")
            << QByteArray("[A]\nx=1\n\n") << "Environment"
            << "fLeft"
            << "5" << QByteArray("[A]\nx=1\n\n[Environment]\nfLeft=5\n");
        // The mark must not hide the header behind it, or a second [Environment] section would be
        // added. It must also still be there after the write.
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBF[Environment]\r\nfLeft=1\r\n") << "Environment"
            << "fLeft"
            << "2" << QByteArray("\xEF\xBB\xBF[Environment]\r\nfLeft=2\r\n");
        // Writing has to pick the same duplicate that read() picks, the first. Changing the second
        // line would leave read() returning the old 1.
        QTest::newRow("first of duplicate keys")
            << QByteArray("[Environment]\nfLeft=1\nfLeft=2\n") << "Environment"
            << "fLeft"
            << "9" << QByteArray("[Environment]\nfLeft=9\nfLeft=2\n");
        // The key exists only in the second [Environment], which read() does not look into. So it
        // is added to the first one, and the later fLeft=2 stays as it was.
        QTest::newRow("first of duplicate sections")
            << QByteArray("[Environment]\na=1\n[Other]\n[Environment]\nfLeft=2\n") << "Environment"
            << "fLeft"
            << "9" << QByteArray("[Environment]\na=1\nfLeft=9\n[Other]\n[Environment]\nfLeft=2\n");
        QTest::newRow("UTF-8 value") << QByteArray("[Environment]\n") << "Environment"
                                     << "Label" << QStringLiteral("Straße")
                                     << QByteArray(
                                            "[Environment]\nLabel=Stra\xc3\x9f"
                                            "e\n");
    }
    void writeChangesOnlyItsLine() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, before);
        IniFile ini(path);
        QVERIFY(ini.write(section, key, value));
        QCOMPARE(readBytes(path), after);
        // Matching bytes alone would not show that the new line can be found again, so the value
        // is also read back under the names used for the write.
        QCOMPARE(ini.read(section, key).value_or(QStringLiteral("<missing>")), value);
        // Nothing left behind beside the file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("Kadrix.ini")});
    }

    void writeCreatesMissingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        IniFile ini(path);
        QVERIFY(ini.write(QStringLiteral("Environment"), QStringLiteral("fLeft"),
                          QStringLiteral("-120")));
        // With no earlier lines to take an ending from, a new file uses LF.
        QCOMPARE(readBytes(path), QByteArray("[Environment]\nfLeft=-120\n"));
        QCOMPARE(ini.read(QStringLiteral("environment"), QStringLiteral("FLEFT")).value_or("-"),
                 QStringLiteral("-120"));
    }

    // The settings name the user's folders: a new file is the user's alone,
    // whatever the umask leaves.
    void newFileIsTheUsers_data() {
        // The umask takes bits away from the mode a file is created with. A file created with 0666
        // would end as 0666, 0644 and 0600 under these three masks, so only the last row would
        // pass by itself.
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0000;
        QTest::newRow("umask 022") << 0022;
        QTest::newRow("umask 077") << 0077;
    }
    void newFileIsTheUsers() {
        QFETCH(int, mask);
        QTemporaryDir dir;
        // The umask belongs to the whole process. The guard puts it back even when a check below
        // returns early; otherwise later tests would create their files under this row's mask.
        const mode_t before = ::umask(mode_t(mask));
        const auto restore = qScopeGuard([before] { ::umask(before); });
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        QVERIFY(IniFile(path).write(QStringLiteral("Drives"), QStringLiteral("e"),
                                    QStringLiteral("/media/me/PHOTOS")));
        QCOMPARE(readBytes(path), QByteArray("[Drives]\ne=/media/me/PHOTOS\n"));
        struct stat file {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &file), 0);
        // Masking with 07777 drops the file type bits of st_mode and keeps the permission bits
        // along with setuid, setgid and sticky, so none of those may be set either.
        QCOMPARE(int(file.st_mode & 07777), 0600);
    }

    void writeKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, "[Environment]\nfLeft=1\n");
        // This is mode 0640, chosen to differ from the 0600 of a new file. A write that swaps in a
        // fresh file without copying the mode would lose the group's read right and fail here.
        const auto perms =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(path, perms));
        // Reading the mode back lets both sides of the comparison come from the same call, with
        // whatever flags Qt adds for the current user. The later check builds a new QFileInfo
        // because an existing one may hold cached values.
        const auto before = QFileInfo(path).permissions();
        IniFile ini(path);
        QVERIFY(
            ini.write(QStringLiteral("Environment"), QStringLiteral("fLeft"), QStringLiteral("2")));
        QCOMPARE(readBytes(path), QByteArray("[Environment]\nfLeft=2\n"));
        QCOMPARE(QFileInfo(path).permissions(), before);
    }

    // Each row holds a section, key or value that could not be stored as one line and read back
    // under the same names. Written as given, the first row would add a separate fLeft=1 line to
    // the section.
    void writeRefusesWhatIsNotOneLine_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString env = QStringLiteral("Environment");
        QTest::newRow("line feed in value") << env << "Label"
                                            << "a\nfLeft=1";
        QTest::newRow("CR LF and a section in value") << env << "Label"
                                                      << "a\r\n[Evil]\r\nx=1";
        QTest::newRow("carriage return in value") << env << "Label"
                                                  << "a\rb";
        QTest::newRow("NUL in value") << env << "Label" << QString(QStringLiteral("a")) + QChar(0);
        // The line would be a=b=1, which reads back as key a with value b=1.
        QTest::newRow("equals in key") << env << "a=b"
                                       << "1";
        QTest::newRow("line feed in key") << env << "a\n[Evil]"
                                          << "1";
        QTest::newRow("empty key") << env << ""
                                   << "1";
        // Blanks around a key are trimmed on reading, so the key could not be found under the name
        // it was written with.
        QTest::newRow("blank-padded key") << env << " fLeft"
                                          << "1";
        // The line would begin with a semicolon and be read as a comment.
        QTest::newRow("comment key") << env << ";fLeft"
                                     << "1";
        // The line would be [Drives]=1. Text after a header is ignored on reading, so this would
        // open a section instead of storing a key.
        QTest::newRow("header-like key") << env << "[Drives]"
                                         << "1";
        QTest::newRow("bracket in section") << "a]b"
                                            << "x"
                                            << "1";
        QTest::newRow("line feed in section") << "a\nb"
                                              << "x"
                                              << "1";
        QTest::newRow("empty section") << ""
                                       << "x"
                                       << "1";
    }
    void writeRefusesWhatIsNotOneLine() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, kFixture);
        IniFile ini(path);
        // A refusal has to come before anything reaches the disk: the existing file keeps its
        // bytes, and the path without a file stays empty.
        QVERIFY(!ini.write(section, key, value));
        QCOMPARE(readBytes(path), kFixture);
        // Nor is a missing file created for it.
        const QString missing = dir.filePath(QStringLiteral("none.ini"));
        QVERIFY(!IniFile(missing).write(section, key, value));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // In these rows the section, key and value are all valid, so the failure can only come from
    // the place being written to.
    void failedWriteLeavesFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder does not exist") << "missing folder";
        QTest::newRow("path is a folder") << "folder";
        QTest::newRow("read-only folder") << "read-only folder";
        QTest::newRow("read-only file") << "read-only file";
    }
    void failedWriteLeavesFile() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // Gives the folder back its write permission, so that it can be removed.
        std::function<void()> restore = [] {};
        // The guard holds a reference, so it runs whatever restore has become by then; it starts
        // as a lambda that does nothing because calling an empty std::function throws. Being
        // declared after dir, the guard runs before the temporary folder is removed.
        const auto guard = qScopeGuard([&restore] { restore(); });
        if (kind == QLatin1String("missing folder")) {
            path = dir.filePath(QStringLiteral("nowhere/Kadrix.ini"));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Kadrix.ini")));
        } else if (kind == QLatin1String("read-only folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ro")));
            const QString ro = dir.filePath(QStringLiteral("ro"));
            // ro is captured by value because the guard calls this after the branch, and the local
            // variable with it, has ended.
            restore = [ro] {
                QFile::setPermissions(
                    ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            };
            path = dir.filePath(QStringLiteral("ro/Kadrix.ini"));
            writeBytes(path, kFixture);
            // Read and execute rights still let the file inside be opened and compared afterwards.
            // Without the write right, no file can be created, renamed or removed in the folder.
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Permission bits do not stop root, so the test tries to create a file instead of
            // trusting the mode. If that works, the probe is removed and the row skipped, as the
            // write would have no reason to fail.
            QFile probe(dir.filePath(QStringLiteral("ro/probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("this user can write into a read-only folder (root)");
            }
        } else {
            writeBytes(path, kFixture);
            // The folder around the file stays writable, so the system itself would allow a new
            // file to be moved over this one. The write must fail all the same and respect the
            // file's own mode.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            if (QFileInfo(path).isWritable()) {
                QSKIP("this user can write to a read-only file (root)");
            }
        }
        // This is taken before the write. It is true for the two read-only rows, where the content
        // must survive, and false for the other two, where no regular file may appear at the path.
        const bool hadFile = QFileInfo(path).isFile();
        IniFile ini(path);
        QVERIFY(!ini.write(QStringLiteral("Environment"), QStringLiteral("fLeft"),
                           QStringLiteral("-120")));
        if (hadFile) {
            QCOMPARE(readBytes(path), kFixture);
            QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("fLeft")).value_or("-"),
                     QStringLiteral("425"));
        } else {
            QVERIFY(!QFileInfo(path).isFile());
        }
        // The write may not create missing parent folders either. In the other rows this folder is
        // never named, so the check holds there anyway.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    }

    // The expected column is separate because blanks around a value do not survive the round trip,
    // while everything inside it does.
    void writeThenRead_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("negative") << "-120"
                                  << "-120";
        QTest::newRow("non-ASCII")
            << QStringLiteral("/media/ich/Fotos äöü") << QStringLiteral("/media/ich/Fotos äöü");
        QTest::newRow("equals and semicolon") << "a=b;c"
                                              << "a=b;c";
        QTest::newRow("blanks around are not kept") << "  padded  "
                                                    << "padded";
        QTest::newRow("leading blanks after blanks") << " \t x"
                                                     << "x";
        QTest::newRow("empty") << ""
                               << "";
        // U+FEFF is neither a blank to trim nor a mark to drop here. A decoder that strips a
        // leading one from each value would lose the first character.
        QTest::newRow("beginning with U+FEFF")
            << QStringLiteral("\uFEFFx\uFEFF") << QStringLiteral("\uFEFFx\uFEFF");
    }
    // A U+FEFF at the start of a name is its first character, not a
    // byte-order mark (only the file's first bytes can be one).
    void namesBeginningWithFeff() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        IniFile ini(path);
        const QString section = QStringLiteral("\uFEFFSection");
        const QString key = QStringLiteral("\uFEFFkey");
        // The new file begins with the opening bracket, so the bytes of U+FEFF come after it and
        // are not the first in the file.
        QVERIFY(ini.write(section, key, QStringLiteral("1")));
        // If U+FEFF were ignored when names are compared, this write would find the first section
        // and turn its 1 into 2. Both values must be readable side by side.
        QVERIFY(ini.write(QStringLiteral("Section"), QStringLiteral("key"), QStringLiteral("2")));
        QCOMPARE(ini.read(section, key).value_or("-"), QStringLiteral("1"));
        QCOMPARE(ini.read(QStringLiteral("Section"), QStringLiteral("key")).value_or("-"),
                 QStringLiteral("2"));
        QCOMPARE(ini.keys(section), QStringList{key});
    }
    void writeThenRead() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        writeBytes(path, kFixture);
        IniFile ini(path);
        QVERIFY(ini.write(QStringLiteral("Environment"), QStringLiteral("Label"), value));
        QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("Label")).value_or("-"),
                 expected);
        // The same write again replaces the line with itself: no second line,
        // no blanks piling up.
        const QByteArray once = readBytes(path);
        QCOMPARE(once.count("Label="), 1);
        // The key is given in lower case this time. The existing line is found all the same and
        // keeps its spelling, so the bytes stay equal.
        QVERIFY(ini.write(QStringLiteral("Environment"), QStringLiteral("label"), value));
        QCOMPARE(readBytes(path), once);
        QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("fLeft")).value_or("-"),
                 QStringLiteral("425"));
    }
};

// The guiless main sets up a QCoreApplication, so the tests need no display. The .moc include
// below it is required because a class with Q_OBJECT is defined in a .cpp file; without it the
// meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(TestSettingsIni)
#include "test_settings_ini.moc"
