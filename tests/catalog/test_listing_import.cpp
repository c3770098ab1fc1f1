/*
 * Runs ImportListing() on listings written to a temporary directory and checks what ends up in the
 * SQLite catalog, in the result and in the progress calls. A test makes a Fixture, passes listing
 * bytes to its import(), and reads the tables back over a new connection. The tests of carried
 * descriptions import twice into the same table and call describe() in between, because it is the
 * second import that replaces the rows. The tests of failed and aborted imports compare a dump of
 * the catalog taken before with one taken after.
 */
#include "CatalogTestSupport.h"
#include "catalog/ListingImport.h"
#include "shell/TextHelpers.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kadrix;
using namespace kadrix::test;

// Lets RunStatus be the type of a data column, which the abort test uses for its expected status.
Q_DECLARE_METATYPE(kadrix::RunStatus)

namespace {

// One row as text: INDEXKEY|PARENT|INDENTLEVEL|ISDIR|HASCHILDREN|NAME|EXTENSION|FILESIZE
QStringList rowsOf(const QString& dbPath, const QString& table) {
    Database db = Database::open(dbPath);
    QStringList out;
    // A table name cannot be bound as an SQL parameter, so it goes into the text through
    // quoteIdentifier(). Without that, names such as a"b would break the statement.
    Statement s =
        db.query(QStringLiteral("SELECT INDEXKEY, PARENT, INDENTLEVEL, ISDIR, HASCHILDREN, "
                                "NAME, EXTENSION, FILESIZE FROM %1 ORDER BY INDEXKEY")
                     .arg(quoteIdentifier(table)));
    // The statement already stands on its first row after query(), so atEnd() is tested before the
    // first next() and an empty table gives an empty list.
    for (; !s.atEnd(); s.next()) {
        auto text = [&](int i) {
            // Null becomes "-" and an empty string stays empty, which keeps a name without a dot
            // (README) apart from one that ends in a dot (trailing.).
            return s.isNull(i) ? QStringLiteral("-") : QString::fromUtf8(s.toBytes(i));
        };
        out << QStringList{text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)}
                   .join(QLatin1Char('|'));
    }
    return out;
}

QString pathOf(const QString& dbPath, const QString& table, int key) {
    Database db = Database::open(dbPath);
    Statement s = db.query(
        QStringLiteral("SELECT PATH FROM %1 WHERE INDEXKEY = ?").arg(quoteIdentifier(table)),
        {std::int64_t(key)});
    // A missing row gives a null string, which equals none of the non-empty texts the tests
    // expect, so the comparison fails instead of reading past the end.
    return s.atEnd() ? QString() : s.toString(0);
}

// The descriptions of table vol by INDEXKEY, "-" for null.
QStringList descriptionsOf(const QString& dbPath) {
    Database db = Database::open(dbPath);
    QStringList got;
    for (Statement s = db.query(QStringLiteral("SELECT DESCRIPTION FROM vol ORDER BY INDEXKEY"));
         !s.atEnd(); s.next()) {
        got << (s.isNull(0) ? QStringLiteral("-") : s.toString(0));
    }
    return got;
}

// The descriptions waiting in Description Temp, sorted.
QStringList descriptionsInTemp(const QString& dbPath) {
    Database db = Database::open(dbPath);
    QStringList temp;
    for (Statement s = db.query(
             QStringLiteral("SELECT description FROM \"Description Temp\" ORDER BY description"));
         !s.atEnd(); s.next()) {
        temp << s.toString(0);
    }
    return temp;
}

// Owns a temporary directory with a fresh catalog in it, so tests share no state. The directory is
// removed with the Fixture; a Database declared after it in a test is closed first, since locals
// are destroyed in reverse order.
class Fixture {
public:
    Fixture() {
        db = dir.filePath(QStringLiteral("Kadrix.mdb"));
        listing = dir.filePath(QStringLiteral("kadrix.tmp"));
        newCatalog(db);
    }
    // Writes the listing anew on each call, because a completed import deletes it. Calling it
    // again with the same table replaces that table's rows.
    ImportResult import(const QByteArray& content, const QString& table = QStringLiteral("vol"),
                        bool carry = false, Progress* progress = nullptr) {
        // QVERIFY returns from the function it stands in without a value, so it cannot be used
        // here; qFatal ends the run instead.
        if (!writeFile(listing, content))
            qFatal("cannot write listing");
        ImportRequest r;
        r.databasePath = db;
        r.listingPath = listing;
        r.tableName = table;
        r.volumeType = 2;
        r.carry = carry;
        r.follow = follow;
        NullProgress none;
        return ImportListing(r, progress ? *progress : none);
    }
    // Sets a description directly in the table. The key is the INDEXKEY: 1 is the root and the
    // entry lines count on from 2 in listing order. The connection closes on return, before the
    // next import opens the file.
    void describe(const QString& table, int key, const QString& text) {
        Database d = Database::open(db);
        d.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = ? WHERE INDEXKEY = ?")
                      .arg(quoteIdentifier(table)),
                  {text, std::int64_t(key)});
    }
    QTemporaryDir dir;
    QString db;
    QString listing;
    // A field and not a parameter of import(), so a test can change it between two imports.
    bool follow = true;
};

}  // namespace

class TestListingImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_data();
    void rows();
    void pathText();
    void sizeFieldReadsItsLeadingNumber_data();
    void sizeFieldReadsItsLeadingNumber();
    void indexRow();
    void listingDeletedWhenComplete();
    void listingAloneCarriesNoDates();
    void progressEverySixthLine();
    void descriptions_data();
    void descriptions();
    void firstCatalogueWithCarry();
    void descriptionsOfEqualPaths();
    void descriptionsFollowMovedFiles_data();
    void descriptionsFollowMovedFiles();
    void abortTakesEffectAtNextFileLine_data();
    void abortTakesEffectAtNextFileLine();
    void malformedListing_data();
    void malformedListing();
    void hostileTableNames_data();
    void hostileTableNames();
    void listingNotARegularFile_data();
    void listingNotARegularFile();
};

// Keys follow the order of the lines, with the root as 1 and its PARENT as 0. A folder's
// INDENTLEVEL is one more than that of the folder it lies in, while a file has the level of its
// folder. HASCHILDREN is 1 for the root and for folders that hold another folder; files inside do
// not count, and otherwise it stays null.
void TestListingImport::rows_data() {
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QStringList>("expected");
    // key|parent|indent|isdir|haschildren|name|extension|size
    QTest::newRow("root alone") << QByteArray("c:\\:0") << QList<QByteArray>{}
                                << QStringList{"1|0|1|1|1|c:\\|-|0"};
    // A (key 2) holds B, so it has HASCHILDREN 1 and level 2. B is at level 3 and holds only the
    // file g, so its flag stays null. The last line, h, returns to the root: parent 1, level 1.
    QTest::newRow("folders, files and levels")
        << QByteArray("c:\\:123")
        << QList<QByteArray>{"c:\\A\\:10",    "c:\\A\\f.txt:10", "c:\\A\\B\\:0",
                             "c:\\A\\B\\g:0", "c:\\C\\:0",       "c:\\h:113"}
        << QStringList{"1|0|1|1|1|c:\\|-|123", "2|1|2|1|1|A|-|10", "3|2|2|0|-|f|txt|10",
                       "4|2|3|1|-|B|-|0",      "5|4|3|0|-|g|-|0",  "6|1|2|1|-|C|-|0",
                       "7|1|1|0|-|h|-|113"};
    // The root has HASCHILDREN 1 even when it holds no folder.
    QTest::newRow("root with files only")
        << QByteArray("e:\\:3") << QList<QByteArray>{"e:\\a:1", "e:\\b:2"}
        << QStringList{"1|0|1|1|1|e:\\|-|3", "2|1|1|0|-|a|-|1", "3|1|1|0|-|b|-|2"};
    // The name is split at its last dot and the extension is put in lower case, beyond ASCII too
    // (ÄÖ gives äö). No dot gives a null extension, a final dot an empty one, and a leading dot
    // alone an empty name.
    QTest::newRow("extensions") << QByteArray("c:\\:0")
                                << QList<QByteArray>{"c:\\archive.tar.GZ:5", "c:\\README:6",
                                                     "c:\\.bashrc:7", "c:\\trailing.:8",
                                                     "c:\\Ünïcode.ÄÖ:9"}
                                << QStringList{
                                       "1|0|1|1|1|c:\\|-|0",    "2|1|1|0|-|archive.tar|gz|5",
                                       "3|1|1|0|-|README|-|6",  "4|1|1|0|-||bashrc|7",
                                       "5|1|1|0|-|trailing||8", "6|1|1|0|-|Ünïcode|äö|9"};
    QTest::newRow("folder with only an empty sub-folder in the root")
        << QByteArray("c:\\:0")
        << QList<QByteArray>{"c:\\A\\:0", "c:\\A\\B\\:0", "c:\\D\\:0", "c:\\D\\x:0"}
        << QStringList{"1|0|1|1|1|c:\\|-|0", "2|1|2|1|1|A|-|0", "3|2|3|1|-|B|-|0",
                       "4|1|2|1|-|D|-|0", "5|4|2|0|-|x|-|0"};
    // After c:\A\B\C\f the line c:\A\g goes up two folders at once, so its parent must be found
    // again as key 2 and its level drops from 4 to 2.
    QTest::newRow("back up several levels")
        << QByteArray("c:\\:0")
        << QList<QByteArray>{"c:\\A\\:0",  "c:\\A\\B\\:0", "c:\\A\\B\\C\\:0", "c:\\A\\B\\C\\f:0",
                             "c:\\A\\g:0", "c:\\E\\:0",    "c:\\E\\h:0"}
        << QStringList{"1|0|1|1|1|c:\\|-|0", "2|1|2|1|1|A|-|0", "3|2|3|1|1|B|-|0",
                       "4|3|4|1|-|C|-|0",    "5|4|4|0|-|f|-|0", "6|2|2|0|-|g|-|0",
                       "7|1|2|1|-|E|-|0",    "8|7|2|0|-|h|-|0"};
    // The path must be split at its backslashes before the names are unescaped, or the %5C in the
    // folder name would count as a further level. Unescaping runs once only: c%25d becomes c%d and
    // is not decoded again.
    QTest::newRow("escaped names come back whole")
        << QByteArray("c:\\:0")
        << QList<QByteArray>{"c:\\a%3Ab%5Cc%25d\\:0", "c:\\a%3Ab%5Cc%25d\\x%0D%0Ay.t%3At:4"}
        << QStringList{"1|0|1|1|1|c:\\|-|0", "2|1|2|1|-|a:b\\c%d|-|0", "3|2|2|0|-|x\r\ny|t:t|4"};
    // 5368709120 is 5 * 2^30, more than 32 bits hold, and the zeros that pad a folder's size do
    // not change its value.
    QTest::newRow("sizes beyond 32 bits")
        << QByteArray("c:\\:00000000005368709120")
        << QList<QByteArray>{"c:\\big\\:00000000005368709120", "c:\\big\\sparse.img:5368709120"}
        << QStringList{"1|0|1|1|1|c:\\|-|5368709120", "2|1|2|1|-|big|-|5368709120",
                       "3|2|2|0|-|sparse|img|5368709120"};
    QTest::newRow("a stray % stays")
        << QByteArray("c:\\:0") << QList<QByteArray>{"c:\\100%:1", "c:\\%zz%4:2"}
        << QStringList{"1|0|1|1|1|c:\\|-|0", "2|1|1|0|-|100%|-|1", "3|1|1|0|-|%zz%4|-|2"};
    // What the walker could not read is stored unknown (-1), never the
    // bytes that happened to be counted; other further fields are ignored.
    QTest::newRow("sizes marked unknown")
        << QByteArray("c:\\:00000000000000000003:?")
        << QList<QByteArray>{"c:\\A\\:000000000000000000:?", "c:\\A\\f:0:?", "c:\\b:3", "c:\\c:4:x"}
        << QStringList{"1|0|1|1|1|c:\\|-|-1", "2|1|2|1|-|A|-|-1", "3|2|2|0|-|f|-|-1",
                       "4|1|1|0|-|b|-|3", "5|1|1|0|-|c|-|4"};
}

