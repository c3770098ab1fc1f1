/*
 * Checks which files findDuplicates groups together, in what order the groups come, and how a size
 * limit, the choice of tables and file dates change the result. Each test writes short row lists
 * into a catalog file in a shared temporary folder, opens that file anew, runs the search and
 * compares the groups as short text. The same numbering ties the steps together: the volume at
 * position n becomes table vn, and the letters in the expected text follow the order of the tables
 * handed to the search.
 */
#include "tests/support/CatalogFixture.h"

#include "duplicates/Duplicates.h"
#include "store/CatalogSchema.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// A row of a small volume: a folder when ext is "/", a file otherwise; a null
// ext is a file without extension.
struct Row {
    // Starts at 2 in each volume, since entries() gives key 1 to the root folder. The expected
    // texts quote these keys.
    std::int64_t key;
    QByteArray name;
    QByteArray ext;
    // Bytes; 0 stands for an empty file and -1 for an unknown size.
    std::int64_t size;
    // The key of the folder holding the row; left out, the row lies directly in the root.
    std::int64_t parent = 1;
};

// Puts the root in front and keeps the rows in the order given. No date is set on any entry, so
// the date tests can start from undated files and add dates by SQL.
std::vector<Entry> entries(const std::vector<Row>& rows) {
    Entry root;
    root.key = 1;
    root.name = "c:\\";
    root.isDir = true;
    std::vector<Entry> out{root};
    for (const Row& r : rows) {
        Entry e;
        e.key = r.key;
        e.name = r.name;
        e.size = r.size;
        e.parent = r.parent;
        e.isDir = r.ext == "/";
        // An empty but non-null ext is still assigned, while a null one leaves the field
        // untouched. The rows that compare "no extension" with "empty extension" rest on this
        // difference.
        if (!e.isDir && !r.ext.isNull())
            e.extension = r.ext;
        out.push_back(e);
    }
    return out;
}

// The volume gets both its table and its row in the index; the index row carries the table's name
// in upper case as the volume name, such as V0 for v0.
void addVolumeWithIndex(Database& db, const QString& table, const std::vector<Row>& rows) {
    addVolume(db, table, entries(rows));
    IndexRow ix;
    ix.tableName = table;
    ix.name = table.toUpper();
    addIndexRow(db, ix);
}

// Groups as text: "size:a2,b3" for volume a key 2 and volume b key 3, in
// the order found; volumes are named by their position as a, b, c.
QStringList describe(const DuplicateResult& r) {
    QStringList out;
    for (const DuplicateGroup& g : r.groups) {
        QStringList members;
        for (const DuplicateEntry& e : g.entries)
            members << QChar(char16_t(u'a' + e.volume)) + QString::number(e.indexKey);
        // The number in front is the size of one copy, not the waste of the group: three copies of
        // 300 bytes read "300:a3,a5,a6", though they waste 600.
        out << QString::number(g.size) + QLatin1Char(':') + members.join(QLatin1Char(','));
    }
    return out;
}

}  // namespace

// QTest carries the columns through QMetaType, so the row vectors are declared to it. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Row>)

class TestDuplicates : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path and not the database, whose object ends with this function; the caller
    // opens the file itself.
    QString catalog(const std::vector<std::vector<Row>>& volumes) {
        // Function name and data tag together give each test and each data row its own file. A
        // second call within the same row would arrive at the same path.
        const QString path = m_dir.filePath(QStringLiteral("%1-%2.mdb")
                                                .arg(QLatin1String(QTest::currentTestFunction()),
                                                     QLatin1String(QTest::currentDataTag())));
        Database db = newCatalog(path);
        for (std::size_t v = 0; v < volumes.size(); ++v)
            addVolumeWithIndex(db, QStringLiteral("v%1").arg(v), volumes[v]);
        return path;
    }
    // Must build the same names as catalog(). It names the first n volumes, so n should not exceed
    // the number of volumes written.
    static std::vector<QString> tables(int n) {
        std::vector<QString> t;
        for (int v = 0; v < n; ++v)
            t.push_back(QStringLiteral("v%1").arg(v));
        return t;
    }

