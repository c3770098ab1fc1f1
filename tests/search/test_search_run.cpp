// The search run and its rich-text result file.

#include "search/RtfText.h"
#include "search/SearchCondition.h"
#include "search/SearchRun.h"

#include "SearchFixtures.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// Runs searches over small catalogues built on the spot and compares the rich-text result file,
// the returned hits and the progress captions with expected values written out by hand. Volume
// rows feed a temporary catalogue and header, the same rows give the table list handed to the
// search, and the result file is then read back with its header checked and cut off. Data slots
// supply the rows for the slot of the same name. The header opens an RTF group that the result's
// last line closes, so header and body texts here have to change together.
struct VolumeRows {
    QString table;
    QString name;
    std::vector<Entry> entries;
};
using Volumes = std::vector<VolumeRows>;

// The first line opens the document group and leaves it open; kEnd closes it. In the colour table
// the empty entry before the first semicolon is number 0, black is 1 and the blue is 2, which is
// the colour the volume headings pick with \cf2.
const QStringList kHeader = {QStringLiteral("{\\rtf1\\ansi"),
                             QStringLiteral("{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0"
                                            "\\blue160;}")};
const QString kNoHit = QStringLiteral("{\\b No files/folders found that match your criteria...}");
const QString kAborted = QStringLiteral("{\\b ***Search aborted by user***}");
const QString kEnd = QStringLiteral("\\par }");

// Splits the last path component at its last dot: "\b\read.txt" gives name "read" and extension
// "txt", while "\b\skip" has no dot and keeps its whole leaf as the name with the extension left
// unset. The extension is lowercased, the name keeps its case. sizeText goes into the stored path
// unchecked against size, so callers must keep the two in step.
Entry file(std::int64_t key, const QString& path, std::int64_t size, const QString& sizeText,
           const QByteArray& description = {}) {
    const QString leaf = path.section(QLatin1Char('\\'), -1);
    const int dot = leaf.lastIndexOf(QLatin1Char('.'));
    Entry e;
    e.key = key;
    e.name = (dot < 0 ? leaf : leaf.left(dot)).toUtf8();
    if (dot >= 0)
        e.extension = leaf.mid(dot + 1).toLower().toUtf8();
    e.size = size;
    e.description = description;
    e.path = storedPath(path, sizeText);
    return e;
}

// Three volumes; "read" hits only the second and the third.
Volumes threeVolumes() {
    // read1 has an empty description and read2 a null one; the expected results print both without
    // the " -- " part, so the two forms have to be treated alike. Within a volume the keys begin
    // at 2 and rise in the order of the entries.
    return {
        {QStringLiteral("alpha"),
         QStringLiteral("Alpha"),
         {file(2, QStringLiteral("\\a\\other.txt"), 5, QStringLiteral("5 bytes"))}},
        {QStringLiteral("beta"),
         QStringLiteral("Beta"),
         {file(2, QStringLiteral("\\b\\read.txt"), 10, QStringLiteral("10 bytes"), "first"),
          file(3, QStringLiteral("\\b\\skip"), 11, QStringLiteral("11 bytes"))}},
        {QStringLiteral("gamma"),
         QStringLiteral("Gamma"),
         {file(2, QStringLiteral("\\g\\read1"), 1, QStringLiteral("1 bytes"), ""),
          file(3, QStringLiteral("\\g\\x"), 1, QStringLiteral("1 bytes")),
          file(4, QStringLiteral("\\g\\read2"), 2, QStringLiteral("2 bytes"))}},
    };
}

// The order matters: a scope passed to runSearch is a position in this list, and the result lists
// the volumes in the same order.
std::vector<QString> tablesOf(const Volumes& volumes) {
    std::vector<QString> tables;
    for (const VolumeRows& v : volumes)
        tables.push_back(v.table);
    return tables;
}

// Only the file name criterion is set. The text need not be the whole name: "read" finds read1 and
// read2 as well. The C locale keeps the condition independent of the regional settings of the
// machine running the test.
SearchCondition nameCondition(const QString& text) {
    SearchCriteria c;
    c.fileNameChecked = true;
    c.fileName = text;
    return BuildSearchCondition(c, QLocale::c());
}

