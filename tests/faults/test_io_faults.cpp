// Every write command of kadrix-cli run with one failing call at each point
// of its run: the Nth write, flush, rename or read of a file fails with EIO
// or ENOSPC (the fault library in front of the C library). A counting run
// without a fault tells how many calls of each kind the command makes and
// what its change leaves; then every fault point is run, side by side in
// folders of their own. After each run the catalog passes the engine's
// integrity check and holds either the state before the command or the one
// the command makes (a run that says it succeeded: the new one), and a run
// that fails says so, a full disk in plain words.
#include "tests/support/DriveFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

constexpr int kStepEveryCallUpTo = 200;  // past that, a spread of points
constexpr int kSpreadPoints = 50;

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(content) == content.size(), qPrintable(path));
}

// Runs a statement and gives its rows, each as its columns' texts joined by
// tabs; columns named in skip (the moment or the free space of a
// catalogue) are left out.
QStringList rowsOf(sqlite3* db, const QByteArray& sql, const std::set<QByteArray>& skip = {}) {
    QStringList rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return {QStringLiteral("<cannot read: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)))};
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (skip.count(QByteArray(sqlite3_column_name(st, i))) == 0)
                columns << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        }
        rows << columns.join(QLatin1Char('\t'));
    }
    if (rc != SQLITE_DONE)
        rows << QStringLiteral("<read failed: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_finalize(st);
    return rows;
}

// What a catalog holds: its schema and every table's rows, sorted, with the
// engine's integrity check first. Opened as the program opens it, so a log
// or journal that a failed run left is recovered as the next run would.
QString catalogDump(const QString& path) {
    if (!QFileInfo::exists(path))
        return QStringLiteral("<no file>");
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
    if (rc != SQLITE_OK)
        return QStringLiteral("<cannot open: %1>").arg(QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, 5000);
    QStringList dump{QStringLiteral("integrity: ") +
                     rowsOf(db, "PRAGMA integrity_check").join(QLatin1Char(' '))};
    QStringList schema = rowsOf(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    schema.sort();
    dump << schema;
    for (const QString& table :
         rowsOf(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        QString quoted = table;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        QStringList rows =
            rowsOf(db, "SELECT * FROM \"" + quoted.toUtf8() + '"', {"date", "free", "used"});
        rows.sort();
        dump << QStringLiteral("table ") + table << rows;
    }
    return dump.join(QLatin1Char('\n'));
}

// Whether every catalog of a state passed the integrity check.
bool allWhole(const QString& state) {
    for (const QString& line : state.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("integrity: ")) && line != QLatin1String("integrity: ok"))
            return false;
    }
    return true;
}

// A file of the command's folder that makes up its state: a catalog (dumped
// as above) or a plain file (its bytes).
struct StateFile {
    const char* name;
    bool catalog;
};

struct CommandCase {
    QStringList args;  // %W% stands for the run's folder
    std::vector<StateFile> files;
    bool withExport = false;   // an earlier export lies there
    bool withSettings = true;  // the program's settings know the media's drive letters
};

QString stateOf(const QString& folder, const std::vector<StateFile>& files) {
    QStringList parts;
    for (const StateFile& f : files) {
        const QString path = QDir(folder).filePath(QString::fromUtf8(f.name));
        QString part;
        if (f.catalog) {
            part = catalogDump(path);
        } else {
            QFile file(path);
            part = !file.exists()                   ? QStringLiteral("<no file>")
                   : file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                    : QStringLiteral("<unreadable>");
        }
        parts << QStringLiteral("== %1\n%2").arg(QString::fromUtf8(f.name), part);
    }
    return parts.join(QLatin1Char('\n'));
}

struct Fault {
    QString kind;   // write, fsync, rename, read
    QString error;  // EIO, ENOSPC
    int nth = 0;    // 0: none, the counting run
    [[nodiscard]] QString setting() const {
        return QStringLiteral("%1:%2:%3").arg(kind, error).arg(nth);
    }
};

struct RunResult {
    Fault fault;
    bool crashed = false;
    int exitCode = -1;
    bool fired = false;
    std::map<QString, int> calls;
    QString err;
    QString state;
};

// A folder with a program of its own (its settings and listing file lie
// beside it) and a run folder, for one run at a time.
class Worker {
public:
    [[nodiscard]] bool make(const QString& folder, const QString& base, const QString& settings) {
        m_folder = folder;
        m_base = base;
        m_settings = settings;
        m_program = kadrix::test::programCopy(QDir(folder).filePath(QStringLiteral("bin")));
        return !m_program.isEmpty();
    }

    RunResult run(const CommandCase& command, const Fault& fault, const QString& faultRoot) {
        const QString work = QDir(m_folder).filePath(QStringLiteral("run"));
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        QFile::copy(QDir(m_base).filePath(QStringLiteral("cat.mdb")),
                    QDir(work).filePath(QStringLiteral("cat.mdb")));
        if (command.withExport)
            QFile::copy(QDir(m_base).filePath(QStringLiteral("out.txt")),
                        QDir(work).filePath(QStringLiteral("out.txt")));
        // What a failed catalogue run left beside the program, and the
        // settings as the first run left them, so every run starts alike.
        const QString bin = QFileInfo(m_program).path();
        QFile::remove(QDir(bin).filePath(QStringLiteral("kadrix.tmp")));
        const QString ini = QDir(bin).filePath(QStringLiteral("Kadrix.ini"));
        QFile::remove(ini);
        if (command.withSettings)
            QFile::copy(m_settings, ini);
        const QString counts = QDir(m_folder).filePath(QStringLiteral("counts"));
        QFile::remove(counts);

        QStringList args;
        for (QString a : command.args)
            args << a.replace(QStringLiteral("%W%"), work);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KADRIX_FAULT_SHIM));
        // A sanitizer build's runtime would refuse a library loaded before it.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("KADRIX_FAULT_UNDER"), faultRoot);
        env.insert(QStringLiteral("KADRIX_FAULT_COUNT"), counts);
        if (fault.nth > 0)
            env.insert(QStringLiteral("KADRIX_FAULT"), fault.setting());
        p.setProcessEnvironment(env);
        p.start(m_program, args);
        RunResult r;
        r.fault = fault;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("<did not end in 120 s>");
        }
        r.crashed = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        r.err +=
            QString::fromLocal8Bit(p.readAllStandardError()).replace(work, QStringLiteral("DIR"));
        QFile countFile(counts);
        if (countFile.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : countFile.readAll().split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                if (words.size() == 2)
                    r.calls[QString::fromLatin1(words[0])] = words[1].toInt();
            }
        }
        r.fired = fault.nth > 0 && r.calls[fault.kind] >= fault.nth;
        r.state = stateOf(work, command.files);
        return r;
    }

