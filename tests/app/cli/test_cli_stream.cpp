// kadrix-cli search writes its hits as it reads them, volume by volume: the
// order, the headings' counts and the documents stay whole across volumes,
// a volume without hits, --limit and --sort; a reader that goes away ends
// the writing without a word.
#include "tests/support/CatalogFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

namespace {

// What one run of the program leaves behind. cli() fills it by position, so the order of the
// fields (exit code, standard output, standard error) is part of its contract. The -1 stands until
// a run has been stored.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Builds the catalogue row of a file directly below the root: the parent is fixed at key 1 and the
// depth at 2, so callers number their files from 2. Without a description the field stays unset,
// and the expected text then has no " -- " part.
test::Entry file(std::int64_t key, const char* name, const char* ext, std::int64_t size,
                 std::optional<QByteArray> description = std::nullopt) {
    test::Entry e;
    e.key = key;
    e.name = name;
    e.extension = QByteArray(ext);
    e.size = size;
    e.description = std::move(description);
    // The size in the path is fixed text: "hit-b" and "txt" give "\hit-b.txt . . . (1 KB)"
    // whatever the size argument says. Expected listings therefore show 1 KB for a file of 300 as
    // for one of 900, while sorting by size has the real numbers to work with.
    e.path = QByteArray("\\") + name + '.' + ext + " . . . (1 KB)";
    e.parent = 1;
    e.indent = 2;
    return e;
}

// The volumes of a --json document or of --jsonl lines: name, count (the
// document's) and the hits' paths.
QStringList volumesOf(const QJsonArray& volumes) {
    // Turns volumes into strings that QCOMPARE can show, such as "Alpha 2: /hit-b.txt /hit-a.txt".
    // An object without a count gives 0, which is what the groups built from --jsonl lines look
    // like.
    QStringList seen;
    for (const QJsonValue& v : volumes) {
        QStringList paths;
        for (const QJsonValue& h : v[QStringLiteral("hits")].toArray())
            paths << h[QStringLiteral("path")].toString();
        seen << QStringLiteral("%1 %2: %3")
                    .arg(v[QStringLiteral("volume")].toString())
                    .arg(v[QStringLiteral("count")].toInteger())
                    .arg(paths.join(QLatin1Char(' ')));
    }
    return seen;
}

}  // namespace