// Builds the catalog and the header in a folder of the test's own.
class Fixture {
public:
    explicit Fixture(const Volumes& volumes) {
        QVERIFY(m_dir.isValid());
        Database db = newCatalog(databasePath());
        for (const VolumeRows& v : volumes)
            addIndexedVolume(db, v.table, v.name, v.entries);
        QFile header(headerPath());
        QVERIFY(header.open(QIODevice::WriteOnly));
        // The CR LF after the last header line makes the body start on a line of its own, which
        // bodyLines relies on when it counts off the header lines.
        header.write((kHeader.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }
    QString databasePath() const { return m_dir.filePath(QStringLiteral("Kadrix.mdb")); }
    QString headerPath() const { return m_dir.filePath(QStringLiteral("header.rtf")); }
    QString resultPath() const { return m_dir.filePath(QStringLiteral("search.txt")); }
    // The last value asks for a result file; withoutResultFile passes false there. The thread
    // count stays at its default, so tests that depend on it set it on a copy.
    SearchOptions options() const { return {resultPath(), headerPath(), true}; }

private:
    // The folder and all that is in it are deleted with the Fixture, so results have to be read
    // while the Fixture is still alive.
    QTemporaryDir m_dir;
};

// The result file's lines after the header; fails on a line not ended by CR LF.
QStringList bodyLines(const QString& path) {
    // Problems come back as a one-element list with a marker text instead of an assertion, so the
    // caller's QCOMPARE fails and shows the marker as the reason.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no result file>")};
    const QByteArray all = f.readAll();
    if (!all.endsWith("\r\n"))
        return {QStringLiteral("<last line without CR LF>")};
    // The final CR LF is cut off first, since splitting "A\r\nB\r\n" as it stands would give a
    // third, empty line after A and B.
    QStringList lines = QString::fromLatin1(all.left(all.size() - 2)).split(QStringLiteral("\r\n"));
    for (const QString& l : lines) {
        // Each CR LF pair is gone after the split, so a CR or LF still present stood alone in the
        // file.
        if (l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r')))
            return {"<bare LF>"};
    }
    if (lines.mid(0, kHeader.size()) != kHeader)
        return {QStringLiteral("<header not copied>")};
    return lines.mid(kHeader.size());
}

}  // namespace

// Lets a whole volume list travel as a column of resultFile_data. The macro specialises a Qt
// template and therefore has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Volumes)

class TestSearchRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests; a slot ending in _data is not run as a test itself
    // but fills the table for the slot it is named after.
    void rtfEscapes_data();
    void rtfEscapes();
    void resultFile_data();
    void resultFile();
    void escapedResult();
    void percent_data();
    void percent();
    void captionsAndPumps_data();
    void captionsAndPumps();
    void abort_data();
    void abort();
    void structuredHits();
    void sameResultOnAnyThreadCount_data();
    void sameResultOnAnyThreadCount();
    void withoutResultFile();
    void missingTablesContributeNothing();
    void failuresKeepEarlierResult_data();
    void failuresKeepEarlierResult();
    void deliveredHeader();
    void catalogInListOrder();
};

void TestSearchRun::rtfEscapes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("asText");

    QTest::newRow("plain") << "Disk 1" << QByteArray("Disk 1");
    QTest::newRow("backslash") << "a\\b" << QByteArray("a\\\\b");
    // The general escape doubles backslashes that are doubled already. Stored paths hold such
    // doubled backslashes, and the result file must show them without this second doubling, as
    // escapedResult checks.
    QTest::newRow("doubled path") << "\\\\dos\\\\x . . . (1k)"
                                  << QByteArray("\\\\\\\\dos\\\\\\\\x . . . (1k)");
    QTest::newRow("braces") << "{x}" << QByteArray("\\{x\\}");
    QTest::newRow("latin letter") << QString::fromUtf8("caf\xc3\xa9") << QByteArray("caf\\u233?");
    QTest::newRow("above 32767: negative") << QString(QChar(0x9f8d)) << QByteArray("\\u-24691?");
    // U+1F600 is the surrogate pair D83D DE00, and each half is written by itself: 55357 - 65536 =
    // -10179 and 56832 - 65536 = -8704.
    QTest::newRow("beyond the BMP: two surrogates")
        << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("\\u-10179?\\u-8704?");
    // Control characters become numbers too, so a line break inside a text cannot break a line of
    // the result file.
    QTest::newRow("line break and tab") << "a\nb\tc" << QByteArray("a\\u10?b\\u9?c");
}

