// The comparison of a walk with a volume's catalogue: what was added,
// removed or changed, and what is not reported (folders not read, folders
// left out, sizes not known).
#include "CatalogTestSupport.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/VolumeDiff.h"
#include "store/Progress.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// The catalogue every case starts from.
const QList<QByteArray> kCatalogued = {
    "c:\\A\\:15", "c:\\A\\f.txt:5", "c:\\A\\B\\:10", "c:\\A\\B\\g:10",
    "c:\\h:1",    "c:\\C\\:0",      "c:\\A.b:3",     "c:\\%25odd%3Aname:7",
};

// Gives one change as one line of text, so a failed comparison shows readable lists. "+ " and "- "
// carry the path alone; a change shows both sizes, as in "~ /A/f.txt 5->11". Every expected list
// in these tests is written in this form.
QString describe(const VolumeChange& c) {
    const QString path = QString::fromUtf8(c.path);
    switch (c.kind) {
        case VolumeChange::Kind::Added:
            return QStringLiteral("+ ") + path;
        case VolumeChange::Kind::Removed:
            return QStringLiteral("- ") + path;
        case VolumeChange::Kind::Changed:
            break;
    }
    QString text = QStringLiteral("~ %1 %2->%3").arg(path).arg(c.oldSize).arg(c.newSize);
    // The times appear only when both sides have one, even if the sizes are equal: "~ /A/B/g
    // 10->10 t2000->2001" is a change of time alone.
    if (c.oldTime && c.newTime)
        text += QStringLiteral(" t%1->%2").arg(*c.oldTime).arg(*c.newTime);
    return text;
}

}  // namespace

