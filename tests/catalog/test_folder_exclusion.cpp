// Folders left out of a walk: by name at any depth, by wildcard, by path from
// the root; the count, and the sizes of the folders above them.
#include "CatalogTestSupport.h"
#include "catalog/DriveWalker.h"
#include "catalog/FolderExclusion.h"
#include "catalog/ListingFormat.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// Returns whether the file was written. The result of mkpath is not looked at, because a folder
// that could not be made shows up as a failed write. The size goes through an int, so it must stay
// within int range; the largest here is 20000.
bool makeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).path());
    return writeFile(path, QByteArray(int(size), 'x'));
}

}  // namespace

// Each test with a _data partner runs once per row of it. The QFETCH names and types must match
// the addColumn calls, and the values in a row must follow the column order.
class TestFolderExclusion : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set in initTestCase, which Qt Test runs before the other slots. The walks only read this
    // tree, so all rows can share it.
    QString m_root;

private Q_SLOTS:
    // Each file has a size of its own, so a wrong total points at the folder that was wrongly kept
    // or dropped. Everything adds up to 31107, and A holds 2 + 100 + 4 + 1000 = 1106. Changing a
    // size or adding a file means reworking the rows of leftOutFolders_data.
    void initTestCase() {
        m_root = m_dir.filePath(QStringLiteral("drive"));
        QVERIFY(makeFile(m_root + QStringLiteral("/keep.txt"), 1));
        QVERIFY(makeFile(m_root + QStringLiteral("/A/a.txt"), 2));
        QVERIFY(makeFile(m_root + QStringLiteral("/A/node_modules/m.js"), 100));
        QVERIFY(makeFile(m_root + QStringLiteral("/A/B/b.txt"), 4));
        QVERIFY(makeFile(m_root + QStringLiteral("/A/B/cache/c.bin"), 1000));
        QVERIFY(makeFile(m_root + QStringLiteral("/cache/top.bin"), 10000));
        QVERIFY(makeFile(m_root + QStringLiteral("/build-x/o"), 20000));
    }

    void leftOutFolders_data() {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<qint64>("excluded");
        QTest::addColumn<QList<QByteArray>>("gone");  // listing paths that must be missing
        QTest::addColumn<qint64>("rootSize");
        // A value of -1 means that A itself has no line in the listing.
        QTest::addColumn<qint64>("aSize");
        // Paths as the listing has them after the drive letter and its colon are cut off; a folder
        // ends in a backslash.
        const QByteArray nm = "\\A\\node_modules\\", nested = "\\A\\B\\cache\\", top = "\\cache\\",
                         build = "\\build-x\\";
        QTest::newRow("no pattern")
            << QStringList{} << 0ll << QList<QByteArray>{} << 31107ll << 1106ll;
        QTest::newRow("nested folder by name")
            << QStringList{"node_modules"} << 1ll << QList<QByteArray>{nm, nm + "m.js"} << 31007ll
            << 1006ll;
        // Both cache folders go: 31107 - 1000 - 10000 = 20107 for the root, while A loses only the
        // nested one, 1106 - 1000 = 106.
        QTest::newRow("a name at every depth")
            << QStringList{"cache"} << 2ll << QList<QByteArray>{nested, top, top + "top.bin"}
            << 20107ll << 106ll;
        QTest::newRow("wildcard") << QStringList{"build-*"} << 1ll
                                  << QList<QByteArray>{build, build + "o"} << 11107ll << 1106ll;
        // A matches the set and goes with all it holds, 31107 - 1106 = 30001. The count is 1,
        // since folders below a left-out one are not counted again.
        QTest::newRow("bracket wildcard, whole subtree")
            << QStringList{"[AZ]"} << 1ll << QList<QByteArray>{"\\A\\", nm, "\\A\\B\\", nested}
            << 30001ll << -1ll;
        QTest::newRow("path from the root, the nested one alone")
            << QStringList{"A/B/cache"} << 1ll << QList<QByteArray>{nested, nested + "c.bin"}
            << 30107ll << 106ll;
        // Without the leading slash the same name matches twice, as in the row for every depth.
        // Here A/B/cache stays, so A keeps its 1106 and the root loses only 10000.
        QTest::newRow("leading slash: the root's own alone")
            << QStringList{"/cache/"} << 1ll << QList<QByteArray>{top} << 21107ll << 1106ll;
        // A pattern with a slash in it is matched against the whole path from the root. The star
        // stands for one folder name, so A/B/cache, two levels down, is not reached.
        QTest::newRow("* in a path does not cross a slash")
            << QStringList{"*/cache"} << 0ll << QList<QByteArray>{} << 31107ll << 1106ll;
        QTest::newRow("*/*/cache reaches the nested one")
            << QStringList{"*/*/cache"} << 1ll << QList<QByteArray>{nested} << 30107ll << 106ll;
        // The blank pattern is dropped rather than matching something. The other two take 100 and
        // 20000 off the root, which leaves 11007.
        QTest::newRow("several patterns") << QStringList{"node_modules", "build-?", " "} << 2ll
                                          << QList<QByteArray>{nm, build} << 11007ll << 1006ll;
        QTest::newRow("files are never left out")
            << QStringList{"keep.txt", "*.bin"} << 0ll << QList<QByteArray>{} << 31107ll << 1106ll;
        QTest::newRow("case counts")
            << QStringList{"CACHE"} << 0ll << QList<QByteArray>{} << 31107ll << 1106ll;
    }
    void leftOutFolders() {
        QFETCH(QStringList, patterns);
        QFETCH(qint64, excluded);
        QFETCH(QList<QByteArray>, gone);
        QFETCH(qint64, rootSize);
        QFETCH(qint64, aSize);
        // The result must not depend on the number of threads, so each row is walked with one and
        // with four against the same expected values.
        for (int threads : {1, 4}) {
            qint64 count = 0;
            // The listing is written outside the walked tree; inside it, the listing could turn up
            // as an entry and add to the sizes.
            QTemporaryDir dir;
            const QString listing = dir.filePath(QStringLiteral("walk.tmp"));
            DriveWalker::Options options;
            options.threads = threads;
            options.exclude = std::make_shared<const FolderExclusion>(patterns);
            const WalkResult r = DriveWalker::walk(QFile::encodeName(m_root),
                                                   QStringLiteral("e:\\"), listing, options);
            QCOMPARE(r.status, RunStatus::Completed);
            count = r.excluded;
            QCOMPARE(count, excluded);
            QMap<QByteArray, qint64> lines;
            for (const QByteArray& line : listingLines(listing)) {
                const auto colon = listing::separatorColon(line);
                QVERIFY(colon);
                // The path is the part before the separating colon, less its first two characters:
                // "e:\A\" becomes "\A\". A size that cannot be read is stored as -1, so it cannot
                // pass for a real total.
                lines.insert(line.left(*colon).mid(2), listing::sizeOf(line, *colon).value_or(-1));
            }
            for (const QByteArray& path : gone)
                QVERIFY2(!lines.contains(path), path.constData());
            // What is left is all there.
            QVERIFY(lines.contains("\\keep.txt"));
            // The map keeps one entry per path, so a path listed twice would make it smaller than
            // the walker's own count and fail here.
            QCOMPARE(r.entries, qint64(lines.size()));
            // A left-out folder's bytes count nowhere above it.
            QCOMPARE(lines.value("\\"), rootSize);
            // The default of -1 tells a missing A from one of size 0.
            QCOMPARE(lines.value("\\A\\", -1), aSize);
        }
    }

    void patternsAreNormalised_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("normalised");  // empty: dropped
        QTest::newRow("plain") << "cache"
                               << "cache";
        QTest::newRow("blanks around") << "  .git "
                                       << ".git";
        QTest::newRow("slashes at both ends") << "//home/*/.cache/"
                                              << "home/*/.cache";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("slash alone") << "/"
                                     << "";
    }
    // Checks the same rule in two places: a pattern that normalises to nothing must also leave a
    // FolderExclusion built from it alone empty.
    void patternsAreNormalised() {
        QFETCH(QString, pattern);
        QFETCH(QString, normalised);
        QCOMPARE(FolderExclusion::normalized(pattern).value_or(QString()), normalised);
        QCOMPARE(FolderExclusion({pattern}).empty(), normalised.isEmpty());
    }

    // What a window or --exclude refuses, and why; what fnmatch can read as
    // meant is taken.
    void refusedPatterns_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("problem");  // empty: taken
        QTest::newRow("plain name") << "node_modules"
                                    << "";
        QTest::newRow("path with wildcards") << "home/*/.cache"
                                             << "";
        QTest::newRow("closed set") << "build-[0-9]"
                                    << "";
        // A ] straight after the opening [ is a member of the set, so the second ] closes it. The
        // same holds after the ! in the next row.
        QTest::newRow("] first is a member") << "[]x]"
                                             << "";
        QTest::newRow("negated, ] first") << "[!]x]y"
                                          << "";
        // The first ] belongs to [:digit:]; only the second closes the outer set.
        QTest::newRow("class inside a set") << "[[:digit:]]x"
                                            << "";
        QTest::newRow("quoted [") << "\\[abc"
                                  << "";
        QTest::newRow("open set") << "[abc"
                                  << "the [ at character 1 has no ] to close it";
        // Positions count from 1 and name the bracket left open, not the first one: in "[a]b[c"
        // that is character 5.
        QTest::newRow("open set after a closed one") << "[a]b[c"
                                                     << "the [ at character 5 has no ] to close it";
        // After C++ escaping the pattern is [a\], where the backslash makes the ] a plain member
        // and nothing closes the set.
        QTest::newRow("] quoted inside the set") << "[a\\]"
                                                 << "the [ at character 1 has no ] to close it";
        QTest::newRow("] alone is no set") << "[]"
                                           << "the [ at character 1 has no ] to close it";
        QTest::newRow("quote at the end") << "cache\\"
                                          << "the \\ at its end quotes nothing";
        QTest::newRow("blank") << "  "
                               << "it names no folder";
        QTest::newRow("slashes alone") << "//"
                                       << "it names no folder";
    }
    void refusedPatterns() {
        QFETCH(QString, pattern);
        QFETCH(QString, problem);
        QCOMPARE(FolderExclusion::problem(pattern), problem);
    }

    // The options window's list written back: in order, the old keys reused
    // or emptied, nothing of the old list left, other sections untouched.
    void savedPatterns_data() {
        // The file written by the test holds three keys in Exclude, so the rows cover a list
        // shorter than, equal to and longer than that, and an empty one. The longest is in
        // descending order, so sorting would show, and has a value that looks like a key name.
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("fewer") << QStringList{"x"};
        QTest::newRow("as many") << QStringList{"x", "y", "z"};
        QTest::newRow("more") << QStringList{"d", "c", "b", "a", "Pattern1"};
        QTest::newRow("none") << QStringList{};
    }
    void savedPatterns() {
        QFETCH(QStringList, patterns);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Kadrix.ini"));
        QVERIFY(writeFile(ini,
                          "[Exclude]\nPattern2=old2\n; mine\nPattern1=old1\nBuild=b*\n"
                          "[Drives]\ne=/x\n"));
        QVERIFY(saveExcludePatterns(ini, patterns));
        // Reading back must give exactly the new list, so a leftover old1, old2 or b* would fail
        // the comparison.
        QCOMPARE(readExcludePatterns(ini), patterns);
        QCOMPARE(IniFile(ini).read(QStringLiteral("Drives"), QStringLiteral("e")),
                 std::optional<QString>(QStringLiteral("/x")));
    }

    // The section Exclude: every key one pattern, in file order; blank values
    // and other sections are not patterns.
    void settingsPatterns() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Kadrix.ini"));
        // The file does not exist yet; reading it gives an empty list.
        QCOMPARE(readExcludePatterns(ini), QStringList{});
        QVERIFY(writeFile(ini,
                          "[Environment]\r\nPattern1=wrong\r\n[exclude]\r\nPattern1 = "
                          "node_modules \r\nPattern2=\r\n; Pattern3=comment\r\nPattern9=home/"
                          "*/.cache/with a long name that is longer than one hundred and "
                          "twenty-seven characters, which the section keeps whole\r\n"
                          "pattern1=again\r\n[Drives]\r\ne=/x\r\n"));
        QCOMPARE(readExcludePatterns(ini),
                 (QStringList{"node_modules",
                              "home/*/.cache/with a long name that is longer than one hundred and "
                              "twenty-seven characters, which the section keeps whole"}));
    }

    void countText() {
        // Zero gives an empty text, so a caller can append it without a special case.
        QCOMPARE(excludedFoldersText(0), QString());
        QCOMPARE(excludedFoldersText(1), QStringLiteral("1 folder left out"));
        QCOMPARE(excludedFoldersText(12), QStringLiteral("12 folders left out"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFolderExclusion)
#include "test_folder_exclusion.moc"