void TestSearchRun::rtfEscapes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, asText);
    QCOMPARE(rtfText(text), asText);
    // The UTF-8 variant has to give the same bytes as the UTF-16 one, surrogate pairs included.
    QCOMPARE(rtfTextFromUtf8(text.toUtf8()), asText);
}

void TestSearchRun::resultFile_data() {
    QTest::addColumn<Volumes>("volumes");
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");

    // The first heading has no \par before it; each later one follows an empty \par line and
    // starts with \par itself. Hit lines have two spaces after \par: RTF swallows the first as the
    // end of the control word, the second is visible text.
    const QStringList threeHits = {
        "{\\b\\ul\\cf2 Beta}",
        "\\par  \\\\b\\\\read.txt . . . (10 bytes) -- first",
        "\\par",
        "\\par {\\b\\ul\\cf2 Gamma}",
        "\\par  \\\\g\\\\read1 . . . (1 bytes)",
        "\\par  \\\\g\\\\read2 . . . (2 bytes)",
        kEnd,
    };
    // Scope -1 searches all the volumes; any other value is a position in the table list.
    QTest::newRow("no volume catalogued") << Volumes{} << -1 << "read" << QStringList{kNoHit, kEnd};
    QTest::newRow("hits in the second and third of three")
        << threeVolumes() << -1 << "read" << threeHits;
    QTest::newRow("nothing found") << threeVolumes() << -1 << "zzz" << QStringList{kNoHit, kEnd};
    QTest::newRow("one volume: its heading alone, without a par before")
        << threeVolumes() << 2 << "read"
        << QStringList{"{\\b\\ul\\cf2 Gamma}", "\\par  \\\\g\\\\read1 . . . (1 bytes)",
                       "\\par  \\\\g\\\\read2 . . . (2 bytes)", kEnd};
    QTest::newRow("one volume without hits")
        << threeVolumes() << 0 << "read" << QStringList{kNoHit, kEnd};
    // The volume chosen went away (the list changed since): nothing is
    // searched, and the result says why rather than that nothing matched.
    QTest::newRow("a position outside the list")
        << threeVolumes() << 3 << "read"
        << QStringList{"{\\b The volume to search is no longer in the volume list...}", kEnd};
}

void TestSearchRun::resultFile() {
    QFETCH(Volumes, volumes);
    QFETCH(int, scope);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    Fixture fx(volumes);
    RecordingProgress progress;
    const SearchResult result = runSearch(fx.databasePath(), tablesOf(volumes), scope,
                                          nameCondition(name), fx.options(), progress);
    // A run without hits, and even one whose chosen position is outside the list, counts as
    // completed without an error: the reason is told in the result file.
    QCOMPARE(result.error, QString());
    QCOMPARE(int(result.status), int(SearchResult::Status::Completed));
    QVERIFY(result.resultFileWritten);
    QCOMPARE(bodyLines(fx.resultPath()), lines);
}