class TestVolumeDiff : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the catalogue inside m_dir. init() sets it anew for each data row, so a row may
    // alter the database without touching the next one.
    QString m_db;

    // The catalogue of kCatalogued, read back as the comparison reads it.
    CataloguedVolume catalogued(const QString& extraSql = {}) {
        // The SQL runs before the load and stays in the file, so a second call in the same test
        // sees what the first one altered. The Database is gone on return, while the returned
        // volume is still used.
        Database db = Database::open(m_db);
        if (!extraSql.isEmpty())
            db.execute(extraSql);
        return CataloguedVolume::load(db, QStringLiteral("t"));
    }

    // Feeds "path:size" lines (":?" after the size: not known) and returns
    // the changes, sorted, as text.
    QStringList compare(CataloguedVolume& v, const QList<QByteArray>& lines,
                        const std::vector<std::optional<std::int64_t>>& times = {}) {
        // Added, changed and removed entries all land in this one list, which is sorted once at
        // the end.
        std::vector<VolumeChange> changes;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray& l = lines[i];
            // The search starts at index 2 to pass the drive's own colon. In "c:\A\f.txt:5" it
            // finds index 10, and the path handed on is the 8 bytes "\A\f.txt". A colon inside a
            // name is written %3A and so cannot be taken for the separator.
            const qsizetype colon = l.indexOf(':', 2);
            // With ":?" at the end the number before it is ignored: "c:\A\f.txt:0:?" has an
            // unknown size, not size 0.
            const std::optional<std::int64_t> size =
                l.endsWith(":?") ? std::nullopt : listing::sizeOf(l, colon);
            // A times list shorter than the lines leaves the remaining lines without a time; the
            // empty default compares sizes alone.
            const std::optional<std::int64_t> time =
                std::size_t(i) < times.size() ? times[std::size_t(i)] : std::nullopt;
            // A refused line ends the comparison at once. The result is then that one text,
            // without the changes gathered so far and without removals.
            if (!v.walked(QByteArrayView(l).sliced(2, colon - 2), size, time, changes))
                return {QStringLiteral("refused ") + QString::fromUtf8(l)};
        }
        // This has to come after the last line: whatever no line has named by now counts as
        // removed.
        v.removed(changes);
        VolumeDiff::sortChanges(changes);
        QStringList out;
        for (const VolumeChange& c : changes)
            out << describe(c);
        return out;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The catalogue is made by a
    // real import of kCatalogued into table "t", so the tests depend on the importer's rows and
    // not on rows written by hand.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = m_dir->filePath(QStringLiteral("Kadrix.mdb"));
        newCatalog(m_db);
        const QString listing = m_dir->filePath(QStringLiteral("kadrix.tmp"));
        QVERIFY(writeFile(listing, listingOf(kCatalogued)));
        ImportRequest r;
        r.databasePath = m_db;
        r.listingPath = listing;
        r.tableName = QStringLiteral("t");
        NullProgress progress;
        QCOMPARE(ImportListing(r, progress).status, RunStatus::Completed);
    }
    // Dropping the QTemporaryDir deletes the folder with the database, the listings and any medium
    // made in it.
    void cleanup() { m_dir.reset(); }

    // Each row is a whole walk of the medium, with a folder before its contents, and the sorted
    // changes expected from it.
    void changes_data() {
        QTest::addColumn<QList<QByteArray>>("walk");
        QTest::addColumn<QStringList>("expected");
        // The same entries in another order of the folder's reading.
        QTest::newRow("unchanged, other order")
            << QList<QByteArray>{"c:\\%25odd%3Aname:7", "c:\\A.b:3",     "c:\\h:1",
                                 "c:\\C\\:0",           "c:\\A\\:15",    "c:\\A\\B\\:10",
                                 "c:\\A\\B\\g:10",      "c:\\A\\f.txt:5"}
            << QStringList{};
        // The folder A grows from 15 to 21 here as well, but only its file f.txt is reported, 5 to
        // 11.
        QTest::newRow("one added, one removed, one grown")
            << QList<QByteArray>{"c:\\A\\:21",    "c:\\A\\f.txt:11",    "c:\\A\\new.txt:0",
                                 "c:\\A\\B\\:10", "c:\\A\\B\\g:10",     "c:\\C\\:0",
                                 "c:\\A.b:3",     "c:\\%25odd%3Aname:7"}
            << QStringList{"~ /A/f.txt 5->11", "+ /A/new.txt", "- /h"};
        // A folder that goes or comes does not stand for its contents: every entry below it is
        // reported on its own line.
        QTest::newRow("a folder gone with what it held, a new one with its own")
            << QList<QByteArray>{"c:\\A\\:5",    "c:\\A\\f.txt:5",     "c:\\C\\:0",
                                 "c:\\C\\D\\:1", "c:\\C\\D\\x:1",      "c:\\h:1",
                                 "c:\\A.b:3",    "c:\\%25odd%3Aname:7"}
            << QStringList{"- /A/B", "- /A/B/g", "+ /C/D", "+ /C/D/x"};
        // An entry that turns from file to folder is not a change of size but two entries, and for
        // equal paths the removal sorts before the addition.
        QTest::newRow("a file became a folder of that name")
            << QList<QByteArray>{"c:\\A\\:15",     "c:\\A\\f.txt:5",     "c:\\A\\B\\:10",
                                 "c:\\A\\B\\g:10", "c:\\h\\:0",          "c:\\C\\:0",
                                 "c:\\A.b:3",      "c:\\%25odd%3Aname:7"}
            << QStringList{"- /h", "+ /h"};
        // Names are compared exactly, so "a" for "A" replaces the folder and the three entries
        // below it: four removals and four additions, capitals sorted first.
        QTest::newRow("names differ in case: another entry")
            << QList<QByteArray>{"c:\\a\\:15",    "c:\\a\\f.txt:5",
                                 "c:\\a\\B\\:10", "c:\\a\\B\\g:10",
                                 "c:\\h:1",       "c:\\C\\:0",
                                 "c:\\A.b:3",     "c:\\%25odd%3Aname:7"}
            << QStringList{"- /A", "- /A/B", "- /A/B/g", "- /A/f.txt",
                           "+ /a", "+ /a/B", "+ /a/B/g", "+ /a/f.txt"};
        // The line's "%25odd%3Aname" stands for "%odd:name". The expected text has the decoded
        // form, so the escapes must be undone on the way.
        QTest::newRow("an escaped name is compared and shown as the medium names it")
            << QList<QByteArray>{"c:\\A\\:15",    "c:\\A\\f.txt:5",
                                 "c:\\A\\B\\:10", "c:\\A\\B\\g:10",
                                 "c:\\h:1",       "c:\\C\\:0",
                                 "c:\\A.b:3",     "c:\\%25odd%3Aname:8"}
            << QStringList{"~ /%odd:name 7->8"};
        // The entry still counts as found. It must not turn up as removed merely because its size
        // could not be compared.
        QTest::newRow("a size not known is no change")
            << QList<QByteArray>{"c:\\A\\:15",    "c:\\A\\f.txt:0:?",
                                 "c:\\A\\B\\:10", "c:\\A\\B\\g:10",
                                 "c:\\h:1",       "c:\\C\\:0",
                                 "c:\\A.b:3",     "c:\\%25odd%3Aname:7"}
            << QStringList{};
        // A, B and C all come with 99 in place of 15, 10 and 0, and nothing is reported.
        QTest::newRow("folder sizes are not compared, their files are")
            << QList<QByteArray>{"c:\\A\\:99",    "c:\\A\\f.txt:5",
                                 "c:\\A\\B\\:99", "c:\\A\\B\\g:10",
                                 "c:\\h:1",       "c:\\C\\:99",
                                 "c:\\A.b:3",     "c:\\%25odd%3Aname:7"}
            << QStringList{};
        // No line is fed, so all eight entries come from removed(). The list also fixes the sort
        // order: what lies in /A comes before /A.b, although '.' is a smaller byte than '/'.
        QTest::newRow("an empty medium")
            << QList<QByteArray>{} << QStringList{"- /%odd:name", "- /A",   "- /A/B", "- /A/B/g",
                                                  "- /A/f.txt",   "- /A.b", "- /C",   "- /h"};
        // The file g arrives before the lines of its folders A and B, so there is no walked parent
        // to place it in.
        QTest::newRow("a line out of pre-order is refused")
            << QList<QByteArray>{"c:\\A\\B\\g:10"} << QStringList{"refused c:\\A\\B\\g:10"};
    }
    void changes() {
        QFETCH(QList<QByteArray>, walk);
        QFETCH(QStringList, expected);
        CataloguedVolume v = catalogued();
        // One more than the eight lines of kCatalogued, because the root has an entry of its own.
        QCOMPARE(v.size(), qint64(kCatalogued.size() + 1));
        QCOMPARE(compare(v, walk), expected);
    }

    // With a table that has MTIME, a time that both sides know is compared
    // too; one side without a time compares sizes alone.
    void timesWhereBothHaveThem() {
        // NAME holds 'f' for f.txt, without the extension. Only these two files get a time; the
        // other entries have none in the catalogue.
        CataloguedVolume v =
            catalogued(QStringLiteral("UPDATE t SET MTIME = 1000 WHERE NAME = 'f'; "
                                      "UPDATE t SET MTIME = 2000 WHERE NAME = 'g'"));
        QVERIFY(v.hasTimes());
        const QList<QByteArray> same = {
            "c:\\A\\:15", "c:\\A\\f.txt:5", "c:\\A\\B\\:10", "c:\\A\\B\\g:10",
            "c:\\h:1",    "c:\\C\\:0",      "c:\\A.b:3",     "c:\\%25odd%3Aname:7"};
        // The times belong to A, f.txt, B, g and h in turn. The time of f.txt is equal, g differs
        // by one, and h has 5 in the walk but none in the catalogue, so only g is reported.
        QCOMPARE(compare(v, same, {std::nullopt, 1000, std::nullopt, 2001, 5}),
                 QStringList{"~ /A/B/g 10->10 t2000->2001"});
        // A table made before the dates: sizes alone.
        CataloguedVolume w = catalogued(QStringLiteral("ALTER TABLE t DROP COLUMN MTIME"));
        // The column was dropped from the same file, after v had been loaded. With no times on the
        // catalogue's side, the 1000 and 5 of the walk below have nothing to be compared with.
        QVERIFY(!w.hasTimes());
        QCOMPARE(compare(w, same, {std::nullopt, 1000, std::nullopt, std::nullopt, 5}),
                 QStringList{});
    }

    // The walk's times travel beside its listing: the n-th time is the n-th
    // line's, the root's first; a count that does not match is a damaged walk.
    void listingWithTimes_data() {
        QTest::addColumn<QList<qint64>>("times");  // empty: the walk gave none
        QTest::addColumn<QStringList>("expected");
        // Marks a line without a time in a list of plain integers; it keeps the positions, so the
        // later times still meet their own lines.
        constexpr qint64 none = kNoModificationTime;
        // Nine times for nine lines: root, A, f.txt, B, g, h, C, A.b and %odd:name. The fifth,
        // 2001, belongs to g, catalogued with 2000.
        QTest::newRow("each line its time")
            << QList<qint64>{none, none, 1000, none, 2001, 5, none, 3, 7}
            << QStringList{"~ /A/B/g 10->10 t2000->2001"};
        // An empty list is not a list that is too short: it is accepted, and the differing counts
        // below are the damaged case.
        QTest::newRow("no times: sizes alone") << QList<qint64>{} << QStringList{};
        // Eight times for nine lines: the ninth is the first line without one, and the error names
        // it.
        QTest::newRow("one time short") << QList<qint64>{none, none, 1000, none, 2000, 5, none, 3}
                                        << QStringList{"The walk's listing is damaged at line 9."};
        // Ten times for nine lines: the error names position 10, the first time that has no line.
        QTest::newRow("one time too many")
            << QList<qint64>{none, none, 1000, none, 2000, 5, none, 3, 7, 8}
            << QStringList{"The walk's listing is damaged at line 10."};
    }
    void listingWithTimes() {
        QFETCH(QList<qint64>, times);
        QFETCH(QStringList, expected);
        CataloguedVolume v =
            catalogued(QStringLiteral("UPDATE t SET MTIME = 1000 WHERE NAME = 'f'; "
                                      "UPDATE t SET MTIME = 2000 WHERE NAME = 'g'"));
        // Unlike the lines given to compare(), a listing file begins with the root, so the first
        // time in the list is the root's.
        QByteArray lines = "c:\\:0\r\n";
        for (const QByteArray& l : kCatalogued)
            lines += l + "\r\n";
        const QString listing = m_dir->filePath(QStringLiteral("walk.tmp"));
        QVERIFY(writeFile(listing, lines));
        std::vector<VolumeChange> changes;
        QString error;
        // On failure the error text is compared in place of the changes, so one column serves both
        // outcomes. A damaged listing that was accepted would fail further down, as its changes do
        // not match that text.
        if (!VolumeDiff::compareListing(v, listing,
                                        std::vector<std::int64_t>(times.begin(), times.end()),
                                        changes, error)) {
            QCOMPARE(QStringList{error}, expected);
            return;
        }
        // As in compare(), the removals are added only after the whole listing was read. No sort
        // is needed, since at most one change is expected.
        v.removed(changes);
        QStringList found;
        for (const VolumeChange& c : changes)
            found << describe(c);
        QCOMPARE(found, expected);
        // Counts the entries with a time on both sides, f.txt and g, whether or not the times
        // differ.
        QCOMPARE(v.timesCompared(), times.isEmpty() ? 0 : 2);
    }

    // The three entries below A are missing from the walk in every row. The rows differ in what
    // may explain that, and expect only the removals left unexplained.
    void notReportedAsRemoved_data() {
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing held back")
            << QStringList{} << QStringList{} << QStringList{"- /A/B", "- /A/B/g", "- /A/f.txt"};
        // The unreadable folders are given with the letter x: while the walk uses c:, so the drive
        // letter must not matter for the match.
        QTest::newRow("a folder the walk could not read")
            << QStringList{"x:\\A\\"} << QStringList{} << QStringList{};
        // The walk does not list B at all, so the mark on it holds nothing back here: the result
        // is that of the first row.
        QTest::newRow("an unreadable sub-folder holds back its own alone")
            << QStringList{"x:\\A\\B\\"} << QStringList{}
            << QStringList{"- /A/B", "- /A/B/g", "- /A/f.txt"};
        // A pattern without a slash matches the folder's name at its place in A. It covers B and
        // the file in it, but not f.txt beside it.
        QTest::newRow("a folder left out by name")
            << QStringList{} << QStringList{"B"} << QStringList{"- /A/f.txt"};
        QTest::newRow("a folder left out by path")
            << QStringList{} << QStringList{"A/B"} << QStringList{"- /A/f.txt"};
        // The order of the parts counts: B lies in A, not A in B, so nothing is held back.
        QTest::newRow("a pattern of another path")
            << QStringList{} << QStringList{"B/A"}
            << QStringList{"- /A/B", "- /A/B/g", "- /A/f.txt"};
        QTest::newRow("the root not read") << QStringList{"x:\\"} << QStringList{} << QStringList{};
    }
    void notReportedAsRemoved() {
        QFETCH(QStringList, unreadable);
        QFETCH(QStringList, patterns);
        QFETCH(QStringList, expected);
        CataloguedVolume v = catalogued();
        // Both settings must be in place before compare() calls removed(), which is where they
        // decide what is left out.
        v.setUnreadable(unreadable);
        v.setExclusion(std::make_shared<const FolderExclusion>(patterns));
        // A listed but empty, as an unreadable folder is.
        QCOMPARE(
            compare(v, {"c:\\A\\:0", "c:\\h:1", "c:\\C\\:0", "c:\\A.b:3", "c:\\%25odd%3Aname:7"}),
            expected);
    }

    // The whole run on a folder: the marker names the volume, the listing
    // goes away afterwards and the catalog stays byte for byte.
    void runComparesAMediumAndWritesNothing() {
        // The medium holds A/f.txt, h and C with the sizes catalogued, and lacks B, g, A.b and
        // %odd:name. So exactly these four are expected as removed.
        const QString medium = m_dir->filePath(QStringLiteral("medium"));
        QVERIFY(QDir().mkpath(medium + QStringLiteral("/A")));
        // The marker has a capital T while the table is "t": the id is matched in lower case.
        QVERIFY(writeFile(medium + QStringLiteral("/Kadrix.cat"), "T\r\n"));
        QVERIFY(writeFile(medium + QStringLiteral("/h"), "x"));
        QVERIFY(writeFile(medium + QStringLiteral("/A/f.txt"), "12345"));
        QVERIFY(QDir().mkpath(medium + QStringLiteral("/C")));
        const QString work = m_dir->filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        const QByteArray before = readFile(m_db);
        VolumeDiffRequest r;
        r.databasePath = m_db;
        r.folder = medium;
        // A folder outside the medium, so that the listing written during the run cannot appear as
        // an entry of the walk.
        r.listingFolder = work;
        r.driveType = kDriveFixed;
        const std::atomic<bool> cancel{false};
        VolumeDiffResult result = VolumeDiff::run(r, cancel);
        QCOMPARE(result.end, VolumeDiffResult::End::Compared);
        QCOMPARE(result.tableName, QStringLiteral("t"));
        QStringList found;
        // The changes are taken as they come, so this also checks that run() returns them sorted.
        for (const VolumeChange& c : result.changes)
            found << describe(c);
        QCOMPARE(found, (QStringList{"- /%odd:name", "- /A/B", "- /A/B/g", "- /A.b"}));
        QCOMPARE(result.added, 0);  // the marker is not one of the user's files
        QCOMPARE(result.removed, 4);
        QCOMPARE(result.changed, 0);
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
        QCOMPARE(readFile(m_db), before);

        // A marker whose id has no table ends the run as NotCatalogued.
        QVERIFY(writeFile(medium + QStringLiteral("/Kadrix.cat"), "other\r\n"));
        QCOMPARE(VolumeDiff::run(r, cancel).end, VolumeDiffResult::End::NotCatalogued);
        // Without a marker the run ends as NoId and must not write one: comparing only reads,
        // where identifying a volume for the catalogue would create the marker.
        QVERIFY(QFile::remove(medium + QStringLiteral("/Kadrix.cat")));
        result = VolumeDiff::run(r, cancel);
        QCOMPARE(result.end, VolumeDiffResult::End::NoId);
        QVERIFY(!QFile::exists(medium + QStringLiteral("/Kadrix.cat")));
        QCOMPARE(readFile(m_db), before);
    }
};

QTEST_GUILESS_MAIN(TestVolumeDiff)
#include "test_volume_diff.moc"