void TestListingImport::rows() {
    QFETCH(QByteArray, root);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QStringList, expected);
    Fixture f;
    const ImportResult r = f.import(listingOf(lines, root));
    QCOMPARE(r.status, RunStatus::Completed);
    QCOMPARE(rowsOf(f.db, QStringLiteral("vol")), expected);
}

// PATH leaves out the drive, doubles each backslash and ends in the size in brackets; the root's
// is just the two backslashes, without a size.
void TestListingImport::pathText() {
    Fixture f;
    QVERIFY(f.import(listingOf({"c:\\DOS\\:1234", "c:\\DOS\\X.COM:1234", "c:\\h:5"})).status ==
            RunStatus::Completed);
    // The expected size texts are made with the default locale, so the test does not depend on the
    // number format of the machine it runs on.
    const QLocale locale;
    QCOMPARE(pathOf(f.db, "vol", 1), QStringLiteral("\\\\"));
    QCOMPARE(pathOf(f.db, "vol", 2),
             QStringLiteral("\\\\DOS\\\\ . . . (") + FormatSize(1234, locale) + QLatin1Char(')'));
    QCOMPARE(pathOf(f.db, "vol", 3), QStringLiteral("\\\\DOS\\\\X.COM . . . (") +
                                         FormatSize(1234, locale) + QLatin1Char(')'));
    QCOMPARE(pathOf(f.db, "vol", 4),
             QStringLiteral("\\\\h . . . (") + FormatSize(5, locale) + QLatin1Char(')'));

    // The marker wins over the number before it: the text says unknown, not the formatted 0.
    Fixture unknown;
    QVERIFY(unknown.import(listingOf({"c:\\f:0:?"})).status == RunStatus::Completed);
    QCOMPARE(pathOf(unknown.db, "vol", 2), QStringLiteral("\\\\f . . . (unknown)"));
}

// The size is the number the field begins with, blanks before it skipped;
// a field without one, empty or text, reads as 0 and the import goes on.
void TestListingImport::sizeFieldReadsItsLeadingNumber_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << QByteArray("") << qint64(0);
    QTest::newRow("text") << QByteArray("abc") << qint64(0);
    QTest::newRow("number") << QByteArray("12") << qint64(12);
    QTest::newRow("blanks around") << QByteArray(" 7 ") << qint64(7);
    QTest::newRow("text after the number") << QByteArray("12x") << qint64(12);
    // The line becomes c:\f.txt::? with nothing between the two colons. An empty field alone would
    // read as 0, but the marker makes it -1.
    QTest::newRow("unknown marker after an empty field") << QByteArray(":?") << qint64(-1);
}