void TestSearchRun::escapedResult() {
    const QString volumeName = QString::fromUtf8("A\\B {x} \xc3\xa9");
    const QByteArray description = "c:\\dir {y} \xc3\xbc \xf0\x9f\x98\x80";
    // The literal is split before "ad" because a hex escape takes in all hex digits that follow,
    // and a and d are hex digits; in one piece, \xa9 would run on into them.
    Entry hit = file(2,
                     QString::fromUtf8("\\{d}\\r\xc3\xa9"
                                       "ad"),
                     3, QStringLiteral("3 bytes"), description);
    const Volumes volumes = {{QStringLiteral("v1"), volumeName, {hit}}};
    Fixture fx(volumes);
    RecordingProgress progress;
    const SearchResult result =
        runSearch(fx.databasePath(), tablesOf(volumes), -1, nameCondition(QStringLiteral("r")),
                  fx.options(), progress);
    QCOMPARE(result.error, QString());
    // Path and description are escaped differently. The path arrives with its backslashes doubled,
    // so they are written as they are and only braces and é are converted; the single backslash in
    // the description's "c:\dir" is doubled here.
    QCOMPARE(bodyLines(fx.resultPath()),
             (QStringList{"{\\b\\ul\\cf2 A\\\\B \\{x\\} \\u233?}",
                          "\\par  \\\\\\{d\\}\\\\r\\u233?ad . . . (3 bytes) -- "
                          "c:\\\\dir \\{y\\} \\u252? \\u-10179?\\u-8704?",
                          kEnd}));
    // The caption shows the name as it is; only the file escapes it.
    QVERIFY(progress.captions.contains(QStringLiteral("Now searching ") + volumeName));
}

void TestSearchRun::percent_data() {
    QTest::addColumn<int>("hit");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("percent");
    QTest::newRow("1 of 3") << 1 << 3 << 33;
    QTest::newRow("2 of 3") << 2 << 3 << 67;
    QTest::newRow("3 of 3") << 3 << 3 << 100;
    QTest::newRow("1 of 4") << 1 << 4 << 25;
    // 1 of 8 is 12.5 and must give 13; rounding halves to the even number would give 12. The row
    // for 3 of 8, 37.5, gives 38 under either rule.
    QTest::newRow("half rounds up: 1 of 8") << 1 << 8 << 13;
    QTest::newRow("3 of 8") << 3 << 8 << 38;
    QTest::newRow("1 of 1") << 1 << 1 << 100;
    // 0.1 percent rounds to 0, so a caption may read 0% although a hit has been reached.
    QTest::newRow("1 of 1000") << 1 << 1000 << 0;
}

void TestSearchRun::percent() {
    QFETCH(int, hit);
    QFETCH(int, count);
    QFETCH(int, percent);
    QCOMPARE(searchPercent(hit, count), percent);
}

void TestSearchRun::captionsAndPumps_data() {
    QTest::addColumn<int>("hits");
    QTest::addColumn<QStringList>("shares");
    QTest::newRow("three hits") << 3 << QStringList{"33", "67", "100"};
    QTest::newRow("four hits") << 4 << QStringList{"25", "50", "75", "100"};
}

void TestSearchRun::captionsAndPumps() {
    QFETCH(int, hits);
    QFETCH(QStringList, shares);
    std::vector<Entry> entries;
    for (int k = 0; k < hits; ++k) {
        entries.push_back(
            file(2 + k, QStringLiteral("\\hit%1").arg(k), 1, QStringLiteral("1 bytes")));
    }
    // The volume without entries still gets its caption and its pump, which is the reason for the
    // 2 in the expected pump count.
    const Volumes volumes = {{QStringLiteral("empty"), QStringLiteral("Empty"), {}},
                             {QStringLiteral("v"), QStringLiteral("Vol"), entries}};
    Fixture fx(volumes);
    RecordingProgress progress;
    // On the caller's connection: waiting for a worker would pump besides.
    SearchOptions options = fx.options();
    options.threads = 0;
    const SearchResult result = runSearch(fx.databasePath(), tablesOf(volumes), -1,
                                          nameCondition(QStringLiteral("hit")), options, progress);
    QCOMPARE(result.hitsReported, std::int64_t(hits));
    QStringList expected = {QStringLiteral("Now searching Empty"),
                            QStringLiteral("Now searching Vol")};
    // The share is the number of the hit among the hits of its volume: for three hits 1/3, 2/3 and
    // 3/3 give 33, 67 and 100.
    for (const QString& share : shares) {
        expected << QStringLiteral("Now searching Vol (%1% Complete)").arg(share);
    }
    QCOMPARE(progress.captions, expected);
    // Events run once per volume and once per hit.
    QCOMPARE(progress.pumps, 2 + hits);
}

