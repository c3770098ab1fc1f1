// Times how long a statement takes to end once its stop is asked for (the
// abort flag set, as an abort button or Ctrl-C sets it): from the flag to
// the statement's return, for the kinds of long statement the commands run,
// on a catalog of one volume of N files; then kadrix-cli from SIGINT to its
// exit. The bound to show is 0.5 s.
//
//   bench_statement_stop [--files N] [--runs R]

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/StatementStop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <csignal>

using namespace kadrix;

namespace {

struct Case {
    const char* name;
    QString sql;
    bool inTransaction;
};

void makeCatalog(const QString& path, std::int64_t files) {
    Database db = Database::create(path);
    createCatalogSchema(db);
    Transaction tx(db);
    createVolumeTable(db, QStringLiteral("huge"));
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < ?) "
                              "INSERT INTO huge (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                              "ISDIR, EXTENSION, DESCRIPTION, PATH) "
                              "SELECT i, 'file' || i, 1000 + i % 977, 1, 1, 0, 'txt', "
                              "'note ' || i, '\\file' || i || '.txt' FROM n"),
               {files});
    createVolumeIndexes(db, QStringLiteral("huge"));
    db.execute(QStringLiteral("INSERT INTO \"Index\" (tablename, name, files) VALUES "
                              "('huge', 'Huge', ?)"),
               {files});
    tx.commit();
}

// Milliseconds from the flag to the statement's return; negative when the
// statement ended before the flag or was not stopped.
double stopDelay(const QString& path, const Case& c, std::chrono::milliseconds after) {
    std::atomic<bool> flag{false};
    const StopStatementsWhen stop(flag);
    std::atomic<bool> stopped{false};
    std::atomic<std::int64_t> returnedAt{0};
    std::jthread worker([&] {
        try {
            Database db = Database::open(path);
            std::optional<Transaction> tx;
            if (c.inTransaction)
                tx.emplace(db);
            db.execute(c.sql);
        } catch (const DbError& e) {
            stopped = stoppedOnRequest(e);
        }
        returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    std::this_thread::sleep_for(after);
    const auto setAt = std::chrono::steady_clock::now();
    flag = true;
    worker.join();
    if (!stopped)
        return -1;
    const auto back = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(returnedAt.load()));
    return std::chrono::duration<double, std::milli>(back - setAt).count();
}

double cliStopDelay(const QString& program, const QString& path, std::chrono::milliseconds after,
                    int& exitCode) {
    QProcess p;
    // A search of every name with a costly expression: seconds of one statement.
    p.start(program, {QStringLiteral("--db"), path, QStringLiteral("search"),
                      QStringLiteral("--regex"), QStringLiteral("(.*x)*y$")});
    p.waitForStarted();
    if (p.waitForFinished(int(after.count())))
        return -1;
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), SIGINT);
    p.waitForFinished(60000);
    exitCode = p.exitCode();
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs whose statement ended before the flag came are left out of the figures.
void report(const char* name, std::vector<double> delays) {
    const auto runs = delays.size();
    std::erase_if(delays, [](double d) { return d < 0; });
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("%-34s every run ended before the stop\n", name);
        return;
    }
    std::printf("%-34s median %8.3f ms  max %8.3f ms  (%zu of %zu runs stopped)  %s\n", name,
                delays[delays.size() / 2], delays.back(), delays.size(), runs,
                delays.back() <= 500 ? "within 0.5 s" : "OVER THE BOUND");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::int64_t files = 2000000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mdb"));
    makeCatalog(path, files);
    std::printf("catalog: one volume of %lld files, %lld bytes; %d runs each\n",
                static_cast<long long>(files), static_cast<long long>(QFile(path).size()), runs);
    const std::vector<Case> cases = {
        {"endless recursive count",
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                        "SELECT count(*) FROM n"),
         false},
        {"endless write in a transaction",
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                        "INSERT INTO \"Description Temp\" SELECT 'p' || i, 'x' FROM n"),
         true},
        {"description scan",
         QStringLiteral("SELECT count(*) FROM huge WHERE DESCRIPTION LIKE '%n%o%w%h%e%r%e%'"),
         false},
        {"sort of every row",
         QStringLiteral("SELECT sum(length(p)) FROM (SELECT PATH AS p FROM huge ORDER BY "
                        "DESCRIPTION DESC, NAME)"),
         false},
        {"index build", QStringLiteral("CREATE INDEX bench_desc ON huge (DESCRIPTION, PATH)"),
         true},
        {"copy of the volume",
         QStringLiteral("CREATE TABLE copied AS SELECT * FROM huge ORDER BY PATH"), true},
        {"compaction (VACUUM INTO)",
         QStringLiteral("VACUUM INTO '%1'").arg(dir.filePath(QStringLiteral("copy.mdb"))), false},
    };
    for (const Case& c : cases) {
        std::vector<double> delays;
        for (int r = 0; r < runs; ++r) {
            // The flag comes at a different moment of the statement each run.
            delays.push_back(stopDelay(path, c, std::chrono::milliseconds(50 + 61 * r)));
            QFile::remove(dir.filePath(QStringLiteral("copy.mdb")));
        }
        report(c.name, delays);
    }
    const QString program = QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli");
    std::vector<double> delays;
    int exitCode = -1;
    for (int r = 0; r < runs; ++r) {
        delays.push_back(
            cliStopDelay(program, path, std::chrono::milliseconds(300 + 97 * r), exitCode));
    }
    report("kadrix-cli search, SIGINT to exit", delays);
    std::printf("kadrix-cli exit code after SIGINT: %d\n", exitCode);
    return 0;
}