void TestListingImport::sizeFieldReadsItsLeadingNumber() {
    QFETCH(QByteArray, field);
    QFETCH(qint64, size);
    Fixture f;
    // The same field goes on the root line and on the file line, so both must read it alike.
    const ImportResult r = f.import(listingOf({"c:\\f.txt:" + field}, "c:\\:" + field));
    QCOMPARE(r.status, RunStatus::Completed);
    const QString n = QString::number(size);
    QCOMPARE(rowsOf(f.db, QStringLiteral("vol")),
             (QStringList{"1|0|1|1|1|c:\\|-|" + n, "2|1|1|0|-|f|txt|" + n}));
    const QString sizeText = size < 0 ? QStringLiteral("unknown") : FormatSize(size, QLocale());
    QCOMPARE(pathOf(f.db, "vol", 2), "\\\\f.txt . . . (" + sizeText + ")");
}

void TestListingImport::indexRow() {
    Fixture f;
    // Spelled out here so that the test fixes each header value itself: name, date, size, free and
    // used, one to a line. The escaped line end in the name must come back as real characters in
    // the Index row.
    const QByteArray content =
        "My %0D%0ADisk\r\n11/01/96\r\n6000000000\r\n1000\r\n5999999000\r\n"
        "c:\\:10\r\nc:\\A\\:10\r\nc:\\A\\B\\:0\r\nc:\\A\\f:10\r\n";
    const ImportResult r = f.import(content);
    QCOMPARE(r.status, RunStatus::Completed);
    // The root counts as a folder: c:\, A and B make 3.
    QCOMPARE(r.folders, 3);
    QCOMPARE(r.files, 1);
    Database db = Database::open(f.db);
    Statement s = db.query(QStringLiteral("SELECT * FROM \"Index\""));
    QVERIFY(!s.atEnd());
    QCOMPARE(s.toString("tablename"), QStringLiteral("vol"));
    QCOMPARE(s.toString("name"), QStringLiteral("My \r\nDisk"));
    QCOMPARE(s.toString("date"), QStringLiteral("11/01/96"));
    QCOMPARE(s.toDouble("size"), 6000000000.0);
    QCOMPARE(s.toDouble("free"), 1000.0);
    QCOMPARE(s.toDouble("used"), 5999999000.0);
    QCOMPARE(s.toInt64("dirs"), 3);
    QCOMPARE(s.toInt64("files"), 1);
    QCOMPARE(s.toInt64("volumetype"), 2);
    QCOMPARE(s.toDouble("version"), 1.0004);
    // There must be exactly one Index row for the one imported table.
    QVERIFY(!s.next());
    // Both indexes exist over the finished rows.
    QVERIFY(
        !db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                  {keyIndexName("vol")})
             .atEnd());
    QVERIFY(
        !db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                  {parentIndexName("vol")})
             .atEnd());
}

void TestListingImport::listingDeletedWhenComplete() {
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\a:1"})).status, RunStatus::Completed);
    QVERIFY(!QFile::exists(f.listing));
    // The entry line has no separator colon, so the import fails, and then the listing must stay
    // on disk.
    QCOMPARE(f.import(listingOf({"c:\\a"})).status, RunStatus::Failed);
    QVERIFY(QFile::exists(f.listing));
}

void TestListingImport::listingAloneCarriesNoDates() {
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\A\\:1", "c:\\A\\f.txt:1"})).status, RunStatus::Completed);
    Database db = Database::open(f.db);
    // The date column exists even though a listing has no dates to put in it.
    QVERIFY(hasDateColumn(db, QStringLiteral("vol")));
    Statement counts = db.query(QStringLiteral("SELECT count(*), count(MTIME) FROM vol"));
    QCOMPARE(counts.toInt64(0), std::int64_t(3));
    // count(MTIME) skips nulls, so 0 of the 3 rows (root, A and f.txt) carry a date.
    QCOMPARE(counts.toInt64(1), std::int64_t(0));
}

void TestListingImport::progressEverySixthLine() {
    Fixture f;
    QList<QByteArray> lines;
    // Twenty lines leave two over after the last multiple of six, which shows that the bar is not
    // moved once more at the end.
    for (int i = 1; i <= 20; ++i)
        lines << "c:\\file" + QByteArray::number(i) + ":1";
    const QByteArray content = listingOf(lines);
    RecordingProgress p;
    QList<std::int64_t> valuesAtPump;
    p.onPump = [&](RecordingProgress& self) { valuesAtPump << self.values.size(); };
    QCOMPARE(f.import(content, "vol", false, &p).status, RunStatus::Completed);
    QCOMPARE(p.captions, QStringList{"Creating database..."});
    QCOMPARE(p.minimum, 0);
    // The maximum is the size in bytes, with two bytes per line end, while the values add only
    // one, so the bar stays short of its maximum.
    QCOMPARE(p.maximum, content.size());
    // The header counts its line lengths plus one per line end; then the
    // bar moves after the root row and after entry lines 6, 12 and 18.
    const std::int64_t header = QByteArray("Test").size() + 1 + 8 + 1 + 4 + 1 + 3 + 1 + 3 + 1;
    // Adds the first n entry lines to the header's 27. The lines file1 to file6 count 10 + 1 each,
    // so after(6) is 27 + 66 = 93. The root line's own length is not part of any value.
    auto after = [&](int n) {
        std::int64_t v = header;
        for (int i = 0; i < n; ++i)
            v += lines[i].size() + 1;
        return v;
    };
    QCOMPARE(p.values, (QList<std::int64_t>{header, after(6), after(12), after(18)}));
    QVERIFY(p.values.last() < content.size());
    // Events run once per phase and once per bar move.
    QCOMPARE(p.pumpCalls, 1 + 1 + 3);
}