private Q_SLOTS:
    // When this check fails, QTest runs none of the test functions, so catalog() can rely on the
    // folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // What counts as the same file, between two volumes and within one.
    void sameNameExtensionAndSize_data() {
        QTest::addColumn<std::vector<Row>>("first");
        QTest::addColumn<std::vector<Row>>("second");
        QTest::addColumn<QStringList>("groups");
        // The copy in b lies in a folder and the one in a does not, so the place of a file has no
        // say. Key 3 in a has the right size but another name and stays out.
        QTest::newRow("across two volumes")
            << std::vector<Row>{{2, "photo", "jpg", 5000}, {3, "other", "jpg", 5000}}
            << std::vector<Row>{{2, "sub", "/", 0}, {3, "photo", "jpg", 5000, 2}}
            << QStringList{"5000:a2,b3"};
        // One byte of difference is enough to part them.
        QTest::newRow("equal names of different sizes")
            << std::vector<Row>{{2, "photo", "jpg", 5000}}
            << std::vector<Row>{{2, "photo", "jpg", 5001}} << QStringList{};
        // Null meets empty in both directions, b one way round and c the other, and neither pair
        // may match.
        QTest::newRow("other extension, or none, or an empty one")
            << std::vector<Row>{{2, "a", "jpg", 10}, {3, "b", QByteArray(), 10}, {4, "c", "", 10}}
            << std::vector<Row>{{2, "a", "png", 10}, {3, "b", "", 10}, {4, "c", QByteArray(), 10}}
            << QStringList{};
        // The two bytes are UTF-8 for a capital and a small a-umlaut. They differ only in case,
        // yet must not match, while ReadMe.TXT and README.txt do.
        QTest::newRow("ASCII letters in any case, other letters exactly")
            << std::vector<Row>{{2, "ReadMe", "TXT", 7}, {3, "\xc3\x84rger", "txt", 9}}
            << std::vector<Row>{{2, "README", "txt", 7}, {3, "\xc3\xa4rger", "txt", 9}}
            << QStringList{"7:a2,b2"};
        // The file docs in a has the name and size of the folders, so a search that took folders
        // in would find a group here.
        QTest::newRow("folders are not files")
            << std::vector<Row>{{2, "docs", "/", 4096}, {3, "docs", QByteArray(), 4096}}
            << std::vector<Row>{{2, "docs", "/", 4096}} << QStringList{};
        // The second volume holds only its root. Members come by key: going by folder would put
        // a6, which lies in x, before a5, which lies in y.
        QTest::newRow("within one volume, three copies")
            << std::vector<Row>{{2, "x", "/", 0},
                                {3, "song", "mp3", 300},
                                {4, "y", "/", 0},
                                {5, "song", "mp3", 300, 4},
                                {6, "song", "mp3", 300, 2}}
            << std::vector<Row>{} << QStringList{"300:a3,a5,a6"};
        // Each kind has a partner of equal name and size in the other volume, so only the leaving
        // out keeps the result empty.
        QTest::newRow("empty files, unknown sizes and the marker file are left out")
            << std::vector<Row>{{2, "empty", "txt", 0},
                                {3, "odd", "bin", -1},
                                {4, "Kadrix", "cat", 11},
                                {5, "x", "/", 0},
                                {6, "Kadrix", "cat", 11, 5}}
            << std::vector<Row>{{2, "empty", "txt", 0},
                                {3, "odd", "bin", -1},
                                {4, "KADRIX", "CAT", 11}}
            << QStringList{};
        // Name and extension count separately: joined by a blank, both "a.b c" with "d" and "a.b"
        // with "c d" would read "a.b c d", and b4 would wrongly join a2. The lone byte e9 must
        // come through unchanged for a3 and b3 to meet.
        QTest::newRow("names with a dot, a byte that is not UTF-8, blanks")
            << std::vector<Row>{{2, "a.b c", "d", 1}, {3, "caf\xe9", "z", 2}}
            << std::vector<Row>{{2, "a.b c", "d", 1}, {3, "caf\xe9", "z", 2}, {4, "a.b", "c d", 1}}
            << QStringList{"2:a3,b3", "1:a2,b2"};
    }
    void sameNameExtensionAndSize() {
        QFETCH(std::vector<Row>, first);
        QFETCH(std::vector<Row>, second);
        QFETCH(QStringList, groups);
        Database db = Database::open(catalog({first, second}));
        const DuplicateResult r = findDuplicates(db, {tables(2), 0});
        QCOMPARE(r.status, DuplicateResult::Status::Done);
        QCOMPARE(describe(r), groups);
    }

    // Largest waste first: size x (copies - 1), then the larger size.
    void largestWasteFirst() {
        Database db = Database::open(catalog({
            {{2, "small", "a", 100},
             {3, "big", "b", 1000},
             {4, "many", "c", 400},
             {5, "tie", "d", 200}},
            {{2, "small", "a", 100},
             {3, "big", "b", 1000},
             {4, "many", "c", 400},
             {5, "tie", "d", 200},
             {6, "tie2", "d", 400}},
            {{2, "many", "c", 400},
             {3, "many", "c", 400},
             {4, "tie", "d", 200},
             {5, "tie2", "d", 400}},
        }));
        const DuplicateResult r = findDuplicates(db, {tables(3), 0});
        // many: 400 x 3 = 1200; big: 1000; tie2: 400 x 1 = 400; tie: 200 x 2 = 400; small: 100.
        QCOMPARE(describe(r), (QStringList{"400:a4,b4,c2,c3", "1000:a3,b3", "400:b6,c5",
                                           "200:a5,b5,c4", "100:a2,b2"}));
        QCOMPARE(r.groups.front().waste(), std::int64_t(1200));
        // 4 + 5 + 4 files; the three root folders are not counted.
        QCOMPARE(r.filesRead, std::int64_t(13));
    }

    // Ties in waste go to the larger size, then to the first entry's place.
    // The names and dates of a volume with few candidates among many rows
    // are looked up by key, of one with many read in one pass: both give
    // the same groups.
    void tiesAndBothWaysOfReading() {
        std::vector<Row> many;
        // Sixty fillers, sized 1002 to 1061, no two alike and none equal to 300 or 150. They leave
        // this volume with 3 candidates among 63 files.
        for (std::int64_t k = 2; k <= 61; ++k)
            many.push_back({k, "u" + QByteArray::number(k), "dat", 1000 + k});
        many.push_back({62, "alpha", "txt", 300});
        many.push_back({63, "beta", "txt", 150});
        many.push_back({64, "Gamma", "TXT", 300});
        // All four rows are candidates. Gamma stands before alpha here but after it in the first
        // volume, so the expected order shows that a62 and a64 decide the tie, not b3 and b4.
        const std::vector<Row> few{{2, "beta", "txt", 150},
                                   {3, "gamma", "txt", 300},
                                   {4, "ALPHA", "txt", 300},
                                   {5, "beta", "txt", 150}};
        Database db = Database::open(catalog({many, few}));
        const DuplicateResult r = findDuplicates(db, {tables(2), 0});
        QCOMPARE(r.status, DuplicateResult::Status::Done);
        // Each wastes 300 bytes.
        QCOMPARE(describe(r), (QStringList{"300:a62,b4", "300:a64,b3", "150:a63,b2,b5"}));
        // 63 + 4: files without any partner are counted as well.
        QCOMPARE(r.filesRead, std::int64_t(67));
    }

    void sizeLimit_data() {
        QTest::addColumn<double>("minBytes");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("none") << 0.0 << QStringList{"2048000:a3,b3", "1024000:a2,b2", "5:a4,b4"};
        // The limit is inclusive: files of exactly 1024000 bytes stay, and one byte more in the
        // next row drops them.
        QTest::newRow("1 mb") << 1024000.0 << QStringList{"2048000:a3,b3", "1024000:a2,b2"};
        QTest::newRow("just above 1 mb") << 1024001.0 << QStringList{"2048000:a3,b3"};
        QTest::newRow("above all") << 3e6 << QStringList{};
    }
    void sizeLimit() {
        QFETCH(double, minBytes);
        QFETCH(QStringList, groups);
        const std::vector<Row> rows{
            {2, "one", "mb", 1024000}, {3, "two", "mb", 2048000}, {4, "tiny", "t", 5}};
        Database db = Database::open(catalog({rows, rows}));
        QCOMPARE(describe(findDuplicates(db, {tables(2), minBytes})), groups);
    }

    // Only the tables given are read: a group in the others is not seen.
    void onlyTheTablesGiven() {
        const std::vector<Row> rows{{2, "same", "txt", 50}};
        Database db = Database::open(catalog({rows, {{2, "other", "txt", 50}}, rows}));
        // v1 has a file of the same size but another name; the true partner lies in v2, which is
        // not asked for.
        QCOMPARE(describe(findDuplicates(db, {{QStringLiteral("v0"), QStringLiteral("v1")}, 0})),
                 QStringList{});
        // The letter b now means v2, because volumes are numbered by their place in the list
        // passed in.
        QCOMPARE(describe(findDuplicates(db, {{QStringLiteral("v0"), QStringLiteral("v2")}, 0})),
                 QStringList{"50:a2,b2"});
        // A table that is missing, or one of our own, holds no volume's files.
        const DuplicateResult r =
            findDuplicates(db, {{QStringLiteral("v0"), QStringLiteral("gone"),
                                 QStringLiteral("Index"), QStringLiteral("v2")},
                                0});
        QCOMPARE(r.status, DuplicateResult::Status::Done);
        // The two tables without files still take up places b and c, so v2 is reported as d.
        // Closing the gaps would point callers at the wrong volume.
        QCOMPARE(describe(r), QStringList{"50:a2,d2"});
    }

    // With a MTIME column, files whose dates differ are different files; a
    // file without a date meets any, but never joins two different dates.
    void datesWhereBothHaveOne_data() {
        QTest::addColumn<QVariantList>("dates");  // one per volume; null: none
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QVariant>("groupDate");
        const QVariant none;
        // Only one date occurs, so the undated third file can join, and the group takes that date.
        QTest::newRow("same date")
            << QVariantList{100, 100, none} << QStringList{"9:a2,b2,c2"} << QVariant(100);
        QTest::newRow("different dates") << QVariantList{100, 200} << QStringList{} << none;
        QTest::newRow("one undated")
            << QVariantList{100, none} << QStringList{"9:a2,b2"} << QVariant(100);
        // The undated files could go with 100 or with 200, and joining both would bring two
        // different dates together. They therefore form a group of their own without a date, and
        // a2 and b2 are left alone.
        QTest::newRow("two dates and two undated")
            << QVariantList{100, 200, none, none} << QStringList{"9:c2,d2"} << none;
        QTest::newRow("no dates at all")
            << QVariantList{none, none} << QStringList{"9:a2,b2"} << none;
    }
    void datesWhereBothHaveOne() {
        QFETCH(QVariantList, dates);
        QFETCH(QStringList, groups);
        QFETCH(QVariant, groupDate);
        const std::vector<Row> rows{{2, "same", "txt", 9}};
        std::vector<std::vector<Row>> volumes(std::size_t(dates.size()), rows);
        Database db = Database::open(catalog(volumes));
        // Makes sure that fresh volume tables have the column, without which the cases below would
        // not test dates at all.
        QVERIFY(hasDateColumn(db, QStringLiteral("v0")));
        for (int v = 0; v < dates.size(); ++v) {
            // A table name cannot be bound as a parameter, so it is quoted into the statement,
            // while the date is bound.
            const QString t = quoteIdentifier(QStringLiteral("v%1").arg(v));
            if (!dates[v].isNull())
                db.execute(QStringLiteral("UPDATE %1 SET MTIME = ?").arg(t),
                           {std::int64_t(dates[v].toLongLong())});
        }
        const DuplicateResult r = findDuplicates(db, {tables(int(dates.size())), 0});
        QCOMPARE(describe(r), groups);
        // The case with different dates expects no group, and front() on an empty vector is
        // undefined.
        if (!r.groups.empty()) {
            QCOMPARE(r.groups.front().mtime.has_value(), !groupDate.isNull());
            // QCOMPARE leaves the function when it fails, so the optional is read only once the
            // line above has shown that it holds a value.
            if (!groupDate.isNull())
                QCOMPARE(*r.groups.front().mtime, std::int64_t(groupDate.toLongLong()));
        }
    }

    // A table without the column among tables with it: its files are undated.
    void tablesWithAndWithoutDates() {
        const std::vector<Row> rows{{2, "same", "txt", 9}};
        Database db = Database::open(catalog({rows, rows, rows}));
        // v2 as a catalog made before the dates has it.
        db.execute(QStringLiteral("ALTER TABLE v2 DROP COLUMN MTIME"));
        QVERIFY(!hasDateColumn(db, QStringLiteral("v2")));
        db.execute(QStringLiteral("UPDATE v0 SET MTIME = 1"));
        db.execute(QStringLiteral("UPDATE v1 SET MTIME = 2"));
        // c2 is undated and could meet either date, but with 1 and 2 both present it joins neither
        // and has no undated partner.
        QCOMPARE(describe(findDuplicates(db, {tables(3), 0})), QStringList{});
        db.execute(QStringLiteral("UPDATE v1 SET MTIME = 1"));
        // With a single date left, the same undated file joins, and all three volumes form one
        // group.
        QCOMPARE(describe(findDuplicates(db, {tables(3), 0})), QStringList{"9:a2,b2,c2"});
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDuplicates)
#include "test_duplicates.moc"
