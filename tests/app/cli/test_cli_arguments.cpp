// kadrix-cli taking its arguments strictly (a value it cannot use is refused
// with exit 2 and its name, never read as something else), and what search's
// filters, orders and limits find on two catalogued folders.
#include "tests/support/DriveFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Runs the command-line program as a child process on a catalog of two small generated folder
// trees, and compares exit codes, both output streams and the JSON it prints. The catalog is built
// once, before the first test, and the tests share it without adding to it, so the sizes and dates
// written there are what the expected hits rest on. Each command goes through one helper that
// captures a finished run; its standard output is then parsed as JSON and flattened into a list of
// hits that can be compared in order. Refused and accepted arguments are table-driven: a _data
// method supplies the rows and the method of the same name checks one row at a time.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is not a JSON object gives an empty object, so lookups on it yield defaults
    // instead of failing; check the exit code as well.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// A file of `size` bytes changed in `year` (its first second, UTC).
bool writeFile(const QString& path, qint64 size, int year) {
    // The result is not looked at because a missing parent folder makes the open below fail.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, 'x')) != size)
        return false;
    // Closed before the time is set: data flushed afterwards would give the file the current time
    // again.
    f.close();
    // Counted in UTC so that the machine's time zone does not shift it: 2001 gives 978307200.
    const qint64 seconds =
        QDateTime(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    // The first element is the access time, the second the modification time.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// "Volume:/path" of each hit, in the order printed.
QStringList hits(const QJsonObject& doc) {
    // Volumes and hits are walked in array order and not sorted, since the tests compare the order
    // too. Missing keys read as empty arrays, so a document without volumes gives an empty list.
    QStringList out;
    for (const QJsonValue& v : doc.value(QStringLiteral("volumes")).toArray()) {
        for (const QJsonValue& h : v.toObject().value(QStringLiteral("hits")).toArray()) {
            const QJsonObject e = h.toObject();
            out << e.value(QStringLiteral("volume")).toString() + QLatin1Char(':') +
                       e.value(QStringLiteral("path")).toString();
        }
    }
    return out;
}

// Every file but the volume marker the program writes into a root.
const QStringList kUserFiles{"--files", "--glob", "[!K]*"};

}  // namespace

class TestCliArguments : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The copy of the program inside the temporary folder, not the one in the build folder.
    QString m_program;
    QString m_db;

    // Puts --db with the test catalog in front of the given arguments, so callers pass only the
    // command and its options. Blocks until the program ends, for 60 seconds at most, then
    // collects both streams.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& rel) const { return m_dir.filePath(rel); }

private Q_SLOTS:
    // Two volumes: Alpha with a folder Folder1 and a file whose name holds
    // "Folder1", Beta with a folder Folder1 too; sizes around 1k and 2M, one
    // year apart from file to file.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Child processes inherit the environment, so this has to precede the first cli call to
        // give them all the same locale.
        qputenv("LC_ALL", "C.UTF-8");
        const QString bin = path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // The file name doubles as the failure message, which shows which of the copies did not
        // succeed.
        for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QLatin1String(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QLatin1String(f)), f);
        }
        m_program = bin + QStringLiteral("/kadrix-cli");
        // Replaces the whole permission set of the copy; without the execute bit the program could
        // not be started.
        QFile::setPermissions(
            m_program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("system"))));
        m_db = path(QStringLiteral("cat.mdb"));
        // The catalog must exist before the folders can be catalogued into it below.
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);

        const QString alpha = path(QStringLiteral("alpha"));
        QVERIFY(writeFile(alpha + QStringLiteral("/Folder1/a.txt"), 100, 2001));
        QVERIFY(writeFile(alpha + QStringLiteral("/Folder1/big.bin"), 3000, 2003));
        // Exactly 1024 bytes, so it sits on the 1k bound and shows whether a limit includes its
        // own value.
        QVERIFY(writeFile(alpha + QStringLiteral("/notes/Folder1note.txt"), 1024, 2002));
        const QString beta = path(QStringLiteral("beta"));
        QVERIFY(writeFile(beta + QStringLiteral("/huge.iso"), 2621440, 2004));  // 2.5M
        // Exactly 2048 bytes, the upper bound of the row with a fraction, and the oldest file of
        // all.
        QVERIFY(writeFile(beta + QStringLiteral("/Folder1/c.txt"), 2048, 2000));
        for (const auto& [folder, name] : {std::pair(alpha, "Alpha"), std::pair(beta, "Beta")}) {
            const Run r = cli(
                {QStringLiteral("catalog"), folder, QStringLiteral("--name"), QLatin1String(name)});
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
    }

    // Each argument the command cannot use: exit 2, a message that names it,
    // nothing on standard output.
    void refusedArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("word");
        // The word is the start of the message after "kadrix-cli: ", so a row may give just the
        // option or more of the text.
        const auto row = [](const char* name, QStringList args, const char* word) {
            QTest::newRow(name) << args << QByteArray(word);
        };
        row("glob, [ not closed", {"search", "--glob", "[abc"}, "--glob \"[abc\": the [ at");
        row("glob, range high to low", {"search", "--glob", "[z-a]*"}, "--glob \"[z-a]*\"");
        row("regex", {"search", "--regex", "(a"}, "--regex \"(a\"");
        row("date, no such month", {"search", "--newer", "2024-13-01"}, "--newer: \"2024-13-01\"");
        row("date, words", {"search", "--older", "yesterday"}, "--older: \"yesterday\"");
        row("mb, negative", {"search", "--min-mb", "-1"}, "--min-mb: \"-1\" is negative");
        row("mb, negative at most", {"search", "--max-mb", "-0.5"},
            "--max-mb: \"-0.5\" is negative");
        row("mb, no number", {"search", "--max-mb", "lots"}, "--max-mb: \"lots\"");
        row("size, negative", {"search", "--min-size", "-1k"}, "--min-size: \"-1k\" is negative");
        row("size, unknown unit", {"search", "--max-size", "2X"},
            "--max-size: \"2X\" is not a size");
        row("size, empty", {"search", "--min-size", ""}, "--min-size: \"\" is not a size");
        // A general number parser would read this as 1000.
        row("size, exponent", {"search", "--min-size", "1e3"}, "--min-size: \"1e3\"");
        // 9000000 times 2^40 is about 9.9e18, above the 2^63 (about 9.22e18) that is 8 EiB.
        row("size, beyond 8 EiB", {"search", "--max-size", "9000000T"}, "--max-size");
        row("sort mode", {"search", "--glob", "*", "--sort", "random"}, "--sort: \"random\"");
        row("sort, tree's mode", {"search", "--glob", "*", "--sort", "name-az"}, "--sort");
        row("limit zero", {"search", "--glob", "*", "--limit", "0"}, "--limit: \"0\"");
        row("limit, no number", {"search", "--glob", "*", "--limit", "ten"}, "--limit: \"ten\"");
        row("name twice", {"search", "--name", "a", "--name", "b"}, "--name given more than once");
        // Both spellings count as the same option.
        row("glob twice, = form", {"search", "--glob=a", "--glob", "b"}, "--glob given more");
        row("limit twice", {"search", "--glob", "*", "--limit", "1", "--limit", "2"},
            "--limit given");
        // The one row that starts with --db: cli already puts one in front, so the program sees
        // two.
        row("database twice", {"--db", "x.mdb", "volumes"}, "--db given more than once");
        row("depth twice", {"tree", "Alpha", "--depth", "1", "--depth", "2"}, "--depth given");
        row("unknown option", {"search", "--colour", "red"}, "unknown option --colour");
        row("describe, empty path", {"describe", "Alpha", "", "text"}, "PATH is empty");
        row("tree, empty path", {"tree", "Alpha", ""}, "PATH is empty");
    }
    void refusedArguments() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, word);
        const Run r = cli(args);
        QCOMPARE(r.exitCode, 2);
        // A prefix check, so nothing may be printed on standard error ahead of the message.
        QVERIFY2(r.err.startsWith("kadrix-cli: " + word), r.err.constData());
        QVERIFY2(r.out.isEmpty(), r.out.constData());
    }

    // describe VOLUME "" TEXT once gave the root that text.
    void anEmptyPathDescribesNothing() {
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Alpha"), QString(),
                      QStringLiteral("oops")})
                     .exitCode,
                 2);
        // The exit code alone would not show that the text was left unstored, so the catalog is
        // searched for it; exit 1 means no hit.
        const Run r = cli({QStringLiteral("search"), QStringLiteral("--desc"),
                           QStringLiteral("oops"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(hits(r.json()), QStringList{});
    }

    // What search finds, and in which order, with the filters people type.
    void searchFinds_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("found");
        const QString a = QStringLiteral("Alpha:/Folder1/a.txt");
        const QString big = QStringLiteral("Alpha:/Folder1/big.bin");
        const QString note = QStringLiteral("Alpha:/notes/Folder1note.txt");
        const QString c = QStringLiteral("Beta:/Folder1/c.txt");
        const QString huge = QStringLiteral("Beta:/huge.iso");
        const auto row = [](const char* name, QStringList args, QStringList found) {
            QTest::newRow(name) << args << found;
        };
        row("name with folders finds the folders", {"--name", "Folder1", "--folders"},
            {"Alpha:/Folder1", "Beta:/Folder1"});
        // "older" is part of "Folder1", so a name matches anywhere inside, not just as a whole.
        row("name with folders, any case", {"--name", "older", "--folders"},
            {"Alpha:/Folder1", "Beta:/Folder1"});
        row("name alone finds files", {"--name", "Folder1"}, {note});
        row("name with files", {"--name", "Folder1", "--files"}, {note});
        // The 1024-byte note is included and the 100-byte a.txt is not.
        row("at least 1k", kUserFiles + QStringList{"--min-size", "1k", "--sort", "path"},
            {big, note, c, huge});
        // With 1000 bytes to the K, the 1024-byte note would drop out.
        row("1k is 1024 bytes", kUserFiles + QStringList{"--max-size", "1K", "--sort", "path"},
            {a, note});
        // The range is 1536 to 2048 bytes: note (1024) is below it, big.bin (3000) above, c.txt
        // (2048) on its upper end.
        row("KiB and a fraction",
            kUserFiles + QStringList{"--min-size", "1.5KiB", "--max-size", "2kb", "--sort", "path"},
            {c});
        // 2.5 times 1048576 is 2621440, the exact size of huge.iso; the next row asks for one byte
        // more and finds nothing.
        row("M", {"--min-size", "2.5M"}, {huge});
        row("plain bytes", {"--min-size", "2621441"}, {});
        row("G finds nothing here", {"--min-size", "1G"}, {});
        row("T and mb forms together", {"--max-size", "1T", "--min-mb", "2"}, {huge});
        // Largest first within a volume: 3000, 1024, 100, then 2621440, 2048. One order over both
        // volumes would start with huge.iso.
        row("sort by size, each volume", kUserFiles + QStringList{"--sort", "size"},
            {big, note, a, huge, c});
        // The same list as by size, because within each volume the larger files were given the
        // later years.
        row("sort by date, newest first", kUserFiles + QStringList{"--sort", "date"},
            {big, note, a, huge, c});
        // Letter case does not count here: in byte order the capital F of Folder1note.txt would
        // come before a.txt.
        row("sort by name", kUserFiles + QStringList{"--sort", "name"}, {a, big, note, c, huge});
        // The two largest of all files are kept, 2621440 and 3000 bytes, then printed by volume.
        // Cutting the printed list instead would leave big.bin and the note.
        row("limit over all volumes by size",
            kUserFiles + QStringList{"--sort", "size", "--limit", "2"}, {big, huge});
        // Keeps 2004, 2003 and 2002; a.txt (2001) and c.txt (2000) are cut.
        row("limit over all volumes by date",
            kUserFiles + QStringList{"--sort", "date", "--limit", "3"}, {big, note, huge});
        row("limit by path", kUserFiles + QStringList{"--sort", "path", "--limit", "2"}, {a, big});
        row("limit beyond the hits", {"--glob", "*.txt", "--sort", "path", "--limit", "99"},
            {a, note, c});
        row("volumes in the order given",
            {"--glob", "*.txt", "--sort", "path", "--volume", "Beta", "--volume", "Alpha"},
            {c, a, note});
        row("a volume named twice, searched once",
            {"--glob", "*.txt", "--volume", "Beta", "--volume", "Beta"}, {c});
        row("nothing found", {"--glob", "zzz*"}, {});
    }
    void searchFinds() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, found);
        const Run r = cli(QStringList{QStringLiteral("search"), QStringLiteral("--json")} + args);
        // As grep: 1 when nothing is found, and that is no error.
        QCOMPARE(r.exitCode, found.isEmpty() ? 1 : 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(hits(r.json()), found);
        // With a limit this is the number listed, so --limit 2 gives 2; the count of each volume
        // is another matter, tested below.
        QCOMPARE(r.json().value(QStringLiteral("hit_count")).toInt(), found.size());
    }

    // The limit cuts what is listed, not what each volume is said to hold.
    void limitKeepsTheCounts() {
        // The single hit left is huge.iso, the largest file in either volume.
        const Run r = cli(QStringList{QStringLiteral("search"), QStringLiteral("--json"),
                                      QStringLiteral("--sort"), QStringLiteral("size"),
                                      QStringLiteral("--limit"), QStringLiteral("1")} +
                          kUserFiles);
        QCOMPARE(r.exitCode, 0);
        const QJsonArray volumes = r.json().value(QStringLiteral("volumes")).toArray();
        // Alpha keeps no hit after the cut, so it is not in the array at all.
        QCOMPARE(volumes.size(), 1);
        QCOMPARE(volumes[0].toObject().value(QStringLiteral("volume")).toString(),
                 QStringLiteral("Beta"));
        // Both huge.iso and c.txt are counted, though just the first is listed.
        QCOMPARE(volumes[0].toObject().value(QStringLiteral("count")).toInt(), 2);
        QCOMPARE(volumes[0].toObject().value(QStringLiteral("hits")).toArray().size(), 1);
    }

    // Text output of a search without hits: the line as before, exit 1.
    void nothingFoundInText() {
        const Run r =
            cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("zzz")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray("Nothing found.\n"));
        QVERIFY(r.err.isEmpty());
    }
};

// Runs the tests without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestCliArguments)
#include "test_cli_arguments.moc"