void TestListingImport::descriptions_data() {
    QTest::addColumn<bool>("carry");
    QTest::addColumn<QList<QByteArray>>("second");
    QTest::addColumn<QStringList>("descriptions");  // by INDEXKEY of the new table, "-" for null
    QTest::addColumn<QStringList>("leftInTemp");
    const QList<QByteArray> same{"c:\\A\\:10", "c:\\A\\f.txt:10", "c:\\g:3"};
    QTest::newRow("unchanged entries keep theirs; the root's is lost")
        << true << same << QStringList{"-", "folder A", "file f", "file g"} << QStringList{"root"};
    // The sizes of A and f.txt go from 10 to 11, so neither finds its old description, though
    // names and folders are the same.
    QTest::newRow("a changed size loses it and it stays in Description Temp")
        << true << QList<QByteArray>{"c:\\A\\:11", "c:\\A\\f.txt:11", "c:\\g:3"}
        << QStringList{"-", "-", "-", "file g"} << QStringList{"file f", "folder A", "root"};
    QTest::newRow("matched without regard to ASCII case")
        << true << QList<QByteArray>{"c:\\a\\:10", "c:\\a\\F.TXT:10", "c:\\G:3"}
        << QStringList{"-", "folder A", "file f", "file g"} << QStringList{"root"};
    // Without carry the import leaves Description Temp alone, so the row put there beforehand
    // survives and the old table's descriptions are gone.
    QTest::newRow("not asked: all dropped")
        << false << same << QStringList{"-", "-", "-", "-"} << QStringList{"stale"};
}

void TestListingImport::descriptions() {
    QFETCH(bool, carry);
    QFETCH(QList<QByteArray>, second);
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, leftInTemp);
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\A\\:10", "c:\\A\\f.txt:10", "c:\\g:3"})).status,
             RunStatus::Completed);
    f.describe("vol", 1, "root");
    f.describe("vol", 2, "folder A");
    f.describe("vol", 3, "file f");
    f.describe("vol", 4, "file g");
    {
        Database db = Database::open(f.db);
        // A leftover row that tells the two modes apart: with carry it must be cleared before the
        // old descriptions are copied in, and without carry it must still be there.
        db.execute(QStringLiteral("INSERT INTO \"Description Temp\" VALUES ('x', 'stale')"));
    }
    QCOMPARE(f.import(listingOf(second), "vol", carry).status, RunStatus::Completed);
    QCOMPARE(descriptionsOf(f.db), descriptions);
    QCOMPARE(descriptionsInTemp(f.db), leftInTemp);
}

void TestListingImport::descriptionsOfEqualPaths() {
    // Two names that NOCASE holds equal: each lookup takes the first unused
    // row in rowid order; the rest stay with the rowids the copy gave them.
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\a:1", "c:\\A:1", "c:\\b:1"})).status, RunStatus::Completed);
    f.describe("vol", 2, "lower");
    f.describe("vol", 3, "upper");
    f.describe("vol", 4, "bee");
    // A at key 2 matches both a and A and takes "lower", the first copied. The size of b goes from
    // 1 to 2, so "bee" finds no match.
    QCOMPARE(f.import(listingOf({"c:\\A:1", "c:\\b:2"}), "vol", true).status, RunStatus::Completed);
    Database db = Database::open(f.db);
    QCOMPARE(db.query(QStringLiteral("SELECT DESCRIPTION FROM vol WHERE INDEXKEY = 2")).toString(0),
             QStringLiteral("lower"));
    QVERIFY(db.query(QStringLiteral("SELECT DESCRIPTION FROM vol WHERE INDEXKEY = 3")).isNull(0));
    QStringList temp;
    for (Statement s = db.query(
             QStringLiteral("SELECT rowid, description FROM \"Description Temp\" ORDER BY rowid"));
         !s.atEnd(); s.next()) {
        temp << s.toString(0) + QLatin1Char('=') + s.toString(1);
    }
    // The root had no description and was not copied, so the three texts had rowids 1 to 3. Using
    // the first must not renumber the other two.
    QCOMPARE(temp, (QStringList{"2=upper", "3=bee"}));
}