void TestSearchRun::abort_data() {
    QTest::addColumn<QString>("abortAtCaption");  // the click arrives while this caption shows
    QTest::addColumn<QStringList>("lines");

    // Beta has two entries but one hit, so its first hit already shows 100%. The caption comes
    // before the hit's text is written: the heading and the start of the line are in the file, the
    // path is not, and the abort note takes its place.
    QTest::newRow("at the first hit")
        << "Now searching Beta (100% Complete)"
        << QStringList{"{\\b\\ul\\cf2 Beta}", "\\par  ", kAborted, kEnd};
    QTest::newRow("during the second volume")
        << "Now searching Gamma (100% Complete)"
        << QStringList{"{\\b\\ul\\cf2 Beta}",
                       "\\par  \\\\b\\\\read.txt . . . (10 bytes) -- first",
                       "\\par",
                       "\\par {\\b\\ul\\cf2 Gamma}",
                       "\\par  \\\\g\\\\read1 . . . (1 bytes)",
                       "\\par  ",
                       kAborted,
                       kEnd};
    // Delta has no hit at which the abort could be noticed, yet the run must still end as aborted
    // and add the note after Gamma's last hit.
    QTest::newRow("after the last hit")
        << "Now searching Delta"
        << QStringList{"{\\b\\ul\\cf2 Beta}",
                       "\\par  \\\\b\\\\read.txt . . . (10 bytes) -- first",
                       "\\par",
                       "\\par {\\b\\ul\\cf2 Gamma}",
                       "\\par  \\\\g\\\\read1 . . . (1 bytes)",
                       "\\par  \\\\g\\\\read2 . . . (2 bytes)",
                       "\\par  ",
                       kAborted,
                       kEnd};
    // Alpha has no hits, so a click during it takes effect at the next hit, the first of Beta.
    // That is why Beta's heading is there and the result equals that of the first row.
    QTest::newRow("before any hit: no no-hit line")
        << "Now searching Alpha" << QStringList{"{\\b\\ul\\cf2 Beta}", "\\par  ", kAborted, kEnd};
}

void TestSearchRun::abort() {
    QFETCH(QString, abortAtCaption);
    QFETCH(QStringList, lines);
    Volumes volumes = threeVolumes();
    // A volume without hits at the end gives a moment after the last hit at which the click can
    // arrive.
    volumes.push_back({QStringLiteral("delta"), QStringLiteral("Delta"), {}});
    Fixture fx(volumes);
    RecordingProgress progress;
    // Sets the flag from inside the pump, as a real click would be delivered while the search lets
    // events run. The last caption tells which point of the run has been reached.
    progress.onPump = [&](RecordingProgress& p) {
        if (p.captions.last() == abortAtCaption)
            p.abortFlag = true;
    };
    const SearchResult result =
        runSearch(fx.databasePath(), tablesOf(volumes), -1, nameCondition(QStringLiteral("read")),
                  fx.options(), progress);
    QCOMPARE(int(result.status), int(SearchResult::Status::Aborted));
    // The run has to take back the request it obeyed, otherwise the next search with the same
    // progress object would begin with an abort pending.
    QVERIFY(!progress.abortRequested());
    QCOMPARE(bodyLines(fx.resultPath()), lines);
    QVERIFY(progress.captions.contains(abortAtCaption));
}

