// The name index against the full pass of the matcher: volumes catalogued
// through the import, searched with the index and in a copy of the catalog
// without it (as made before it existed); and the index following its volume
// through a new catalogue, an aborted one, removal and compaction.
#include "catalog/ListingImport.h"
#include "search/Pattern.h"
#include "search/SearchCondition.h"
#include "search/SearchRun.h"
#include "search/VolumeScanner.h"
#include "store/CatalogSchema.h"
#include "store/DatabaseFiles.h"
#include "store/NameIndex.h"
#include "store/Progress.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/TestFiles.h"
#include "volumes/VolumeCommands.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <algorithm>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// Hits are expected in this order, those of one before those of two, and a table's place here is
// also its place in Found::keys.
const QStringList kTables = {QStringLiteral("one"), QStringLiteral("two")};

// A listing as the walker writes it: the five header lines, the root line,
// one line per entry (names escaped as the walker escapes them).
QByteArray listing(const QByteArray& name, const QList<QByteArray>& entries) {
    // The root line closes the header. An entry's line is its path, a colon and its size, and a
    // path that ends in a backslash, such as c:\Docs\, is a directory.
    QByteArray text = name + "\r\n11/01/96\r\n1000\r\n0\r\n1000\r\nc:\\:100\r\n";
    for (const QByteArray& e : entries)
        text += e + "\r\n";
    return text;
}

// The expected lists name their hits in the order of these entries, so moving a line here changes
// them. The directory report carries a searched word but is in no expected list, since these
// searches return files. The sharp s literal is split because a C++ hex escape would take the e
// that follows as one more digit.
const QList<QByteArray> kOne = {
    "c:\\Docs\\:100",
    "c:\\Docs\\Report_2024.TXT:0",
    "c:\\Docs\\report-final.doc:10",
    "c:\\Docs\\O'Brien notes.txt:10",
    "c:\\Docs\\\xC3\x89t\xC3\xA9 \xC3\xA0 Paris.JPG:10",  // Été à Paris
    "c:\\Docs\\\xC3\x89T\xC3\x89.jpeg:10",                // ÉTÉ
    "c:\\Docs\\Kelvin_\xE2\x84\xAA.dat:10",               // the Kelvin sign, folded to k
    "c:\\Docs\\Stra\xC3\x9F"
    "e.pdf:10",
    "c:\\Docs\\[draft] plan.md:10",
    "c:\\Docs\\a1c.txt:10",
    "c:\\Docs\\abc:10",
    "c:\\Docs\\axe.c:10",
    "c:\\Docs\\ax7.c:10",
    "c:\\Docs\\thread.log:10",
    "c:\\Docs\\bread.tar.gz:10",
    "c:\\report\\:50",
    "c:\\report\\readme:10",
    "c:\\report\\.hidden:10",
    "c:\\report\\trailing.:10",
    "c:\\report\\bad%E9name.bin:10",  // a byte outside UTF-8
    "c:\\report\\nul%00name.bin:10",  // a NUL inside the name
    "c:\\x1.TXTX:10",
};
// photo.jpg stands for the old contents of this volume in indexFollowsVolume, and no entry is
// named video, which is the word that the replacing volumes bring.
const QList<QByteArray> kTwo = {
    "c:\\Report Folder\\:15",
    "c:\\Report Folder\\report.txt:5",
    "c:\\Report Folder\\REPORT_old.TXT:5",
    "c:\\photo.jpg:5",
};

// Aborts the import at its first file line.
class AbortingProgress : public NullProgress {
public:
    [[nodiscard]] bool abortRequested() const override { return true; }
};

// The whole name of a hit as "table:NAME.EXT".
QString hitText(const QString& table, const SearchHit& h) {
    QString name = table + QLatin1Char(':') + QString::fromUtf8(h.name);
    // A null extension adds no dot, so the file abc reads one:abc. Bytes outside UTF-8 come out of
    // fromUtf8 as U+FFFD, which is how the row for bad%E9name.bin expects them.
    if (!h.extension.isNull())
        name += QLatin1Char('.') + QString::fromUtf8(h.extension);
    return name;
}