void TestListingImport::descriptionsFollowMovedFiles_data() {
    QTest::addColumn<QList<QByteArray>>("first");
    QTest::addColumn<QStringList>("described");  // "INDEXKEY=text" in the first table
    QTest::addColumn<QList<QByteArray>>("second");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QStringList>("descriptions");  // by INDEXKEY of the new table, "-" for null
    QTest::addColumn<QStringList>("leftInTemp");
    QTest::addColumn<int>("followed");
    // Keys in the first table: root 1, A 2, f.txt 3, B 4. In twoCopies the second f.txt has key 5.
    const QList<QByteArray> inA{"c:\\A\\:0", "c:\\A\\f.txt:10", "c:\\B\\:0"};
    const QList<QByteArray> twoCopies{"c:\\A\\:0", "c:\\A\\f.txt:10", "c:\\B\\:0",
                                      "c:\\B\\f.txt:10"};
    const QList<QByteArray> movedToB{"c:\\A\\:0", "c:\\B\\:0", "c:\\B\\f.txt:10"};
    QTest::newRow("a file moved to another folder takes it along")
        << inA << QStringList{"3=file f"} << movedToB << true
        << QStringList{"-", "-", "-", "file f"} << QStringList{} << 1;
    QTest::newRow("switched off: it stays in Description Temp")
        << inA << QStringList{"3=file f"} << movedToB << false << QStringList{"-", "-", "-", "-"}
        << QStringList{"file f"} << 0;
    // B\f.txt and C\f.txt are both new and fit equally well, so there is no telling which one is
    // the moved file.
    QTest::newRow("two candidates: it stays")
        << inA << QStringList{"3=file f"}
        << QList<QByteArray>{"c:\\B\\:0", "c:\\B\\f.txt:10", "c:\\C\\:0", "c:\\C\\f.txt:10"} << true
        << QStringList{"-", "-", "-", "-", "-"} << QStringList{"file f"} << 0;
    // B\f.txt gets "stays put" by its path and is then no longer free for the description of the
    // vanished A\f.txt.
    QTest::newRow("the one candidate has its own by its unchanged path")
        << twoCopies << QStringList{"3=moved one", "5=stays put"}
        << QList<QByteArray>{"c:\\B\\:0", "c:\\B\\f.txt:10"} << true
        << QStringList{"-", "-", "stays put"} << QStringList{"moved one"} << 0;
    QTest::newRow("a candidate without one of its own from before takes it")
        << twoCopies << QStringList{"3=moved one"}
        << QList<QByteArray>{"c:\\B\\:0", "c:\\B\\f.txt:10"} << true
        << QStringList{"-", "-", "moved one"} << QStringList{} << 1;
    // A\f.txt is still listed, only with size 12, so its old description may not go to B\f.txt,
    // although that one has the old name and size.
    QTest::newRow("a file changed in its place did not move")
        << twoCopies << QStringList{"3=old f"}
        << QList<QByteArray>{"c:\\A\\:0", "c:\\A\\f.txt:12", "c:\\B\\:0", "c:\\B\\f.txt:10"} << true
        << QStringList{"-", "-", "-", "-", "-"} << QStringList{"old f"} << 0;
    // Old descriptions must be unique too: "a" and "b" both fit C\f.txt, and choosing either would
    // be arbitrary.
    QTest::newRow("two moved files and one new place: neither follows")
        << twoCopies << QStringList{"3=a", "5=b"}
        << QList<QByteArray>{"c:\\C\\:0", "c:\\C\\f.txt:10"} << true << QStringList{"-", "-", "-"}
        << QStringList{"a", "b"} << 0;
    QTest::newRow("another size does not follow")
        << inA << QStringList{"3=file f"} << QList<QByteArray>{"c:\\B\\:0", "c:\\B\\f.txt:11"}
        << true << QStringList{"-", "-", "-"} << QStringList{"file f"} << 0;
    QTest::newRow("the name is compared byte for byte")
        << inA << QStringList{"3=file f"} << QList<QByteArray>{"c:\\B\\:0", "c:\\B\\F.txt:10"}
        << true << QStringList{"-", "-", "-"} << QStringList{"file f"} << 0;
    // The x. of the first listing has an empty extension and the x of the second a null one, so
    // they differ. README has null on both sides and must still match, which a plain = in SQL
    // would not do.
    QTest::newRow("no extension is not an empty one")
        << QList<QByteArray>{"c:\\A\\:0", "c:\\A\\x.:4", "c:\\A\\README:4"}
        << QStringList{"3=dot", "4=readme"}
        << QList<QByteArray>{"c:\\x:4", "c:\\B\\:0", "c:\\B\\README:4"} << true
        << QStringList{"-", "-", "-", "readme"} << QStringList{"dot"} << 1;
    // D moves from A to B but is a folder, so its description stays behind. The file g now lies in
    // B\D and follows on its own name and size.
    QTest::newRow("folders do not follow; the root's is never carried")
        << QList<QByteArray>{"c:\\A\\:0", "c:\\A\\D\\:0", "c:\\A\\g:3", "c:\\B\\:0"}
        << QStringList{"1=root", "3=folder D", "4=file g"}
        << QList<QByteArray>{"c:\\A\\:0", "c:\\B\\:0", "c:\\B\\D\\:0", "c:\\B\\D\\g:3"} << true
        << QStringList{"-", "-", "-", "-", "file g"} << QStringList{"folder D", "root"} << 1;
}