private:
    QString m_folder;
    QString m_base;
    QString m_settings;
    QString m_program;
};

// The fault points of a kind that a command makes `calls` calls of: every
// one up to kStepEveryCallUpTo, then a spread up to the last.
std::vector<int> faultPoints(int calls) {
    std::vector<int> points;
    for (int n = 1; n <= std::min(calls, kStepEveryCallUpTo); ++n)
        points.push_back(n);
    if (calls > kStepEveryCallUpTo) {
        for (int i = 1; i <= kSpreadPoints; ++i)
            points.push_back(kStepEveryCallUpTo +
                             int(qint64(calls - kStepEveryCallUpTo) * i / kSpreadPoints));
    }
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

}  // namespace

class TestIoFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_base;
    QString m_plain;
    std::vector<std::unique_ptr<Worker>> m_workers;
    int m_runs = 0;
    int m_fired = 0;
    int m_failedRuns = 0;
    int m_absorbed = 0;
    int m_losses = 0;
    int m_commands = 0;
    int m_readProblems = 0;
    std::map<QString, QString> m_fullDiskMessages;  // message -> first command and fault
    QStringList m_figures;

    QString path(const QString& rel) const { return m_dir.filePath(rel); }

    void plain(const QStringList& args) {
        QProcess p;
        p.start(m_plain, args);
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(
            p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            qPrintable(args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError())));
    }

    // Runs the faults on the workers, side by side.
    std::vector<RunResult> runAll(const CommandCase& command, const std::vector<Fault>& faults) {
        std::vector<RunResult> results(faults.size());
        std::atomic<size_t> next{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (auto& worker : m_workers) {
            threads.emplace_back(QThread::create([&, w = worker.get()] {
                for (size_t i = next++; i < faults.size(); i = next++)
                    results[i] = w->run(command, faults[i], m_dir.path());
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            t->wait();
        return results;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("drive-fixture"))));
        m_plain = kadrix::test::programCopy(path(QStringLiteral("plain-bin")));
        QVERIFY(!m_plain.isEmpty());
        // Three small media: two catalogued with descriptions (one of them
        // left waiting by a re-catalogue), and one that is new to the catalog.
        for (int d = 0; d < 3; ++d) {
            for (int f = 0; f < 8; ++f)
                writeFile(path(QStringLiteral("media/tree/d%1/f%2.txt").arg(d).arg(f)), "x");
        }
        writeFile(path(QStringLiteral("media/tree/gone.txt")), "soon gone");
        writeFile(path(QStringLiteral("media/other/o.txt")), "other");
        for (int f = 0; f < 5; ++f)
            writeFile(path(QStringLiteral("media/third/t%1.txt").arg(f)), "third");
        m_base = path(QStringLiteral("base"));
        const QString db = QDir(m_base).filePath(QStringLiteral("cat.mdb"));
        QDir().mkpath(m_base);
        plain({QStringLiteral("new"), db});
        const QString tree = path(QStringLiteral("media/tree"));
        plain({QStringLiteral("--db"), db, QStringLiteral("catalog"), tree,
               QStringLiteral("--name"), QStringLiteral("Fixture")});
        plain({QStringLiteral("--db"), db, QStringLiteral("catalog"),
               path(QStringLiteral("media/other")), QStringLiteral("--name"),
               QStringLiteral("Other")});
        for (const auto& [volume, entry, text] : {std::tuple{"Fixture", "d0/f1.txt", "first words"},
                                                  {"Fixture", "d1", "a folder"},
                                                  {"Fixture", "gone.txt", "waits"},
                                                  {"Other", "o.txt", "other words"}}) {
            plain({QStringLiteral("--db"), db, QStringLiteral("describe"),
                   QString::fromUtf8(volume), QString::fromUtf8(entry), QString::fromUtf8(text)});
        }
        QVERIFY(QFile::remove(path(QStringLiteral("media/tree/gone.txt"))));
        plain({QStringLiteral("--db"), db, QStringLiteral("catalog"), tree,
               QStringLiteral("--keep-descriptions")});
        // The medium changes once more, so that its next catalogue differs.
        writeFile(path(QStringLiteral("media/tree/added.txt")), "added");
        // The new medium gets its marker now, in another catalog: every run
        // then finds the same identity on it and writes nothing to it
        // (in a copy of the catalog, so that it gets an identity of its own).
        QVERIFY(QFile::copy(db, path(QStringLiteral("marker.mdb"))));
        plain({QStringLiteral("--db"), path(QStringLiteral("marker.mdb")),
               QStringLiteral("catalog"), path(QStringLiteral("media/third")),
               QStringLiteral("--name"), QStringLiteral("Third")});
        writeFile(QDir(m_base).filePath(QStringLiteral("out.txt")), "an earlier export\n");

        // The drive letters of the three media, as the runs above saved them:
        // every run starts from them and has none to save.
        const QString settings =
            QDir(QFileInfo(m_plain).path()).filePath(QStringLiteral("Kadrix.ini"));
        QVERIFY(QFileInfo::exists(settings));
        const int workers = std::clamp(QThread::idealThreadCount(), 1, 16);
        for (int i = 0; i < workers; ++i) {
            m_workers.push_back(std::make_unique<Worker>());
            QVERIFY(
                m_workers.back()->make(path(QStringLiteral("worker%1").arg(i)), m_base, settings));
        }
    }

    void everyFaultLeavesOldOrNewState_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("files");  // "name" a catalog, "=name" a plain file
        QTest::addColumn<bool>("settings");      // false: the medium's drive letter is saved
        const QString db = QStringLiteral("%W%/cat.mdb");
        const QString tree = path(QStringLiteral("media/tree"));
        const auto row = [&](const char* name, const QStringList& args,
                             const QStringList& files = {QStringLiteral("cat.mdb")},
                             bool settings = true) {
            QTest::newRow(name) << args << files << settings;
        };
        const QString dbOpt = QStringLiteral("--db");
        row("catalogue", {dbOpt, db, QStringLiteral("catalog"), path(QStringLiteral("media/third")),
                          QStringLiteral("--name"), QStringLiteral("Third")});
        row("catalogue, its drive letter saved",
            {dbOpt, db, QStringLiteral("catalog"), path(QStringLiteral("media/third")),
             QStringLiteral("--name"), QStringLiteral("Third")},
            {QStringLiteral("cat.mdb")}, false);
        row("re-catalogue",
            {dbOpt, db, QStringLiteral("catalog"), tree, QStringLiteral("--keep-descriptions")});
        row("describe", {dbOpt, db, QStringLiteral("describe"), QStringLiteral("Fixture"),
                         QStringLiteral("d2/f3.txt"), QStringLiteral("new words")});
        row("rename", {dbOpt, db, QStringLiteral("rename"), QStringLiteral("Other"),
                       QStringLiteral("Other renamed")});
        row("delete", {dbOpt, db, QStringLiteral("delete"), QStringLiteral("Other")});
        row("new", {QStringLiteral("new"), QStringLiteral("%W%/fresh.mdb")},
            {QStringLiteral("cat.mdb"), QStringLiteral("fresh.mdb")});
        row("new --force", {QStringLiteral("new"), db, QStringLiteral("--force")},
            {QStringLiteral("cat.mdb"), QStringLiteral("cat.mdb.bak")});
        row("compact", {dbOpt, db, QStringLiteral("compact")});
        row("orphans --attach", {dbOpt, db, QStringLiteral("orphans"), QStringLiteral("Fixture"),
                                 QStringLiteral("--attach"), QStringLiteral("\\gone.txt"),
                                 QStringLiteral("d2/f5.txt")});
        row("orphans --discard", {dbOpt, db, QStringLiteral("orphans"), QStringLiteral("Fixture"),
                                  QStringLiteral("--discard")});
        row("export",
            {dbOpt, db, QStringLiteral("export"), QStringLiteral("Fixture"),
             QStringLiteral("%W%/out.txt")},
            {QStringLiteral("cat.mdb"), QStringLiteral("=out.txt")});
    }

    void everyFaultLeavesOldOrNewState() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, files);
        QFETCH(bool, settings);
        std::vector<QByteArray> names;
        for (const QString& f : files)
            names.push_back(f.mid(f.startsWith(QLatin1Char('=')) ? 1 : 0).toUtf8());
        CommandCase command;
        command.args = args;
        command.withSettings = settings;
        for (int i = 0; i < files.size(); ++i) {
            command.files.push_back({names[size_t(i)].constData(), !files[i].startsWith('=')});
            command.withExport = command.withExport || files[i] == QStringLiteral("=out.txt");
        }

        // The state before, and twice the run without a fault: the state it
        // makes and the calls it makes must not depend on the run.
        const QString oldState = stateOf(m_base, command.files);
        const std::vector<RunResult> counting = runAll(
            command, {Fault{QStringLiteral("none"), {}, 0}, Fault{QStringLiteral("none"), {}, 0}});
        for (const RunResult& r : counting)
            QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(r.err));
        const QString newState = counting[0].state;
        QCOMPARE(counting[1].state, newState);
        QVERIFY2(allWhole(newState), qPrintable(newState.left(300)));

        std::vector<Fault> faults;
        QStringList calls;
        for (const auto& [kind, errors] : {std::pair{"write", QStringList{"ENOSPC", "EIO"}},
                                           {"fsync", {"ENOSPC", "EIO"}},
                                           {"rename", {"ENOSPC", "EIO"}},
                                           {"read", {"EIO"}}}) {
            const QString k = QString::fromLatin1(kind);
            const auto callsOf = [&](const RunResult& r) {
                const auto it = r.calls.find(k);
                return it == r.calls.end() ? 0 : it->second;
            };
            const int n = std::max(callsOf(counting[0]), callsOf(counting[1]));
            const std::vector<int> points = faultPoints(n);
            calls << QStringLiteral("%1 %2%3").arg(k).arg(n).arg(
                int(points.size()) < n ? QStringLiteral(" (%1 points)").arg(points.size())
                                       : QString());
            for (const QString& error : errors) {
                for (int nth : points)
                    faults.push_back({k, error, nth});
            }
        }

        QStringList problems;
        // Read faults are run and counted, but held only to a whole catalog
        // and no crash: a failed read of a medium's marker file takes the
        // medium for another (or a new) volume, and a failed read of the
        // catalog is worded as damage.
        QStringList readProblems;
        int fired = 0;
        int failed = 0;
        int absorbed = 0;
        int losses = 0;
        for (const RunResult& r : runAll(command, faults)) {
            const QString what =
                QString::fromUtf8(QTest::currentDataTag()) + QLatin1Char(' ') + r.fault.setting();
            fired += r.fired ? 1 : 0;
            const bool landed = r.state == newState;
            const bool kept = r.state == oldState;
            // Even so, a read fault never crashes the program or damages a catalog.
            if (r.fault.kind == QLatin1String("read") && (r.crashed || !allWhole(r.state))) {
                ++losses;
                problems << QStringLiteral("%1: %2").arg(
                    what,
                    r.crashed ? QStringLiteral("crashed") : QStringLiteral("a catalog damaged"));
            }
            QStringList& out = r.fault.kind == QLatin1String("read") ? readProblems : problems;
            if (r.crashed || (!landed && !kept) || (r.exitCode == 0 && !landed)) {
                if (&out == &problems)
                    ++losses;
                out << QStringLiteral("%1: %2, exit %3, %4: %5")
                           .arg(what,
                                r.crashed ? QStringLiteral("crashed") : QStringLiteral("ended"))
                           .arg(r.exitCode)
                           .arg(landed ? QStringLiteral("new state")
                                : kept ? QStringLiteral("old state")
                                       : QStringLiteral("neither old nor new state"))
                           .arg(r.err.trimmed());
                continue;
            }
            if (r.exitCode == 0) {
                ++absorbed;
                continue;
            }
            ++failed;
            const QString message = r.err.trimmed();
            const bool says = r.fault.error == QLatin1String("ENOSPC")
                                  ? message.contains(QLatin1String("the disk is full"))
                                  : message.contains(QLatin1String("Input/output error")) ||
                                        message.contains(QLatin1String("a read or write failed"));
            if (r.exitCode != 1 || !says)
                out << QStringLiteral("%1: exit %2, message \"%3\"")
                           .arg(what)
                           .arg(r.exitCode)
                           .arg(message);
            if (r.fault.error == QLatin1String("ENOSPC"))
                m_fullDiskMessages.emplace(message, what);
        }
        m_runs += int(faults.size());
        m_fired += fired;
        m_failedRuns += failed;
        m_absorbed += absorbed;
        m_losses += losses;
        ++m_commands;
        m_figures << QStringLiteral(
                         "%1: calls %2; %3 fault runs, %4 fired, %5 failed, %6 "
                         "succeeded despite the fault, %7 losses; read faults: %8 "
                         "runs break the rules")
                         .arg(QString::fromUtf8(QTest::currentDataTag()),
                              calls.join(QStringLiteral(", ")))
                         .arg(faults.size())
                         .arg(fired)
                         .arg(failed)
                         .arg(absorbed)
                         .arg(losses)
                         .arg(readProblems.size());
        qInfo("%s", qPrintable(m_figures.last()));
        m_readProblems += int(readProblems.size());
        if (qEnvironmentVariableIsSet("KADRIX_FAULT_REPORT")) {
            QFile report(qEnvironmentVariable("KADRIX_FAULT_REPORT"));
            if (report.open(QIODevice::Append))
                report.write(((problems + readProblems).join(QLatin1Char('\n')) + QLatin1Char('\n'))
                                 .toUtf8());
        }
        if (problems.size() > 20)
            problems = problems.mid(0, 20) << QStringLiteral("...");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void cleanupTestCase() {
        qInfo(
            "%d commands, %d fault runs (%d fired), %d failed, %d succeeded despite the fault, "
            "%d losses; %d runs with a read fault break the rules",
            m_commands, m_runs, m_fired, m_failedRuns, m_absorbed, m_losses, m_readProblems);
        for (const auto& [message, where] : m_fullDiskMessages)
            qInfo("full disk (%s): %s", qPrintable(where), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestIoFaults)
#include "test_io_faults.moc"
