// A search hit's real path, read off its stored PATH, against the folders
// above it: the same where PATH is the import's, the folders' names where
// PATH does not agree with the row.

#include "contents/EntryPaths.h"
#include "store/VolumeSearch.h"
#include "tests/support/CatalogFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

// Stores one small catalog per row, sets the hit's PATH in it, reads the hit back through HitRows
// and has EntryPaths locate it. The expected path is joined with slashes and holds the names' real
// bytes, with no escapes and no size text.
class TestEntryPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A folder (key 2) in the root, a folder "inner" (3) in it, a file "b"
    // with the extension "txt" (4) in that; the hit's PATH as given.
    void hitPathAgreesWithTheFolders_data() {
        QTest::addColumn<QByteArray>("folder");  // NAME of key 2
        QTest::addColumn<qint64>("hit");
        QTest::addColumn<QByteArray>("path");  // PATH of the hit
        QTest::addColumn<QByteArray>("located");
        QTest::addColumn<QByteArray>("name");
        // The row holds the extension as txt and PATH has TXT. That difference in case still
        // counts as agreement, and the spelling in PATH is the one returned.
        QTest::newRow("as the import writes it")
            << QByteArray("real") << qint64(4)
            << QByteArray("\\\\real\\\\inner\\\\b.TXT . . . (3 bytes)")
            << QByteArray("/real/inner/b.TXT") << QByteArray("b.TXT");
        // %25, %3A, %5C, %0A and %FF come back as the bytes %, :, \, a line break and 0xFF. The
        // last is not valid UTF-8, so the paths are compared as bytes, not as text.
        QTest::newRow("escapes undone")
            << QByteArray("a%b:c\\d\n\xff") << qint64(4)
            << QByteArray("\\\\a%25b%3Ac%5Cd%0A%FF\\\\inner\\\\b.txt . . . (3 bytes)")
            << QByteArray("/a%b:c\\d\n\xff/inner/b.txt") << QByteArray("b.txt");
        // The separator that ends a folder's PATH is not part of the located path.
        QTest::newRow("a folder hit") << QByteArray("real") << qint64(3)
                                      << QByteArray("\\\\real\\\\inner\\\\ . . . (3 bytes)")
                                      << QByteArray("/real/inner") << QByteArray("inner");
        QTest::newRow("PATH names another file")
            << QByteArray("real") << qint64(4)
            << QByteArray("\\\\real\\\\inner\\\\c.txt . . . (3 bytes)")
            << QByteArray("/real/inner/b.txt") << QByteArray("b.txt");
        // The file name agrees, but PATH names no folder while the row's parent is key 3, so the
        // folders' names are used.
        QTest::newRow("PATH puts it in the root")
            << QByteArray("real") << qint64(4) << QByteArray("\\\\b.txt . . . (3 bytes)")
            << QByteArray("/real/inner/b.txt") << QByteArray("b.txt");
        QTest::newRow("PATH without size text")
            << QByteArray("real") << qint64(4) << QByteArray("\\\\real\\\\inner\\\\b.txt")
            << QByteArray("/real/inner/b.txt") << QByteArray("b.txt");
        // Undone, %2F would give re/al, whose slash could not be told from a separator in the
        // located path.
        QTest::newRow("an escaped slash in a folder's name")
            << QByteArray("real") << qint64(4) << QByteArray("\\\\re%2Fal\\\\b.txt . . . (3 bytes)")
            << QByteArray("/real/inner/b.txt") << QByteArray("b.txt");
        // Three separators in a row leave empty names between real and b.txt, and no folder above
        // the hit is nameless.
        QTest::newRow("an empty folder name")
            << QByteArray("real") << qint64(4)
            << QByteArray("\\\\real\\\\\\\\\\\\b.txt . . . (3 bytes)")
            << QByteArray("/real/inner/b.txt") << QByteArray("b.txt");
        QTest::newRow("a folder's PATH without its separator")
            << QByteArray("real") << qint64(3) << QByteArray("\\\\real\\\\inner . . . (3 bytes)")
            << QByteArray("/real/inner") << QByteArray("inner");
    }
    void hitPathAgreesWithTheFolders() {
        QFETCH(QByteArray, folder);
        QFETCH(qint64, hit);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, located);
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        Database db = test::newCatalog(dir.filePath(QStringLiteral("c.mdb")));
        // The number after PATH is the parent's key, so the chain is 4, 3, 2, 1. The PATHs written
        // here for 2, 3 and 4 say x, a name no row expects, so reading the wrong one would show.
        std::vector<test::Entry> entries = {
            {1, "c:\\", true, 3, std::nullopt, std::nullopt, "\\\\", 0, 1, true},
            {2, folder, true, 3, std::nullopt, std::nullopt, "\\\\x\\\\ . . . (3 bytes)", 1, 2,
             true},
            {3, "inner", true, 3, std::nullopt, std::nullopt, "\\\\x\\\\inner\\\\ . . . (3 bytes)",
             2, 3, true},
            {4, "b", false, 3, QByteArray("txt"), std::nullopt,
             "\\\\x\\\\inner\\\\b.txt . . . (3 bytes)", 3, 4, false}};
        // Keys run from 1 in the order of the list, so hit 4 is entries[3].
        entries[std::size_t(hit - 1)].path = path;
        test::addVolume(db, QStringLiteral("v"), entries);
        const std::optional<HitRow> row = HitRows(db, QStringLiteral("v")).find(hit);
        QVERIFY(row);
        EntryPaths paths(db, QStringLiteral("v"));
        const auto where = paths.locate(*row);
        QVERIFY(where);
        QCOMPARE(where->path, located);
        QCOMPARE(where->name, name);
    }
};

QTEST_GUILESS_MAIN(TestEntryPaths)
#include "test_entry_paths.moc"