void TestListingImport::descriptionsFollowMovedFiles() {
    QFETCH(QList<QByteArray>, first);
    QFETCH(QStringList, described);
    QFETCH(QList<QByteArray>, second);
    QFETCH(bool, follow);
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, leftInTemp);
    QFETCH(int, followed);
    Fixture f;
    QCOMPARE(f.import(listingOf(first)).status, RunStatus::Completed);
    for (const QString& d : described)
        f.describe("vol", d.section('=', 0, 0).toInt(), d.section('=', 1));
    f.follow = follow;
    const ImportResult r = f.import(listingOf(second), "vol", true);
    QCOMPARE(r.status, RunStatus::Completed);
    QCOMPARE(descriptionsOf(f.db), descriptions);
    QCOMPARE(descriptionsInTemp(f.db), leftInTemp);
    QCOMPARE(r.followed, followed);
    // The count in the result must agree with the rows really left in Description Temp.
    QCOMPARE(r.leftInTemp, leftInTemp.size());
}

void TestListingImport::firstCatalogueWithCarry() {
    Fixture f;
    RecordingProgress p;
    const ImportResult r = f.import(listingOf({"c:\\a:1"}), "vol", true, &p);
    QCOMPARE(r.status, RunStatus::Completed);
    // Asking for carry when there is no earlier table is not an error: the lookup phase is still
    // announced, and the result has no message.
    QVERIFY(r.message.isEmpty());
    QCOMPARE(p.captions, (QStringList{"Creating Descriptions lookup...", "Creating database..."}));
    QCOMPARE(rowsOf(f.db, "vol").size(), 2);
}

void TestListingImport::abortTakesEffectAtNextFileLine_data() {
    QTest::addColumn<QList<QByteArray>>("tail");  // lines after the abort request
    QTest::addColumn<RunStatus>("status");
    QTest::newRow("folder lines, then a file")
        << QList<QByteArray>{"c:\\X\\:0", "c:\\X\\Y\\:0", "c:\\X\\Y\\f:1"} << RunStatus::Aborted;
    // Only file lines test the flag, so a request followed by nothing but folders comes too late
    // and the import completes.
    QTest::newRow("folder lines alone: never tested")
        << QList<QByteArray>{"c:\\X\\:0", "c:\\Z\\:0"} << RunStatus::Completed;
}

void TestListingImport::abortTakesEffectAtNextFileLine() {
    QFETCH(QList<QByteArray>, tail);
    QFETCH(RunStatus, status);
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\old:5"})).status, RunStatus::Completed);
    f.describe("vol", 2, "kept");
    {
        Database db = Database::open(f.db);
        db.execute(QStringLiteral("INSERT INTO \"Description Temp\" VALUES ('p', 'earlier')"));
    }
    // Taken after the description and the waiting Temp row are in place, so an aborted import must
    // bring back both.
    const QString before = catalogDump(f.db);
    // Six folder lines: the bar moves after the sixth, where the click lands.
    QList<QByteArray> lines;
    for (int i = 1; i <= 6; ++i)
        lines << "c:\\D" + QByteArray::number(i) + "\\:0";
    lines += tail;
    RecordingProgress p;
    // Starts at -1 so that the check for 0 below fails if the request was never made.
    int testsAtAbort = -1;
    p.onPump = [&](RecordingProgress& self) {
        if (self.values.size() == 2) {
            self.abortFlag = true;
            testsAtAbort = self.abortTests;
        }
    };
    const ImportResult r = f.import(listingOf(lines), "vol", true, &p);
    QCOMPARE(testsAtAbort, 0);  // folder lines never test the flag
    QCOMPARE(r.status, status);
    if (status == RunStatus::Aborted) {
        // X and Y pass untested; the file f tests the flag once and the import stops there.
        QCOMPARE(p.abortTests, 1);
        QVERIFY(!p.abortFlag);  // cleared
        QCOMPARE(catalogDump(f.db), before);
        QVERIFY(QFile::exists(f.listing));
    } else {
        QCOMPARE(p.abortTests, 0);
        // Root, six folders and the two of the tail: 9 rows.
        QCOMPARE(rowsOf(f.db, "vol").size(), 1 + 6 + tail.size());
    }
}