// What one search returned, in two forms: names to compare with an expected list, and keys to look
// up among the candidates of the index.
struct Found {
    QStringList names;
    std::vector<std::vector<std::int64_t>> keys;  // per table of kTables
};

// Runs the condition over both tables of kTables. Whether the index can help depends on the
// catalog at db alone, so the same call serves the catalog with the index and the one without it.
Found search(const QString& db, const SearchCondition& condition, int threads) {
    NullProgress progress;
    SearchOptions options;
    options.threads = threads;
    const std::vector<QString> tables(kTables.begin(), kTables.end());
    const SearchResult r = runSearch(db, tables, -1, condition, options, progress);
    // A failed search ends the whole test program: QVERIFY cannot be used in a function that
    // returns a value, and an empty result would look like a search without hits.
    if (r.failed())
        qFatal("search failed: %s", qPrintable(r.error));
    Found found;
    // Sized before the loop, so a table without hits keeps an empty list and the index t of
    // kTables is valid for each table.
    found.keys.resize(std::size_t(kTables.size()));
    for (const VolumeHits& v : r.volumes) {
        for (const SearchHit& h : v.hits) {
            found.names << hitText(v.tableName, h);
            // indexOf gives -1 for a name that is not in kTables, so the search must report its
            // tables with the spelling used there.
            found.keys[std::size_t(kTables.indexOf(v.tableName))].push_back(h.indexKey);
        }
    }
    return found;
}

std::int64_t indexRows(const QString& path, const QString& table) {
    Database db = Database::open(path);
    // A catalog without the index table counts as one with no rows, where the query below would
    // fail. The result counts stored index rows, not files.
    if (!db.tableExists(QString::fromLatin1(kNameIndexTable)))
        return 0;
    return db
        .query(QStringLiteral("SELECT count(*) FROM %1 WHERE tablename = ?")
                   .arg(quoteIdentifier(QString::fromLatin1(kNameIndexTable))),
               {table})
        .toInt64(0);
}

}  // namespace

// The comparison tests share one pair of catalogs, made once in initTestCase and only read
// afterwards. Tests that change a catalog make their own file in m_dir, so the order of the tests
// does not matter. m_dir removes the files when the test object goes.
class TestNameIndex : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;   // catalogued through the import, with the index
    QString m_old;  // the same catalog without the index

    ImportResult import(const QString& db, const QString& table, const QByteArray& content,
                        Progress& progress) {
        // Each import writes its listing over the same file, so two imports cannot run at once.
        const QString listingPath = m_dir.filePath(QStringLiteral("kadrix.tmp"));
        // As in search, a failure here ends the program, because the function returns a result and
        // the tests would go on with the listing of the previous import.
        if (!writeFile(listingPath, content))
            qFatal("cannot write the listing");
        ImportRequest r;
        r.databasePath = db;
        r.listingPath = listingPath;
        r.tableName = table;
        r.volumeType = kDriveFixed;
        return ImportListing(r, progress);
    }
    // For imports that are to run to their end; the overload above takes the progress object that
    // indexFollowsVolume uses to abort.
    ImportResult import(const QString& db, const QString& table, const QByteArray& content) {
        NullProgress progress;
        return import(db, table, content, progress);
    }

    // A fresh catalog with both volumes, for the tests that change it.
    QString freshCatalog(const QString& name) {
        // The catalog is fresh only if no other test uses the same file name in m_dir.
        const QString path = m_dir.filePath(name);
        newCatalog(path);
        // The tests below look at the contents of both volumes, so an import that stops early or
        // fails ends the program here instead of showing up later as missing hits.
        if (import(path, QStringLiteral("one"), listing("One", kOne)).status !=
                RunStatus::Completed ||
            import(path, QStringLiteral("two"), listing("Two", kTwo)).status !=
                RunStatus::Completed)
            qFatal("fixture import failed");
        return path;
    }