void TestSearchRun::structuredHits() {
    const Volumes volumes = threeVolumes();
    Fixture fx(volumes);
    RecordingProgress progress;
    const SearchResult result =
        runSearch(fx.databasePath(), tablesOf(volumes), -1, nameCondition(QStringLiteral("read")),
                  fx.options(), progress);
    // Alpha has no hits and is left out, so positions in result.volumes are not positions in the
    // table list: 0 is Beta here, not Alpha.
    QCOMPARE(result.volumes.size(), std::size_t(2));
    QCOMPARE(result.hitsReported, std::int64_t(3));
    const VolumeHits& beta = result.volumes[0];
    QCOMPARE(beta.tableName, QStringLiteral("beta"));
    QCOMPARE(beta.volumeName, QStringLiteral("Beta"));
    QCOMPARE(beta.count, std::int64_t(1));
    QCOMPARE(beta.hits.size(), std::size_t(1));
    QCOMPARE(beta.hits[0].indexKey, std::int64_t(2));
    QCOMPARE(beta.hits[0].name, QByteArray("read"));
    QCOMPARE(beta.hits[0].extension, QByteArray("txt"));
    QCOMPARE(beta.hits[0].description, QByteArray("first"));
    QCOMPARE(beta.hits[0].fileSize, std::int64_t(10));
    QCOMPARE(beta.hits[0].isDir, false);
    // The structured hit carries the stored path as it is, with doubled backslashes and the size
    // text at its end, so it cannot be used directly as a file name.
    QCOMPARE(beta.hits[0].path, QByteArray("\\\\b\\\\read.txt . . . (10 bytes)"));
    const VolumeHits& gamma = result.volumes[1];
    QCOMPARE(gamma.volumeName, QStringLiteral("Gamma"));
    QCOMPARE(gamma.count, std::int64_t(2));
    QCOMPARE(gamma.hits.size(), std::size_t(2));
    QCOMPARE(gamma.hits[0].indexKey, std::int64_t(2));
    // The key is that of the catalogue entry, not the number of the hit: key 3 is the entry "x",
    // which does not match, so the second hit has key 4.
    QCOMPARE(gamma.hits[1].indexKey, std::int64_t(4));
    QVERIFY(gamma.hits[1].extension.isEmpty());
}

void TestSearchRun::sameResultOnAnyThreadCount_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("caller's connection alone") << 0;
    QTest::newRow("one worker") << 1;
    QTest::newRow("two workers") << 2;
    QTest::newRow("more workers than volumes") << 8;
}

void TestSearchRun::sameResultOnAnyThreadCount() {
    QFETCH(int, threads);
    // Ten volumes, hits in every other one, so that workers run ahead.
    Volumes volumes;
    QStringList lines;
    for (int v = 0; v < 10; ++v) {
        const QString name = QStringLiteral("Vol %1").arg(v);
        std::vector<Entry> entries;
        for (int k = 0; k < 20; ++k) {
            // Of k from 0 to 19 the values 3, 10 and 17 leave 3 when divided by 7, so each odd
            // volume has three hits: 15 in the five odd volumes, the number used in the pump
            // check.
            const bool hit = v % 2 == 1 && k % 7 == 3;
            const QString path = QStringLiteral("\\d%1\\%2%3")
                                     .arg(v)
                                     .arg(QLatin1String(hit ? "hit" : "miss"))
                                     .arg(k);
            entries.push_back(file(2 + k, path, k, QStringLiteral("%1 bytes").arg(k)));
            // The stored path can serve as the expected text unescaped because these paths have
            // neither braces nor characters beyond ASCII.
            if (hit)
                lines << QStringLiteral("\\par  ") +
                             QString::fromUtf8(storedPath(path, QStringLiteral("%1 bytes").arg(k)));
        }
        volumes.push_back({QStringLiteral("t%1").arg(v), name, entries});
    }
    Fixture fx(volumes);
    RecordingProgress progress;
    SearchOptions options = fx.options();
    options.threads = threads;
    const SearchResult result = runSearch(fx.databasePath(), tablesOf(volumes), -1,
                                          nameCondition(QStringLiteral("hit")), options, progress);
    QCOMPARE(result.error, QString());
    QStringList expected;
    int line = 0;
    // Expected lines follow the table list, whichever worker finishes first. The index into lines
    // runs on from volume to volume, three hits at a time.
    for (int v = 1; v < 10; v += 2) {
        if (v > 1)
            expected << QStringLiteral("\\par");
        expected << (v > 1 ? QStringLiteral("\\par ") : QString()) +
                        QStringLiteral("{\\b\\ul\\cf2 Vol %1}").arg(v);
        for (int k = 0; k < 3; ++k)
            expected << lines[line++];
    }
    expected << kEnd;
    QCOMPARE(bodyLines(fx.resultPath()), expected);
    // A pump per volume and per hit; waiting for a worker's volume pumps
    // every 25 ms besides, as often as the machine is slow (a sanitizer build).
    if (threads == 0)
        QCOMPARE(progress.pumps, 10 + 15);
    else
        QVERIFY2(progress.pumps >= 10 + 15, qPrintable(QString::number(progress.pumps)));
}