// Runs the real program against two catalogues that are written once. The rows of each test vary
// the options; the test bodies compare whole outputs, so a change in order, heading or separator
// shows at once.
class TestCliStream : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    QString m_db;
    QString m_bigDb;

    // Starts the program with --db in front of the command and blocks for up to two minutes. Both
    // output channels are kept apart, so that the tests can demand an empty error channel.
    Run cli(const QString& db, const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private Q_SLOTS:
    void initTestCase() {
        m_program = test::programCopy(m_dir.filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = m_dir.filePath(QStringLiteral("three.mdb"));
        {
            // The block ends this object's life before a test starts the program on the same file.
            Database db = test::newCatalog(m_db);
            // Keys and names disagree on purpose of the order checks: hit-b has key 2 and hit-a
            // key 4, so an unsorted run gives b before a, and sorting by name or path turns them
            // round. "other" does not contain "hit" and must stay out of the count.
            test::addIndexedVolume(db, QStringLiteral("alpha"), QStringLiteral("Alpha"),
                                   {file(2, "hit-b", "txt", 300, "second"),
                                    file(3, "other", "doc", 10), file(4, "hit-a", "txt", 100)});
            // Searched between the two, with nothing to find.
            test::addIndexedVolume(db, QStringLiteral("empty"), QStringLiteral("Empty"),
                                   {file(2, "nothing", "txt", 5)});
            // "zhit" shows that --name matches inside a name. With 900 against 200 it moves ahead
            // of hit-c under --sort size, though it comes later by key and by name.
            test::addIndexedVolume(db, QStringLiteral("gamma"), QStringLiteral("Gamma"),
                                   {file(2, "hit-c", "jpg", 200), file(3, "zhit", "txt", 900)});
        }
        // Far more text than a pipe holds.
        m_bigDb = m_dir.filePath(QStringLiteral("big.mdb"));
        Database big = test::newCatalog(m_bigDb);
        test::addLargeVolume(big, QStringLiteral("huge"), QStringLiteral("Huge"), 40000);
    }

    // Text and the bare paths, byte for byte as they were printed when the
    // whole result was gathered first.
    void textInVolumeOrder_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("text") << QStringList{}
                              << QByteArray(
                                     "Alpha (2 found)\n"
                                     "  \\hit-b.txt . . . (1 KB) -- second\n"
                                     "  \\hit-a.txt . . . (1 KB)\n"
                                     "Gamma (2 found)\n"
                                     "  \\hit-c.jpg . . . (1 KB)\n"
                                     "  \\zhit.txt . . . (1 KB)\n");
        // The limit crosses a volume; the heading keeps the volume's count.
        QTest::newRow("text, limit") << QStringList{QStringLiteral("--limit"), QStringLiteral("3")}
                                     << QByteArray(
                                            "Alpha (2 found)\n"
                                            "  \\hit-b.txt . . . (1 KB) -- second\n"
                                            "  \\hit-a.txt . . . (1 KB)\n"
                                            "Gamma (2 found)\n"
                                            "  \\hit-c.jpg . . . (1 KB)\n");
        // Alpha uses up the limit of 2, so Gamma must not even get a heading.
        QTest::newRow("text, limit in the first")
            << QStringList{QStringLiteral("--limit"), QStringLiteral("2")}
            << QByteArray(
                   "Alpha (2 found)\n"
                   "  \\hit-b.txt . . . (1 KB) -- second\n"
                   "  \\hit-a.txt . . . (1 KB)\n");
        // Sorting works inside a volume, largest first: 300 and 100 in Alpha, then 900 and 200 in
        // Gamma. The 900 does not move ahead of Alpha's files.
        QTest::newRow("text, sort by size")
            << QStringList{QStringLiteral("--sort"), QStringLiteral("size")}
            << QByteArray(
                   "Alpha (2 found)\n"
                   "  \\hit-b.txt . . . (1 KB) -- second\n"
                   "  \\hit-a.txt . . . (1 KB)\n"
                   "Gamma (2 found)\n"
                   "  \\zhit.txt . . . (1 KB)\n"
                   "  \\hit-c.jpg . . . (1 KB)\n");
        // The first two names of all: both in Alpha.
        QTest::newRow("text, sort by name, limit")
            << QStringList{QStringLiteral("--sort"), QStringLiteral("name"),
                           QStringLiteral("--limit"), QStringLiteral("2")}
            << QByteArray(
                   "Alpha (2 found)\n"
                   "  \\hit-a.txt . . . (1 KB)\n"
                   "  \\hit-b.txt . . . (1 KB) -- second\n");
        // The length is given because a literal with NUL bytes would otherwise end at the first
        // one. Three names take 11 bytes each with their NUL and "/zhit.txt" takes 10: 3 * 11 + 10
        // = 43.
        QTest::newRow("-0") << QStringList{QStringLiteral("-0")}
                            << QByteArray("/hit-b.txt\0/hit-a.txt\0/hit-c.jpg\0/zhit.txt\0", 43);
        // Three entries of 11 bytes make 33; the NUL after the last entry belongs to the output.
        QTest::newRow("-0, limit")
            << QStringList{QStringLiteral("-0"), QStringLiteral("--limit"), QStringLiteral("3")}
            << QByteArray("/hit-b.txt\0/hit-a.txt\0/hit-c.jpg\0", 33);
        QTest::newRow("nothing found")
            << QStringList{QStringLiteral("--volume"), QStringLiteral("Empty")}
            << QByteArray("Nothing found.\n");
    }
    void textInVolumeOrder() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, expected);
        const Run r = cli(m_db, QStringList{QStringLiteral("search"), QStringLiteral("--name"),
                                            QStringLiteral("hit")} +
                                    options);
        // The output is compared before the exit code, so a failing row shows the differing text
        // first.
        QCOMPARE(r.out, expected);
        QCOMPARE(r.err, QByteArray());
        // A search without hits exits with 1, as grep does. The expected text tells which case a
        // row is.
        QCOMPARE(r.exitCode, expected.startsWith("Nothing") ? 1 : 0);
    }

    // The --json document written as it goes is the one QJsonDocument
    // writes for the same values, with the total at its head; --jsonl holds
    // the same hits in the same order.
    void jsonInVolumeOrder_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("hitCount");
        QTest::addColumn<QStringList>("volumes");
        const QStringList all{QStringLiteral("Alpha 2: /hit-b.txt /hit-a.txt"),
                              QStringLiteral("Gamma 2: /hit-c.jpg /zhit.txt")};
        QTest::newRow("all") << QStringList{} << 4 << all;
        // The limit cuts Gamma's hits to one but not its count: the document says 2 and lists a
        // single path, while hit_count is 3, the number of hits written.
        QTest::newRow("limit") << QStringList{QStringLiteral("--limit"), QStringLiteral("3")} << 3
                               << QStringList{all[0], QStringLiteral("Gamma 2: /hit-c.jpg")};
        // Only Alpha changes under this sort. Gamma's paths are in order already, so its string is
        // taken from the unsorted row.
        QTest::newRow("sort by path")
            << QStringList{QStringLiteral("--sort"), QStringLiteral("path")} << 4
            << QStringList{QStringLiteral("Alpha 2: /hit-a.txt /hit-b.txt"), all[1]};
        QTest::newRow("one volume, none found")
            << QStringList{QStringLiteral("--volume"), QStringLiteral("Empty")} << 0
            << QStringList{};
    }
    void jsonInVolumeOrder() {
        QFETCH(QStringList, options);
        QFETCH(int, hitCount);
        QFETCH(QStringList, volumes);
        const QStringList search{QStringLiteral("search"), QStringLiteral("--name"),
                                 QStringLiteral("hit")};
        const Run doc = cli(m_db, search + options + QStringList{QStringLiteral("--json")});
        QCOMPARE(doc.err, QByteArray());
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(doc.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Parsing and printing again must give the same bytes. This holds the streamed document to
        // QJsonDocument's indentation, key order and number format, which a comparison of values
        // would let slip.
        QCOMPARE(doc.out, parsed.toJson(QJsonDocument::Indented));
        QCOMPARE(parsed[QStringLiteral("hit_count")].toInteger(), hitCount);
        // The default of true makes a document without the key fail here as well.
        QCOMPARE(parsed[QStringLiteral("aborted")].toBool(true), false);
        QCOMPARE(volumesOf(parsed[QStringLiteral("volumes")].toArray()), volumes);

        // The lines, gathered into volumes as they come.
        const Run lines = cli(m_db, search + options + QStringList{QStringLiteral("--jsonl")});
        QCOMPARE(lines.err, QByteArray());
        QJsonArray byVolume;
        QJsonObject current;
        QJsonArray hits;
        for (const QByteArray& line : lines.out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject hit = QJsonDocument::fromJson(line).object();
            // A line that is not a JSON object parses to an empty one; the message then shows the
            // line itself.
            QVERIFY2(!hit.isEmpty(), line.constData());
            // A new volume name closes the group before it. At the first line current is still
            // empty, so the names differ, but there are no hits yet and nothing is added.
            if (hit[QStringLiteral("volume")] != current[QStringLiteral("volume")]) {
                if (!hits.isEmpty())
                    byVolume << QJsonObject{{QStringLiteral("volume"), current["volume"]},
                                            {QStringLiteral("hits"), hits}};
                current = hit;
                hits = {};
            }
            hits << hit;
        }
        // No further line closes the last group, so it is added here. With no output at all there
        // are no hits, and the result stays empty.
        if (!hits.isEmpty())
            byVolume << QJsonObject{{QStringLiteral("volume"), current["volume"]},
                                    {QStringLiteral("hits"), hits}};
        QStringList expected = volumes;
        // The groups built above carry no count, so volumesOf() gives them 0. The expected "Alpha
        // 2: ..." becomes "Alpha 0: ..." to match.
        for (QString& v : expected)
            v.replace(QRegularExpression(QStringLiteral(" \\d+:")), QStringLiteral(" 0:"));
        QCOMPARE(volumesOf(byVolume), expected);
    }

    // A reader that stops early (head) ends the search: no message, no
    // failure, whatever the form.
    void closedPipeEndsQuietly_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QByteArray>("head");
        // The expected text also sets how much is read: its size becomes the argument of head -c,
        // so the reader goes away after exactly these bytes.
        QTest::newRow("text") << QString() << QByteArray("Huge (40000 found)\n  \\file2.txt");
        QTest::newRow("--json") << QStringLiteral("--json")
                                << QByteArray("{\n    \"aborted\": false");
        QTest::newRow("--jsonl") << QStringLiteral("--jsonl")
                                 << QByteArray("{\"description\":\"note 2\"");
        // "/file2.txt" is 10 bytes, the NUL one more, and "/file3.txt" another 10, which makes 21.
        QTest::newRow("-0") << QStringLiteral("-0") << QByteArray("/file2.txt\0/file3.txt", 21);
        // Names are compared as text, so file10 comes before file2 here, unlike in the unsorted
        // rows.
        QTest::newRow("--sort") << QStringLiteral("--sort=name")
                                << QByteArray("Huge (40000 found)\n  \\file10.txt");
    }
    void closedPipeEndsQuietly() {
        QFETCH(QString, form);
        QFETCH(QByteArray, head);
        QProcess p;
        // Bash is needed for PIPESTATUS, which holds the program's own exit code where $? would
        // give head's. The program, the catalogue and the form arrive as $0, $1 and $2. $2 is left
        // unquoted so that the empty form of the text row adds no argument.
        p.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --db \"$1\" search --name file $2 | head -c %1; "
                                "echo \" status ${PIPESTATUS[0]}\" >&2")
                     .arg(head.size()),
                 m_program, m_bigDb, form});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.readAllStandardOutput(), head);
        // The program's error output lands in the same channel as the echo, so a single word from
        // it would break this comparison. Death by SIGPIPE would show as status 141.
        QCOMPARE(p.readAllStandardError(), QByteArray(" status 0\n"));
    }
};

// QTEST_GUILESS_MAIN starts the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestCliStream)
#include "test_cli_stream.moc"