void TestListingImport::malformedListing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("says");
    const QByteArray header = "Test\r\n11/01/96\r\n1000\r\n250\r\n750\r\n";
    QTest::newRow("empty file") << QByteArray() << "no root line";
    QTest::newRow("header alone") << header << "no root line";
    // The header is complete, but the line after it names a folder and not the bare drive, so
    // there is no root to hang entries on.
    QTest::newRow("entry line in place of the root") << header + "c:\\A\\:0\r\n"
                                                     << "no root line";
    QTest::newRow("no separator colon") << listingOf({"c:\\A\\:0", "c:\\A\\f"}) << "line 8";
    // A field without digits reads as 0, but a number too large for 64 bits fails the import, so
    // no wrong size is stored.
    QTest::newRow("size beyond 64 bits")
        << listingOf({"c:\\f:99999999999999999999"}) << "not a number";
    // A folder's own line must come before anything inside it. Here neither A nor B has been
    // listed when the file needs a parent key.
    QTest::newRow("file before its folder") << listingOf({"c:\\A\\B\\f:1"}) << "not listed";
    QTest::newRow("folder two levels down") << listingOf({"c:\\A\\B\\:1"}) << "not listed";
    // The separator is found at offset 3, which leaves the path c:f with no backslash to split a
    // name from.
    QTest::newRow("path without backslash") << listingOf({"c:f:1"}) << "backslash";
    QTest::newRow("blank line") << listingOf({"c:\\a:1", ""}) << "separator colon";
    // Header numbers are held to a stricter rule than entry sizes: text here fails the import and
    // does not read as 0.
    QTest::newRow("header size not a number")
        << QByteArray("Test\r\n11/01/96\r\nmany\r\n250\r\n750\r\nc:\\:0\r\n") << "not a number";
}

void TestListingImport::malformedListing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\old:5"})).status, RunStatus::Completed);
    f.describe("vol", 2, "kept");
    const QString before = catalogDump(f.db);
    // Carry is on, so whatever the import has done to Description Temp by the time it fails must
    // be undone as well for the dumps to match.
    const ImportResult r = f.import(content, "vol", true);
    QCOMPARE(r.status, RunStatus::Failed);
    QVERIFY2(r.message.contains(says), qPrintable(r.message));
    QCOMPARE(catalogDump(f.db), before);
}

void TestListingImport::hostileTableNames_data() {
    QTest::addColumn<QString>("id");
    // SQLite compares table names without regard to ASCII case, so a table called plainly index
    // would be the catalog's own Index.
    QTest::newRow("index") << "index";
    QTest::newRow("description temp") << "Description Temp";
    QTest::newRow("injection") << "x'; drop table [Index]; --";
    // A double quote ends a quoted identifier unless it is doubled, so this id tests the quoting
    // in each statement that names the table.
    QTest::newRow("quote") << "a\"b";
}

void TestListingImport::hostileTableNames() {
    QFETCH(QString, id);
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\a:1"}), "other").status, RunStatus::Completed);
    {
        Database db = Database::open(f.db);
        db.execute(QStringLiteral("INSERT INTO \"Description Temp\" VALUES ('p', 'd')"));
    }
    // The id is turned into a table name here first; the import gets that name and not the raw id.
    const QString table = volumeTableName(id);
    QCOMPARE(f.import(listingOf({"c:\\b:2"}), table, true).status, RunStatus::Completed);
    QCOMPARE(rowsOf(f.db, table), (QStringList{"1|0|1|1|1|c:\\|-|0", "2|1|1|0|-|b|-|2"}));
    Database db = Database::open(f.db);
    Statement s = db.query(QStringLiteral("SELECT tablename FROM \"Index\" ORDER BY rowid"));
    QStringList names;
    for (; !s.atEnd(); s.next())
        names << s.toString(0);
    // The new table is added after "other" and replaces nothing, which shows that the ids did not
    // reach a different table.
    QCOMPARE(names, (QStringList{"other", table}));
    QCOMPARE(rowsOf(f.db, "other").size(), 2);
    // The reserved names themselves are refused outright.
    const ImportResult refused = f.import(listingOf({"c:\\b:2"}), QStringLiteral("Index"));
    QCOMPARE(refused.status, RunStatus::Failed);
    QVERIFY(db.tableExists(QStringLiteral("Index")));
}

void TestListingImport::listingNotARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    // The path itself is a symbolic link, so the type that matters is that of its target, a
    // character device that never reports an end.
    QTest::newRow("link to /dev/zero") << "/dev/zero";
}

// A listing replaced by a FIFO or an endless device fails at once and
// leaves the catalog as it was.
void TestListingImport::listingNotARegularFile() {
    QFETCH(QString, kind);
    Fixture f;
    QCOMPARE(f.import(listingOf({"c:\\old:5"})).status, RunStatus::Completed);
    const QString before = catalogDump(f.db);
    // The completed import has already deleted the listing; this makes sure the name is free,
    // since neither mkfifo nor link replaces an existing file.
    QFile::remove(f.listing);
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(f.listing).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(kind, f.listing));
    // Built by hand because Fixture::import() would first write a listing to this path, into the
    // FIFO or the device.
    ImportRequest r;
    r.databasePath = f.db;
    r.listingPath = f.listing;
    r.tableName = QStringLiteral("vol");
    r.volumeType = 2;
    NullProgress none;
    const ImportResult result = ImportListing(r, none);
    QCOMPARE(result.status, RunStatus::Failed);
    QVERIFY2(result.message.contains(QStringLiteral("not a regular file")),
             qPrintable(result.message));
    QCOMPARE(catalogDump(f.db), before);
}

QTEST_GUILESS_MAIN(TestListingImport)
#include "test_listing_import.moc"
