/*
 * Checks how a volume's entries are read and turned into the nodes of a contents tree: their
 * order, text, image and key, and how a path or key leads back to an entry. initTestCase builds
 * one catalog file that the database tests open again by its path. Its main volume holds the same
 * seven entries twice, in the root and in the folder Alpha, so top level and children can be held
 * against one expected order. The data-driven tests of text, listed extension, image and key call
 * plain functions and need no database.
 */
#include "tests/support/CatalogFixture.h"

#include "contents/ContentsTree.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// The same seven entries in a folder: three folders and four files whose
// INDEXKEY order is no sort order, with equal sizes and a missing extension.
void addSet(std::vector<Entry>& rows, std::int64_t firstKey, std::int64_t parent,
            std::int64_t fileIndent) {
    // Keys are handed out by position from firstKey. Starting at 2, zeta.txt is 2, gamma 3, apple
    // 4, the folder beta 5, Mid.doc 6, Alpha 7 and beta.txt 8; starting at 9, the same entries are
    // 9 to 15. The expected keys in the tests below depend on this order.
    auto file = [&](std::int64_t k, const char* name, std::optional<QByteArray> ext,
                    std::int64_t size) {
        Entry e;
        e.key = k;
        e.name = name;
        e.extension = std::move(ext);
        e.size = size;
        e.parent = parent;
        e.indent = fileIndent;
        rows.push_back(e);
    };
    auto folder = [&](std::int64_t k, const char* name, std::int64_t size, bool hasChildren) {
        Entry e;
        e.key = k;
        e.name = name;
        e.size = size;
        e.parent = parent;
        e.isDir = true;
        e.hasChildren = hasChildren;
        // A folder is stored one indent level deeper than the files beside it.
        e.indent = fileIndent + 1;
        rows.push_back(e);
    };
    // Two files of 10 bytes and two folders of 300 make ties in the size sorts, and two txt files
    // make one in the extension sorts.
    file(firstKey, "zeta", QByteArray("txt"), 10);
    folder(firstKey + 1, "gamma", 300, false);
    file(firstKey + 2, "apple", std::nullopt, 500);
    folder(firstKey + 3, "beta", 300, false);
    file(firstKey + 4, "Mid", QByteArray("doc"), 200);
    // Just the Alpha of the first set, key 7, is marked as having children, because the second set
    // is placed in it. The Alpha of the second set, key 14, stays empty.
    folder(firstKey + 5, "Alpha", 100, firstKey == 2);
    file(firstKey + 6, "beta", QByteArray("txt"), 10);
}

// Cuts each text at its first separator, which leaves the name with its extension and drops
// description and size. The folder beta and the file beta.txt therefore stay distinct.
QStringList labels(const std::vector<ContentsNode>& nodes) {
    QStringList out;
    for (const ContentsNode& n : nodes)
        out << n.text.section(QStringLiteral(" -- "), 0, 0);
    return out;
}

}  // namespace