void TestSearchRun::withoutResultFile() {
    const Volumes volumes = threeVolumes();
    Fixture fx(volumes);
    RecordingProgress progress;
    // No header is needed when no result file is written.
    const SearchOptions options{{}, QStringLiteral("/nonexistent/header.rtf"), false};
    const SearchResult result = runSearch(fx.databasePath(), tablesOf(volumes), -1,
                                          nameCondition(QStringLiteral("read")), options, progress);
    QCOMPARE(result.error, QString());
    QVERIFY(!result.resultFileWritten);
    QVERIFY(!QFile::exists(fx.resultPath()));
    QCOMPARE(result.volumes.size(), std::size_t(2));
    QCOMPARE(result.volumes[1].count, std::int64_t(2));
    // Without a result file the hits are counted but not kept, so code that needs the number must
    // read count and not the size of hits.
    QVERIFY(result.volumes[1].hits.empty());
    QCOMPARE(result.hitsReported, std::int64_t(3));
}

void TestSearchRun::missingTablesContributeNothing() {
    const Volumes volumes = threeVolumes();
    Fixture fx(volumes);
    {
        // The block ends the life of this connection before the search opens the same database.
        Database db = Database::open(fx.databasePath());
        db.execute(QStringLiteral("DROP TABLE beta"));  // Index row without its table
    }
    std::vector<QString> tables = tablesOf(volumes);
    tables.insert(tables.begin(), QStringLiteral("gone"));   // neither row nor table
    tables.insert(tables.begin(), QStringLiteral("Index"));  // never a volume table
    RecordingProgress progress;
    const SearchResult result =
        runSearch(fx.databasePath(), tables, -1, nameCondition(QStringLiteral("read")),
                  fx.options(), progress);
    QCOMPARE(result.error, QString());
    // Beta would have had a hit, but without its table it leaves no heading behind, so Gamma
    // becomes the first heading and has no \par before it.
    QCOMPARE(bodyLines(fx.resultPath()),
             (QStringList{"{\\b\\ul\\cf2 Gamma}", "\\par  \\\\g\\\\read1 . . . (1 bytes)",
                          "\\par  \\\\g\\\\read2 . . . (2 bytes)", kEnd}));
}

void TestSearchRun::failuresKeepEarlierResult_data() {
    QTest::addColumn<bool>("headerMissing");
    QTest::addColumn<bool>("databaseMissing");
    QTest::addColumn<QString>("headerInstead");  // what replaces the header, if anything
    QTest::newRow("header missing") << true << false << QString();
    QTest::newRow("database missing") << false << true << QString();
    // Opening a FIFO for reading waits until somebody writes to it, and /dev/zero in the next row
    // has no end. Both must be refused as a header instead of hanging the search or filling
    // memory.
    QTest::newRow("header a FIFO") << true << false << QStringLiteral("fifo");
    QTest::newRow("header a link to /dev/zero") << true << false << QStringLiteral("/dev/zero");
}

void TestSearchRun::failuresKeepEarlierResult() {
    QFETCH(bool, headerMissing);
    QFETCH(bool, databaseMissing);
    QFETCH(QString, headerInstead);
    const Volumes volumes = threeVolumes();
    Fixture fx(volumes);
    {
        QFile earlier(fx.resultPath());
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier result\r\n");
    }
    // The rows that put something else in the header's place set this flag as well, because
    // neither mkfifo nor QFile::link replaces an existing file.
    if (headerMissing)
        QVERIFY(QFile::remove(fx.headerPath()));
    if (headerInstead == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(fx.headerPath()).constData(), 0600), 0);
    else if (!headerInstead.isEmpty())
        QVERIFY(QFile::link(headerInstead, fx.headerPath()));
    if (databaseMissing)
        QVERIFY(QFile::remove(fx.databasePath()));
    RecordingProgress progress;
    const SearchResult result =
        runSearch(fx.databasePath(), tablesOf(volumes), -1, nameCondition(QStringLiteral("read")),
                  fx.options(), progress);
    QCOMPARE(int(result.status), int(SearchResult::Status::Failed));
    QVERIFY(!result.error.isEmpty());
    QVERIFY(!result.resultFileWritten);
    QFile earlier(fx.resultPath());
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier result\r\n"));
    // The pattern also matches names that continue after "search.txt", so a partly written file
    // left beside the result would show up here.
    QCOMPARE(QDir(QFileInfo(fx.resultPath()).absolutePath())
                 .entryList({QStringLiteral("search.txt*")}, QDir::Files),
             QStringList{QStringLiteral("search.txt")});
}