private Q_SLOTS:
    // Runs before the other tests and makes the pair they compare: m_db as the import leaves it,
    // and m_old as a copy without the index table. The volume tables of both hold the same rows,
    // so a difference in hits can come only from the index.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_db = freshCatalog(QStringLiteral("indexed.mdb"));
        m_old = m_dir.filePath(QStringLiteral("old.mdb"));
        Database db = Database::open(m_db);
        // VACUUM INTO writes the copy through SQLite itself, so it is a complete database whatever
        // the open connection still holds. It needs a target that does not exist yet or is empty,
        // and it cannot run inside a transaction.
        Statement copy = db.prepare(QStringLiteral("VACUUM INTO ?"));
        copy.run({m_old});
        Database old = Database::open(m_old);
        old.execute(QStringLiteral("DROP TABLE %1")
                        .arg(quoteIdentifier(QString::fromLatin1(kNameIndexTable))));
    }

    // Each row gives the criteria, whether the index can answer them, and the hits in catalog
    // order. A word typed as a criterion is looked for anywhere in the name, so "read" finds
    // thread as well as readme.
    void sameHitsAsFullPass_data() {
        QTest::addColumn<QString>("name");       // null: criterion not checked
        QTest::addColumn<QString>("extension");  // null: criterion not checked
        QTest::addColumn<QString>("maxMb");      // null: no size criterion
        QTest::addColumn<bool>("indexServes");   // the pattern has a literal run
        QTest::addColumn<QStringList>("expected");
        // A null string, not an empty one: sameHitsAsFullPass checks a criterion when its string
        // is not null, so "" here would switch it on with an empty pattern.
        const QString none;
        const QString kelvin = QStringLiteral("one:Kelvin_\u212A.dat");
        const QString ete = QStringLiteral("one:\u00C9t\u00E9 \u00E0 Paris.jpg");
        const QString ETE = QStringLiteral("one:\u00C9T\u00C9.jpeg");
        // Extensions are expected in lower case although the listing has Report_2024.TXT, while
        // names keep their case.
        const QStringList reports = {"one:Report_2024.txt", "one:report-final.doc",
                                     "two:report.txt", "two:REPORT_old.txt"};
        QTest::newRow("plain") << "report" << none << none << true << reports;
        QTest::newRow("upper case") << "REPORT" << none << none << true << reports;
        // The ? splits the word into two literal runs, "rep" and "rt". The index can only narrow
        // the search by these, and the matcher settles what stands between them.
        QTest::newRow("?") << "rep?rt" << none << none << true << reports;
        QTest::newRow("? between")
            << "a?c" << none << none << true << QStringList{"one:a1c.txt", "one:abc"};
        QTest::newRow("#") << "x#" << none << none << true
                           << QStringList{"one:ax7.c", "one:x1.txtx"};
        QTest::newRow("apostrophe")
            << "o'brien" << none << none << true << QStringList{"one:O'Brien notes.txt"};
        QTest::newRow("non-ASCII")
            << QStringLiteral("\u00E9t\u00E9") << none << none << true << QStringList{ete, ETE};
        QTest::newRow("non-ASCII upper")
            << QStringLiteral("\u00C9T\u00C9") << none << none << true << QStringList{ete, ETE};
        // A single letter is run enough for the index, also when it takes two bytes in UTF-8 and
        // occurs in the names in both cases.
        QTest::newRow("one accented letter")
            << QStringLiteral("\u00E9") << none << none << true << QStringList{ete, ETE};
        QTest::newRow("Kelvin sign") << "_k" << none << none << true << QStringList{kelvin};
        QTest::newRow("sharp s") << QStringLiteral("stra\u00DFe") << none << none << true
                                 << QStringList{QStringLiteral("one:Stra\u00DFe.pdf")};
        QTest::newRow("sharp s is no ss") << "strasse" << none << none << true << QStringList{};
        QTest::newRow("[list]") << "[d]raft" << none << none << true
                                << QStringList{"one:[draft] plan.md"};
        // The list [[] holds just the opening bracket, and the closing one after draft is plain
        // text, so the pattern asks for "[draft]" as written.
        QTest::newRow("bracket in a list")
            << "[[]draft]" << none << none << true << QStringList{"one:[draft] plan.md"};
        QTest::newRow("[!list]") << "[!b]x7" << none << none << true << QStringList{"one:ax7.c"};
        // The only name with "xe" in it is axe, and there the character before it is the excluded
        // a.
        QTest::newRow("[!list] excluding") << "[!a]xe" << none << none << true << QStringList{};
        QTest::newRow("inside words")
            << "read" << none << none << true
            << QStringList{"one:thread.log", "one:bread.tar.gz", "one:readme"};
        // The extension is split off at the last dot and is not part of the name, so bread.tar.gz
        // has the name bread.tar. The name .hidden is not found, because its dot is the one it is
        // split at.
        QTest::newRow("dot in a name")
            << "." << none << none << true << QStringList{"one:bread.tar.gz"};
        // The stored byte is not valid UTF-8 but still counts as one character for ?. The runs
        // "bad" and "name" on both sides of it let the index serve.
        QTest::newRow("byte outside UTF-8") << "bad?name" << none << none << true
                                            << QStringList{QStringLiteral("one:bad\uFFFDname.bin")};
        // The name must not be cut at the NUL: the run "name" stands after it and has to be found
        // too.
        QTest::newRow("NUL in a name")
            << "nul?name" << none << none << true
            << QStringList{QStringLiteral("one:nul") + QChar(0) + QStringLiteral("name.bin")};
        QTest::newRow("two blanks") << "  " << none << none << true << QStringList{};
        // A digit can be any of ten characters, so there is no literal text to look up and the
        // volumes are read whole.
        QTest::newRow("only digits, no literal")
            << "#" << none << none << false
            << QStringList{"one:Report_2024.txt", "one:a1c.txt", "one:ax7.c", "one:x1.txtx"};
        // Thirteen question marks ask for a name of at least thirteen characters. "O'Brien notes"
        // has exactly thirteen, and the next longest, such as report-final, have twelve.
        QTest::newRow("only ?, no literal")
            << "?????????????" << none << none << false << QStringList{"one:O'Brien notes.txt"};
        const QStringList txt = {"one:Report_2024.txt", "one:O'Brien notes.txt",
                                 "one:a1c.txt",         "one:x1.txtx",
                                 "two:report.txt",      "two:REPORT_old.txt"};
        QTest::newRow("extension") << none << "txt" << none << true << txt;
        QTest::newRow("extension, ? and case") << none << "TX?" << none << true << txt;
        QTest::newRow("extension inside")
            << none << "jp" << none << true << QStringList{ete, ETE, "two:photo.jpg"};
        QTest::newRow("extension of one letter")
            << none << "c" << none << true
            << QStringList{"one:report-final.doc", "one:axe.c", "one:ax7.c"};
        // .hidden is split into an empty name and the extension hidden, which is why an extension
        // criterion finds it.
        QTest::newRow("extension of a name without one")
            << none << "hid" << none << true << QStringList{"one:.hidden"};
        QTest::newRow("name and extension")
            << "report"
            << "txt" << none << true
            << QStringList{"one:Report_2024.txt", "two:report.txt", "two:REPORT_old.txt"};
        QTest::newRow("name and extension of one letter")
            << "a"
            << "c" << none << true << QStringList{"one:report-final.doc", "one:axe.c", "one:ax7.c"};
        // One criterion with literal text is enough for the index to serve. The extension run
        // "txt" narrows the rows, and the matcher then checks the digit in the name.
        QTest::newRow("name without literal, extension with")
            << "#"
            << "txt" << none << true
            << QStringList{"one:Report_2024.txt", "one:a1c.txt", "one:x1.txtx"};
        // The index knows nothing of this limit: four files match "report", and the size test
        // leaves only the one of 0 bytes.
        QTest::newRow("name and size")
            << "report" << none << "0" << true << QStringList{"one:Report_2024.txt"};
    }
    // Checks three things for each row: both catalogs give the expected hits, the index is used
    // exactly when the row says so, and its candidates leave out no hit.
    void sameHitsAsFullPass() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, maxMb);
        QFETCH(bool, indexServes);
        QFETCH(QStringList, expected);
        SearchCriteria criteria;
        criteria.fileNameChecked = !name.isNull();
        criteria.fileName = name;
        criteria.extensionChecked = !extension.isNull();
        criteria.extension = extension;
        criteria.fileSizeChecked = !maxMb.isNull();
        criteria.fileSize = maxMb;
        criteria.sizeDirection = SizeDirection::AtMost;
        const SearchCondition condition = BuildSearchCondition(criteria, QLocale::c());

        // On the caller's connection and with workers of their own.
        for (const int threads : {0, 2}) {
            const Found indexed = search(m_db, condition, threads);
            QCOMPARE(indexed.names, expected);
            // The lists are compared with their order, so a search through the index must also
            // return its hits in the order of the full pass.
            QCOMPARE(search(m_old, condition, threads).names, expected);
        }

        Database db = Database::open(m_db);
        // The hits alone cannot show whether the index was used, since a full pass finds the same
        // ones. This check fails if the search falls back to the full pass without need.
        QCOMPARE(VolumeFilter::indexServes(db, condition), indexServes);
        Database old = Database::open(m_old);
        QVERIFY(!VolumeFilter::indexServes(old, condition));
        // Where it serves, each volume's candidates hold its hits.
        const Found found = search(m_db, condition, 0);
        NameIndexReader reader(db);
        for (qsizetype t = 0; t < kTables.size(); ++t) {
            // Candidates may hold rows that do not match, because the runs are only parts of the
            // pattern. An empty optional means that the index cannot answer, which is different
            // from an empty list, where no row can match.
            const auto candidates =
                reader.candidates(kTables[t], literalRunsOf(condition.fileNamePattern),
                                  literalRunsOf(condition.extensionPattern));
            QCOMPARE(candidates.has_value(), indexServes);
            if (!candidates)
                continue;
            // A hit missing from the candidates would be lost in an indexed search. binary_search
            // needs the candidates in ascending order, so this relies on the reader returning them
            // sorted.
            for (const std::int64_t key : found.keys[std::size_t(t)])
                QVERIFY2(std::binary_search(candidates->begin(), candidates->end(), key),
                         qPrintable(QStringLiteral("key %1 of %2").arg(key).arg(kTables[t])));
        }
        // Without the index table the reader must answer with no value, even for patterns it could
        // serve, and not with an empty list that would hide all hits.
        NameIndexReader none(old);
        QVERIFY(!none.candidates(kTables[0], literalRunsOf(condition.fileNamePattern),
                                 literalRunsOf(condition.extensionPattern)));
    }

    // Written chunk by chunk as the rows come, the index is the one written
    // at the end: the same rows, byte for byte, over several chunks (full
    // ones and one cut by a gap in the keys), and the volume's earlier rows gone.
    void writtenAsTheRowsCome() {
        // Reads the whole index as text lines. The blobs go through hex so that each byte counts,
        // and the ORDER BY makes the result independent of the order in which the chunks were
        // written.
        auto rowsOf = [](Database& db) {
            QStringList out;
            Statement st = db.query(QStringLiteral(
                "SELECT tablename, kind, firstkey, count, hex(marks), hex(texts) FROM "
                "\"#NameIndex\" ORDER BY tablename, kind, firstkey"));
            for (; !st.atEnd(); st.next()) {
                QStringList fields;
                for (int c = 0; c < 6; ++c)
                    fields << st.toString(c);
                out << fields.join(QLatin1Char(' '));
            }
            return out;
        };
        auto feed = [](NameIndexBuilder& names) {
            // With K for kChunkEntries, the 2K + 700 rows fall into a chunk of 1000 before the
            // gap, a full one of K, and a last one of K - 300.
            const std::int64_t rows = 2 * NameIndexBuilder::kChunkEntries + 700;
            for (std::int64_t key = 1; key <= rows; ++key) {
                // A gap in the keys after the first thousand rows.
                const std::int64_t k = key > 1000 ? key + 5 : key;
                const std::string name = (k % 3 == 0 ? "Dir " : "Caf\xC3\xA9_") + std::to_string(k);
                // Every fifth key has no extension, every third is a directory, and key 15 is
                // both. Both builders are fed the same mixture.
                const std::optional<std::string_view> ext =
                    k % 5 == 0 ? std::nullopt : std::optional<std::string_view>("JPG");
                names.add(k, k % 3 == 0, name, ext);
            }
        };
        const QString atEnd = m_dir.filePath(QStringLiteral("at-end.mdb"));
        const QString asTheyCome = m_dir.filePath(QStringLiteral("as-they-come.mdb"));
        {
            // The inner scope closes this database before it is opened again below for the
            // comparison.
            Database db = newCatalog(atEnd);
            NameIndexBuilder names;
            feed(names);
            // This builder was made without a database, so it holds all its entries until write
            // puts them down together.
            Transaction tx(db);
            names.write(db, QStringLiteral("Vol"));
            tx.commit();
        }
        Database db = newCatalog(asTheyCome);
        {
            // Rows of an earlier catalogue of the volume, to be replaced.
            NameIndexBuilder old;
            // The name is "vol" here and "Vol" below. These rows must be replaced all the same, so
            // the builder has to find earlier rows without regard to case.
            old.add(1, false, "old", std::string_view("txt"));
            old.write(db, QStringLiteral("vol"));
        }
        Transaction tx(db);
        // Given the database, the builder can write chunks while it is fed. The transaction starts
        // before it, so the removal of the old rows and the new chunks become visible together at
        // the commit.
        NameIndexBuilder names(db, QStringLiteral("Vol"));
        feed(names);
        // Still needed after the feeding: the last chunk is not full and has not been written yet.
        names.write(db, QStringLiteral("Vol"));
        // The count covers all the entries fed, including those whose chunks are already in the
        // table.
        QCOMPARE(names.entries(), 2 * NameIndexBuilder::kChunkEntries + 700);
        tx.commit();
        Database expected = Database::open(atEnd);
        const QStringList rows = rowsOf(db);
        // The count also shows that the row of "vol" is gone, since it would add to the six.
        QCOMPARE(rows.size(), 6);  // three chunks (one cut by the gap, one full), two kinds each
        QCOMPARE(rows, rowsOf(expected));
    }

    // More entries than one mark covers and than one chunk holds.
    void largeVolume() {
        const QString path = m_dir.filePath(QStringLiteral("large.mdb"));
        newCatalog(path);
        QList<QByteArray> entries;
        // Larger than one chunk by 5000 files, so the volume needs a second chunk and the numbers
        // searched below exist.
        const int files = int(NameIndexBuilder::kChunkEntries) + 5000;
        for (int i = 0; i < files; ++i)
            entries << "c:\\file" + QByteArray::number(i) + ".dat:1";
        QCOMPARE(import(path, QStringLiteral("one"), listing("Large", entries)).status,
                 RunStatus::Completed);
        SearchCriteria criteria;
        criteria.fileNameChecked = true;
        // file65530 to file65539: on both sides of the first chunk's end.
        criteria.fileName = QStringLiteral("e6553?");
        const SearchCondition condition = BuildSearchCondition(criteria, QLocale::c());
        QStringList expected;
        for (int i = 65530; i <= 65539; ++i)
            expected << QStringLiteral("one:file%1.dat").arg(i);
        QCOMPARE(search(path, condition, 0).names, expected);
        Database db = Database::open(path);
        NameIndexReader reader(db);
        // The empty third argument means that there are no runs for the extension, so the name
        // alone decides. The run is "e6553", as the ? adds no literal text.
        const auto candidates =
            reader.candidates(QStringLiteral("one"), literalRunsOf(condition.fileNamePattern), {});
        QVERIFY(candidates.has_value());
        // "e6553" is in file6553 too; the whole condition leaves it out.
        QCOMPARE(candidates->size(), std::size_t(11));
    }

    // A volume catalogued again replaces its index in the same transaction;
    // an aborted catalogue leaves the old one; removal takes it away.
    void indexFollowsVolume() {
        const QString path = freshCatalog(QStringLiteral("follow.mdb"));
        SearchCriteria criteria;
        criteria.fileNameChecked = true;
        criteria.fileName = QStringLiteral("photo");
        // Two conditions built from one set of criteria: photo is found in the old contents of
        // two, video in the new.
        const SearchCondition photo = BuildSearchCondition(criteria, QLocale::c());
        criteria.fileName = QStringLiteral("video");
        const SearchCondition video = BuildSearchCondition(criteria, QLocale::c());
        QCOMPARE(search(path, photo, 0).names, QStringList{"two:photo.jpg"});

        AbortingProgress abort;
        const QList<QByteArray> replaced = {"c:\\video.mp4:5"};
        // The aborted import must leave no trace: the old file is still found and the new one is
        // not.
        QCOMPARE(import(path, QStringLiteral("two"), listing("Two", replaced), abort).status,
                 RunStatus::Aborted);
        QCOMPARE(search(path, photo, 0).names, QStringList{"two:photo.jpg"});
        QCOMPARE(search(path, video, 0).names, QStringList{});

        // The same listing, this time to its end, now swaps the two results.
        QCOMPARE(import(path, QStringLiteral("two"), listing("Two", replaced)).status,
                 RunStatus::Completed);
        QCOMPARE(search(path, photo, 0).names, QStringList{});
        QCOMPARE(search(path, video, 0).names, QStringList{"two:video.mp4"});
        {
            // The search above would find video.mp4 without an index too, so the reader is asked
            // directly whether the new import wrote one. The scope closes the connection before
            // the file is compacted.
            Database db = Database::open(path);
            NameIndexReader reader(db);
            QVERIFY(
                reader.candidates(QStringLiteral("two"), literalRunsOf(video.fileNamePattern), {}));
        }

        // Compaction copies it with everything else.
        QVERIFY(compactDatabase(path).ok);
        QCOMPARE(search(path, video, 0).names, QStringList{"two:video.mp4"});
        {
            Database db = Database::open(path);
            NameIndexReader reader(db);
            QVERIFY(
                reader.candidates(QStringLiteral("two"), literalRunsOf(video.fileNamePattern), {}));
        }

        // Without this check the zero after the removal would prove nothing, as there might have
        // been no rows before.
        QVERIFY(indexRows(path, QStringLiteral("two")) > 0);
        // The volume was catalogued as "two"; its index rows must go also when it is named in
        // another case.
        DropVolume(path, QStringLiteral("TWO"));
        QCOMPARE(indexRows(path, QStringLiteral("two")), std::int64_t(0));
        // Removing one volume must leave the index of the other alone. That one is then deleted
        // through an open connection, the second way of removal.
        QVERIFY(indexRows(path, QStringLiteral("one")) > 0);
        {
            Database db = Database::open(path);
            QVERIFY(deleteVolume(db, QStringLiteral("one")).ok);
        }
        QCOMPARE(indexRows(path, QStringLiteral("one")), std::int64_t(0));
    }

    // A volume catalogued again by a program that writes no index: its old
    // index rows stay, but they no longer count its rows, so it is read whole.
    void volumeReplacedWithoutIndex() {
        const QString path = freshCatalog(QStringLiteral("replaced.mdb"));
        {
            Database db = Database::open(path);
            Transaction tx(db);
            // Removes the volume's row and table directly, without the calls that would clear its
            // index rows as well. Index is quoted because it is a keyword in SQL.
            db.execute(QStringLiteral("DELETE FROM \"Index\" WHERE tablename = 'two'"));
            db.execute(QStringLiteral("DROP TABLE two"));
            tx.commit();
            addIndexedVolume(db, QStringLiteral("two"), QStringLiteral("Two"),
                             {Entry{2, "photo", false, 5, QByteArray("png"), std::nullopt,
                                    "\\\\photo.png . . . (5 bytes)", 1, 1, false},
                              Entry{3, "video", false, 5, QByteArray("mp4"), std::nullopt,
                                    "\\\\video.mp4 . . . (5 bytes)", 1, 1, false}});
        }
        // Makes sure that the old index rows are really still there, as the search below would
        // otherwise pass without testing anything.
        QVERIFY(indexRows(path, QStringLiteral("two")) > 0);
        SearchCriteria criteria;
        criteria.fileNameChecked = true;
        criteria.fileName = QStringLiteral("video");
        const SearchCondition video = BuildSearchCondition(criteria, QLocale::c());
        // The old rows know no name with "video", so a search that still relied on them would
        // return nothing.
        QCOMPARE(search(path, video, 0).names, QStringList{"two:video.mp4"});
    }

    // The index lives in the same database as the volume tables. A volume whose name gives the
    // same table name would collide with it, and SQLite compares table names without regard to
    // ASCII case.
    void notAVolumeTable() {
        QVERIFY(isReservedTableName(QString::fromLatin1(kNameIndexTable)));
        QVERIFY(volumeTableName(QStringLiteral("#NAMEINDEX")) != QStringLiteral("#nameindex"));
    }
    // The packed keys of a scan give back every key in its order: steps of
    // one byte and of several, the largest keys, and an order that falls.
    void packedKeysKeepEveryKey_data() {
        QTest::addColumn<QList<qint64>>("keys");
        QTest::newRow("none") << QList<qint64>{};
        QTest::newRow("close") << QList<qint64>{1, 2, 3, 5, 130};
        // The step from 128 to 16511 is 16383, the largest number of 14 bits, and the last step is
        // close to three billion.
        QTest::newRow("far apart") << QList<qint64>{127, 128, 16511, 16512, 3000000000LL};
        // The first step is almost the whole range of the type, so a step kept in fewer than 63
        // bits would lose part of it.
        QTest::newRow("largest") << QList<qint64>{0, std::numeric_limits<qint64>::max() - 1,
                                                  std::numeric_limits<qint64>::max()};
        // The steps are -895, -8 and 10, and one key is below zero, so neither steps nor keys may
        // be taken as unsigned or rising.
        QTest::newRow("falling") << QList<qint64>{900, 5, -3, 7};
    }
    void packedKeysKeepEveryKey() {
        QFETCH(QList<qint64>, keys);
        // Copied key by key, since qint64 and std::int64_t are different types on some platforms
        // even where both have 64 bits.
        const std::vector<std::int64_t> given(keys.begin(), keys.end());
        const PackedKeys packed(given);
        QCOMPARE(packed.size(), given.size());
        QCOMPARE(packed.empty(), given.empty());
        const std::vector<std::int64_t> back(packed.begin(), packed.end());
        QCOMPARE(back, given);
    }
};

QTEST_GUILESS_MAIN(TestNameIndex)
#include "test_name_index.moc"