class TestContentsTree : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // One file serves all the tests, so a test that adds a table must choose a name no other
        // test uses.
        m_path = m_dir.filePath(QStringLiteral("tree.mdb"));
        Database db = newCatalog(m_path);
        IndexRow ix;
        // The table name and the shown name differ in case, so a test can tell which of the two it
        // got back.
        ix.tableName = QStringLiteral("work disk");
        ix.name = QStringLiteral("WORK DISK");
        addIndexRow(db, ix);
        std::vector<Entry> rows;
        Entry root;
        root.key = 1;
        root.name = "A:\\";
        root.isDir = true;
        root.hasChildren = true;
        root.description = QByteArray("my disk");
        rows.push_back(root);
        addSet(rows, 2, 1, 1);  // keys 2..8 in the root; Alpha is 7
        addSet(rows, 9, 7, 2);  // keys 9..15 in Alpha
        addVolume(db, QStringLiteral("work disk"), rows);

        // A copy of the root without its description. It still claims to have children, though the
        // table has no other row.
        Entry lone = root;
        lone.description.reset();
        addVolume(db, QStringLiteral("empty root"), {lone});
        // Made without addVolume, so that the table exists but does not even hold a root.
        createVolumeTable(db, QStringLiteral("no rows"));
    }

    void sortModes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("order");
        // Folders come before files in every mode. Case does not count within a group: by plain
        // bytes Mid.doc would stand before apple.
        QTest::newRow("0 name a-z") << 0 << QStringList{"Alpha",    "beta",    "gamma",   "apple",
                                                        "beta.txt", "Mid.doc", "zeta.txt"};
        // Each group is reversed by itself, so the folders still come first.
        QTest::newRow("1 name z-a") << 1 << QStringList{"gamma",   "beta",     "Alpha", "zeta.txt",
                                                        "Mid.doc", "beta.txt", "apple"};
        // The folders have 100, 300 and 300 bytes, the files 10, 10, 200 and 500. Entries of equal
        // size follow in name order.
        QTest::newRow("2 size ascending")
            << 2
            << QStringList{"Alpha", "beta", "gamma", "beta.txt", "zeta.txt", "Mid.doc", "apple"};
        // The sizes are reversed but the ties are not: beta still stands before gamma, and
        // beta.txt before zeta.txt.
        QTest::newRow("3 size descending")
            << 3
            << QStringList{"beta", "gamma", "Alpha", "apple", "Mid.doc", "beta.txt", "zeta.txt"};
        // The extension orders the files alone; folders keep their order from a to z in both
        // extension modes. The two txt files are ordered by name.
        QTest::newRow("4 extension ascending, none first")
            << 4
            << QStringList{"Alpha", "beta", "gamma", "apple", "Mid.doc", "beta.txt", "zeta.txt"};
        QTest::newRow("5 extension descending, none last")
            << 5
            << QStringList{"Alpha", "beta", "gamma", "beta.txt", "zeta.txt", "Mid.doc", "apple"};
        QTest::newRow("out of range reads as 0")
            << 9
            << QStringList{"Alpha", "beta", "gamma", "apple", "beta.txt", "Mid.doc", "zeta.txt"};
    }
    void sortModes() {
        QFETCH(int, mode);
        QFETCH(QStringList, order);
        Database db = Database::open(m_path);
        const auto top = loadTopLevel(db, QStringLiteral("work disk"), mode);
        // The root itself and its seven entries: the top level includes the root as its first
        // node.
        QCOMPARE(top.size(), std::size_t(8));
        QCOMPARE(top.front().key, QStringLiteral("m1"));
        // The root is skipped, as the expected list names just the entries below it.
        QCOMPARE(labels({top.begin() + 1, top.end()}), order);
        for (std::size_t i = 1; i < top.size(); ++i)
            QCOMPARE(top[i].parent, std::int64_t(1));

        // Children come without their folder's own node, so the whole list is compared. Key 7
        // holds the second set, hence the same order as above.
        const auto inAlpha = loadChildren(db, QStringLiteral("work disk"), 7, mode);
        QCOMPARE(labels(inAlpha), order);
        for (const auto& n : inAlpha)
            QCOMPARE(n.parent, std::int64_t(7));
    }

    // In mode 0 the nodes stand as root, Alpha, beta, gamma, apple, beta.txt and so on; the
    // positions used below rest on that order.
    void nodesOfTheTopLevel() {
        Database db = Database::open(m_path);
        const auto top = loadTopLevel(db, QStringLiteral("work disk"), 0);
        QCOMPARE(top.size(), std::size_t(8));
        // The root: no extension step, its description, "parent" and "open".
        QCOMPARE(top[0].text, QStringLiteral("A:\\ -- my disk -- (0 bytes)"));
        QCOMPARE(top[0].image, QStringLiteral("parent"));
        QCOMPARE(top[0].expandedImage, QStringLiteral("open"));
        // Alpha holds sub-folders, beta does not.
        QCOMPARE(top[1].key, QStringLiteral("m7"));
        QCOMPARE(top[1].text, QStringLiteral("Alpha -- (100 bytes)"));
        QCOMPARE(top[1].image, QStringLiteral("parent"));
        QCOMPARE(top[1].expandedImage, QStringLiteral("open"));
        QCOMPARE(top[2].key, QStringLiteral("m5"));
        QCOMPARE(top[2].image, QStringLiteral("closed"));
        QCOMPARE(top[2].expandedImage, QStringLiteral("open"));
        QCOMPARE(top[4].key, QStringLiteral("m4"));
        QCOMPARE(top[4].text, QStringLiteral("apple -- (500 bytes)"));
        QCOMPARE(top[4].image, QStringLiteral("leaf"));
        // A file cannot be expanded and so has no second image.
        QCOMPARE(top[4].expandedImage, QString());
        QCOMPARE(top[5].text, QStringLiteral("beta.txt -- (10 bytes)"));
    }

    void emptyRootAndEmptyTable() {
        Database db = Database::open(m_path);
        const auto lone = loadTopLevel(db, QStringLiteral("empty root"), 0);
        // The root's claim to have children adds no node; the rows themselves decide.
        QCOMPARE(lone.size(), std::size_t(1));
        QCOMPARE(lone[0].text, QStringLiteral("A:\\ -- (0 bytes)"));
        QVERIFY(loadChildren(db, QStringLiteral("empty root"), 1, 0).empty());
        // A volume without a root gives an empty list and not an error.
        QVERIFY(loadTopLevel(db, QStringLiteral("no rows"), 0).empty());
        QVERIFY(loadChildren(db, QStringLiteral("work disk"), 2, 0).empty());  // a file
    }

    void reservedNamesRefused() {
        Database db = Database::open(m_path);
        // The reading functions throw on a reserved name, even though a table of that name may
        // well exist. sqlite_master is SQLite's own schema table.
        QVERIFY_THROWS_EXCEPTION(DbError, (void)loadTopLevel(db, QStringLiteral("Index"), 0));
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 (void)loadChildren(db, QStringLiteral("sqlite_master"), 1, 0));
    }

    void nodeText_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("withExtension");
        QTest::addColumn<QString>("text");
        // The text is name, a dot and the extension, then the description, then the size, joined
        // by the separator. An empty part is left out together with its dot or separator.
        QTest::newRow("with description")
            << QByteArray("README") << QByteArray("txt") << QByteArray("setup notes")
            << qint64(1234) << true << "README.txt -- setup notes -- (1.21k)";
        QTest::newRow("without description")
            << QByteArray("README") << QByteArray("txt") << QByteArray() << qint64(1234) << true
            << "README.txt -- (1.21k)";
        QTest::newRow("no extension") << QByteArray("NOTES") << QByteArray() << QByteArray()
                                      << qint64(512) << true << "NOTES -- (512 bytes)";
        // With withExtension false even an extension that is present is ignored, so the x does not
        // appear.
        QTest::newRow("root leaves the extension out")
            << QByteArray("A:\\") << QByteArray("x") << QByteArray("backup") << qint64(0) << false
            << "A:\\ -- backup -- (0 bytes)";
        // The expected figure is 5000000000 / (1024 * 1000 * 1000) = 4.88. Dividing by 1024 three
        // times would give 4.66.
        QTest::newRow("folder of 5 GB") << QByteArray("ISO") << QByteArray() << QByteArray()
                                        << qint64(5000000000LL) << true << "ISO -- (4.88gb)";
        // Shown whole, with the export's escape: never cut at a line break.
        QTest::newRow("line break and tab in the name")
            << QByteArray("two\nlines\tand") << QByteArray("t\rxt") << QByteArray() << qint64(1)
            << true << "two\\x0Alines\\x09and.t\\x0Dxt -- (1 bytes)";
        // Carriage return and line feed are escaped one by one, not as a pair.
        QTest::newRow("line break in the description")
            << QByteArray("a") << QByteArray() << QByteArray("one\r\ntwo") << qint64(1) << true
            << "a -- one\\x0D\\x0Atwo -- (1 bytes)";
        // The lone byte E9 is no valid UTF-8 and is shown as an escape, while the pair C3 A9 is
        // valid and stays a letter. The choice is made per byte sequence, not for the whole text.
        QTest::newRow("bytes that are not UTF-8, and UTF-8")
            << QByteArray("caf\xE9") << QByteArray("\xC3\xA9t\xC3\xA9") << QByteArray() << qint64(1)
            << true << QString::fromUtf8("caf\\xE9.\xC3\xA9t\xC3\xA9 -- (1 bytes)");
    }
    void nodeText() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, extension);
        QFETCH(QByteArray, description);
        QFETCH(qint64, size);
        QFETCH(bool, withExtension);
        QFETCH(QString, text);
        QCOMPARE(contentsNodeText(name, extension, description, size, withExtension), text);
    }

    // EXTENSION is folded; PATH, as the import writes it (doubled
    // backslashes, names in the listing's escape), keeps the medium's spelling.
    void extensionAsListed_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("listed");  // null: PATH does not tell
        // In PATH the name and extension are followed by a lead of spaced dots and the size in
        // brackets. The extension is what lies between the known name with its dot and that lead.
        QTest::newRow("upper case")
            << QByteArray("IMG_0001") << QByteArray("jpg")
            << QByteArray("\\\\DCIM\\IMG_0001.JPG . . . (3 bytes)") << QByteArray("JPG");
        QTest::newRow("mixed case, several dots")
            << QByteArray("archive.tar") << QByteArray("gz")
            << QByteArray("\\\\archive.tar.Gz . . . (1.21k)") << QByteArray("Gz");
        QTest::newRow("lower case as stored")
            << QByteArray("a") << QByteArray("txt") << QByteArray("\\\\a.txt . . . (1 bytes)")
            << QByteArray("txt");
        // PATH writes a percent sign as %25 and a backslash as %5C. Its name part has to be
        // decoded before it can equal the stored 50%\x.
        QTest::newRow("escaped percent and backslash in the name")
            << QByteArray("50%\\x") << QByteArray("doc")
            << QByteArray("\\\\50%25%5Cx.DOC . . . (1 bytes)") << QByteArray("DOC");
        // The extension is returned decoded: %0A becomes a real line feed.
        QTest::newRow("line break in the extension")
            << QByteArray("a") << QByteArray("j\npg") << QByteArray("\\\\a.J%0APG . . . (1 bytes)")
            << QByteArray("J\nPG");
        // The stored and the listed letter differ in case alone, so the comparison must fold more
        // than ASCII.
        QTest::newRow("letters beyond ASCII")
            << QByteArray("x") << QByteArray("\xC3\xA4")
            << QByteArray("\\\\x.\xC3\x84 . . . (1 bytes)") << QByteArray("\xC3\x84");
        // The name itself contains the lead of the size, so PATH must not be cut at the first one
        // found; that would leave just the letter a.
        QTest::newRow("the size's lead inside the name")
            << QByteArray("a . . . (b") << QByteArray("txt")
            << QByteArray("\\\\a . . . (b.TXT . . . (1 bytes)") << QByteArray("TXT");
        QTest::newRow("no PATH") << QByteArray("a") << QByteArray("txt") << QByteArray()
                                 << QByteArray();
        // A PATH that does not fit the entry's name says nothing about its extension, so there is
        // no result.
        QTest::newRow("PATH of another name")
            << QByteArray("a") << QByteArray("txt") << QByteArray("\\\\b.TXT . . . (1 bytes)")
            << QByteArray();
        // The listed extension may differ from the stored one in case, but not in its letters.
        QTest::newRow("PATH of another extension")
            << QByteArray("a") << QByteArray("txt") << QByteArray("\\\\a.TXX . . . (1 bytes)")
            << QByteArray();
    }
    void extensionAsListed() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, extension);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, listed);
        const std::optional<QByteArray> got = listedExtension(name, extension, path);
        // A null array in the data stands for no answer, which keeps it apart from an answer that
        // is merely empty.
        QCOMPARE(got.has_value(), !listed.isNull());
        if (got)
            QCOMPARE(*got, listed);
    }

    // Shown as the medium spelled it, sorted by the folded copy.
    void namesAsTheyAre() {
        Database db = Database::open(m_path);
        // The extension is given in its folded form and the medium's spelling appears in path
        // alone, so a shown JPG can have come from nowhere else.
        auto file = [](std::int64_t key, const char* name, const char* ext, const char* path) {
            Entry e;
            e.key = key;
            e.name = name;
            e.extension = QByteArray(ext);
            e.path = path;
            e.parent = 1;
            e.size = 3;
            return e;
        };
        Entry root;
        root.key = 1;
        root.name = "x:\\";
        root.isDir = true;
        root.path = "\\\\";
        // The last file has an empty path, so its stored extension is shown as it is.
        addVolume(db, QStringLiteral("photos"),
                  {root, file(2, "IMG_0001", "jpg", "\\\\IMG_0001.JPG . . . (3 bytes)"),
                   file(3, "b", "jpg", "\\\\b.jpg . . . (3 bytes)"),
                   file(4, "two\nlines\tx", "png", "\\\\two%0Alines%09x.Png . . . (3 bytes)"),
                   file(5, "old", "doc", "")});
        // The folded order is doc, jpg, jpg, png. Both jpg files tie and go by name without regard
        // to case, so b comes before IMG_0001. Sorting by the listed spelling would part JPG from
        // jpg.
        const QStringList byExtension{"old.doc -- (3 bytes)", "b.jpg -- (3 bytes)",
                                      "IMG_0001.JPG -- (3 bytes)",
                                      "two\\x0Alines\\x09x.Png -- (3 bytes)"};
        QStringList shown;
        const auto top = loadTopLevel(db, QStringLiteral("photos"), 4);
        for (std::size_t i = 1; i < top.size(); ++i)
            shown << top[i].text;
        QCOMPARE(shown, byExtension);
        const auto img = loadEntry(db, QStringLiteral("photos"), 2);
        QVERIFY(img);
        QCOMPARE(img->text, QStringLiteral("IMG_0001.JPG -- (3 bytes)"));
        // The node carries both forms: the folded one for sorting and comparing, the listed one
        // for display.
        QCOMPARE(img->extension, QStringLiteral("jpg"));
        QCOMPARE(img->listedExtension, QStringLiteral("JPG"));
        // A path names the file by its real name first.
        const auto found =
            findEntryByPath(db, QStringLiteral("photos"), QStringLiteral("IMG_0001.JPG"));
        // The value -1 stands for no entry, so a failed lookup shows up as a wrong key instead of
        // a dereferenced empty optional.
        QCOMPARE(found ? found->indexKey : -1, std::int64_t(2));
    }

    void nodeImage_data() {
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("hasChildren");
        QTest::addColumn<bool>("isRoot");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("root") << true << true << true << "parent"
                              << "open";
        QTest::newRow("folder with sub-folders") << true << true << false << "parent"
                                                 << "open";
        QTest::newRow("folder of files") << true << false << false << "closed"
                                         << "open";
        QTest::newRow("file") << false << false << false << "leaf"
                              << "";
        // What has children but is no folder is an archive. It has an image of its own, but none
        // for the expanded state.
        QTest::newRow("archive with members") << false << true << false << "archive"
                                              << "";
    }
    void nodeImage() {
        QFETCH(bool, isDir);
        QFETCH(bool, hasChildren);
        QFETCH(bool, isRoot);
        QFETCH(QString, image);
        QFETCH(QString, expanded);
        QCOMPARE(contentsNodeImage(isDir, hasChildren, isRoot), image);
        // The expanded image does not depend on children: a folder or the root has it, everything
        // else has an empty string.
        QCOMPARE(contentsNodeExpandedImage(isDir || isRoot), expanded);
    }

    void nodeKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("indexKey");  // -1: not a key
        // A key is the letter m and then nothing but decimal digits.
        QTest::newRow("m17") << "m17" << qint64(17);
        QTest::newRow("m1") << "m1" << qint64(1);
        // Three thousand million does not fit into 32 bits, so the number has to be read as a
        // 64-bit one.
        QTest::newRow("big") << "m3000000000" << qint64(3000000000LL);
        QTest::newRow("letter alone") << "m" << qint64(-1);
        QTest::newRow("sign") << "m-1" << qint64(-1);
        QTest::newRow("blank") << "m 1" << qint64(-1);
        QTest::newRow("trailing letter") << "m1a" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void nodeKey() {
        QFETCH(QString, key);
        QFETCH(qint64, indexKey);
        const auto k = indexKeyFromNodeKey(key);
        QCOMPARE(k.value_or(-1), indexKey);
        // An accepted key must come out unchanged when it is built again from its number.
        if (k)
            QCOMPARE(contentsNodeKey(*k), key);
    }

    void entryByPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("indexKey");  // -1: none
        // Both an empty path and a lone separator mean the root.
        QTest::newRow("root, empty") << "" << qint64(1);
        QTest::newRow("root, backslash") << "\\" << qint64(1);
        QTest::newRow("folder") << "Alpha" << qint64(7);
        // Mid.doc is the fifth entry of the set that starts at 9, hence 13. The file of the same
        // name in the root has key 6, so the folder part must be followed.
        QTest::newRow("file in folder, backslashes") << "\\Alpha\\Mid.doc" << qint64(13);
        // Either slash separates the parts, and one at the start or the end adds no part.
        QTest::newRow("file in folder, slashes") << "/Alpha/zeta.txt/" << qint64(9);
        QTest::newRow("file without extension") << "Alpha/apple" << qint64(11);
        QTest::newRow("other case") << "alpha/mid.DOC" << qint64(13);
        // The name column of key 8 is beta too, with txt as its extension. The bare name must find
        // the folder, key 5, and the file needs its extension.
        QTest::newRow("folder and file of one name") << "beta" << qint64(5);
        QTest::newRow("file beta.txt") << "beta.txt" << qint64(8);
        QTest::newRow("missing") << "Alpha/nothing" << qint64(-1);
        // The first part does match a file, key 2, but nothing lies below it, so the whole path
        // fails instead of stopping at the file.
        QTest::newRow("below a file") << "zeta.txt/x" << qint64(-1);
    }
    void entryByPath() {
        QFETCH(QString, path);
        QFETCH(qint64, indexKey);
        Database db = Database::open(m_path);
        const auto e = findEntryByPath(db, QStringLiteral("work disk"), path);
        QCOMPARE(e ? e->indexKey : qint64(-1), indexKey);
    }

    void entryAndVolumeName() {
        Database db = Database::open(m_path);
        // An entry two levels down is loaded by its key alone, without its folder being read
        // first.
        const auto e = loadEntry(db, QStringLiteral("work disk"), 13);
        QVERIFY(e);
        QCOMPARE(e->text, QStringLiteral("Mid.doc -- (200 bytes)"));
        QCOMPARE(e->key, QStringLiteral("m13"));
        QVERIFY(!loadEntry(db, QStringLiteral("work disk"), 99));
        // The volume is found although the case of the given name differs from the stored table
        // name, and the result is the shown name of the index row.
        QCOMPARE(loadShownVolumeName(db, QStringLiteral("WORK disk")).value_or(QString()),
                 QStringLiteral("WORK DISK"));
        // The table exists but has no index row, and thus no name to show.
        QVERIFY(!loadShownVolumeName(db, QStringLiteral("empty root")));
    }
};

QTEST_GUILESS_MAIN(TestContentsTree)
#include "test_contents_tree.moc"