void TestSearchRun::deliveredHeader() {
    const QString header = QStringLiteral(KADRIX_BIN_DIR "/header.rtf");
    QFile f(header);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(header));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("{\\rtf1"));
    // The colour table: the automatic colour, then entries 1 and 2.
    const qsizetype table = text.indexOf("{\\colortbl");
    QVERIFY(table >= 0);
    // Takes the table from its opening brace up to the first closing one. Each entry ends in a
    // semicolon, so three of them mean entries 0 to 2, and \cf2 in the headings has a colour to
    // refer to.
    const QByteArray colours = text.mid(table, text.indexOf('}', table) - table);
    QCOMPARE(colours.count(';'), 3);
    // The document group stays open for the result's last line.
    QCOMPARE(text.count('{') - text.count('}'), 1);

    // A whole result made with it has balanced groups.
    const Volumes volumes = threeVolumes();
    Fixture fx(volumes);
    RecordingProgress progress;
    const SearchOptions options{fx.resultPath(), header, true};
    const SearchResult result = runSearch(fx.databasePath(), tablesOf(volumes), -1,
                                          nameCondition(QStringLiteral("read")), options, progress);
    QCOMPARE(result.error, QString());
    QFile r(fx.resultPath());
    QVERIFY(r.open(QIODevice::ReadOnly));
    QByteArray all = r.readAll();
    // Escaped characters are removed so that only group braces are counted. Double backslashes
    // have to go first: in "\\{" the brace opens a group, and removing "\{" first would take it
    // for an escaped one.
    all.replace("\\\\", "").replace("\\{", "").replace("\\}", "");
    QCOMPARE(all.count('{'), all.count('}'));
}

void TestSearchRun::catalogInListOrder() {
    // Read in the order beta, alpha; the volume list sorts them by name.
    const Volumes volumes = {
        {QStringLiteral("t1"),
         QStringLiteral("beta"),
         {file(2, QStringLiteral("\\x1"), 1, QStringLiteral("1 bytes"))}},
        {QStringLiteral("t2"),
         QStringLiteral("Alpha"),
         {file(2, QStringLiteral("\\x2"), 1, QStringLiteral("1 bytes"))}},
    };
    Fixture fx(volumes);
    RecordingProgress progress;
    test::ScriptedPrompter prompter;
    SearchRequest request;
    request.databasePath = fx.databasePath();
    request.criteria.fileNameChecked = true;
    request.criteria.fileName = QStringLiteral("x");
    request.options = fx.options();
    // Unlike runSearch, searchCatalog gets no table list and reads the volumes from the catalogue
    // itself. The scope is left at its default here, and both volumes are searched.
    const SearchResult result = searchCatalog(request, prompter, progress);
    QCOMPARE(result.error, QString());
    QCOMPARE(bodyLines(fx.resultPath()),
             (QStringList{"{\\b\\ul\\cf2 Alpha}", "\\par  \\\\x2 . . . (1 bytes)", "\\par",
                          "\\par {\\b\\ul\\cf2 beta}", "\\par  \\\\x1 . . . (1 bytes)", kEnd}));
    // Position 1 of that order is beta.
    request.scope = 1;
    const SearchResult one = searchCatalog(request, prompter, progress);
    // In the order of the catalogue, position 1 would be Alpha in table t2; finding beta shows
    // that the scope counts in the sorted list.
    QCOMPARE(one.volumes.size(), std::size_t(1));
    QCOMPARE(one.volumes[0].volumeName, QStringLiteral("beta"));
}

// Runs on a core application without a GUI, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchRun)
#include "test_search_run.moc"
