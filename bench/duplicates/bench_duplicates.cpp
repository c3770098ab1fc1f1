// Times the search for duplicates over the search benchmarks' generated
// catalog (default 1,000 volumes of 10,000 entries each, 10,000,000 rows)
// with copies planted: files whose key is v mod 97 in volume v are copied
// from volume v - 1, and every tenth volume holds one large "setup.exe". It
// runs `kadrix-cli duplicates --json` as a whole process, then the core in
// this process, and reports times and peak memory. The catalog is written under
// /tmp and reused while complete; --drop removes it at the end.
//
//   bench_duplicates [--volumes N] [--entries M] [--runs R] [--drop]

#include "bench/search/SearchBenchCatalog.h"
#include "duplicates/Duplicates.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace kadrix;

namespace {

// Extends CatalogSize so that it can be handed as it is to generate() and catalogComplete().
// generateOnly marks the child process that builds the catalog.
struct Options : bench::CatalogSize {
    int runs = 3;
    bool drop = false;
    bool generateOnly = false;
};

// The size is part of the name, so each size has its own file, and the name differs from
// catalogPath()'s, so the planted copies do not reach the search benchmarks' catalog.
QString duplicatesCatalogPath(const bench::CatalogSize& o) {
    return QStringLiteral("/tmp/kadrix-bench-duplicates-%1x%2.mdb").arg(o.volumes).arg(o.entries);
}

// Rewrites rows in place, so row counts and keys stay as generated. Volume 0 has no predecessor
// and is only copied from. Volume 5 takes keys 5, 102, 199 and so on from volume 4, about 103 keys
// of 10,000, less those where either side is a folder.
void plantDuplicates(const QString& path, int volumes) {
    Database db = Database::open(path);
    // Both settings come before the transaction, since SQLite does not change them inside one.
    db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    db.execute(QStringLiteral("PRAGMA synchronous=OFF"));
    Transaction tx(db);
    for (int v = 1; v < volumes; ++v) {
        const QString t = quoteIdentifier(QStringLiteral("vol%1").arg(v));
        const QString s = quoteIdentifier(QStringLiteral("vol%1").arg(v - 1));
        // Both rows must be files, because the same key may be a folder in one volume and a file
        // in the next. In volume 98 the remainder is 1, which would match the root, and this test
        // leaves it out. The space in "% 97" keeps arg() from taking it for a placeholder.
        db.execute(QStringLiteral("UPDATE %1 SET NAME = src.NAME, EXTENSION = src.EXTENSION, "
                                  "FILESIZE = src.FILESIZE FROM %2 AS src "
                                  "WHERE src.INDEXKEY = %1.INDEXKEY AND src.ISDIR = 0 AND "
                                  "%1.ISDIR = 0 AND %1.INDEXKEY % 97 = %3")
                       .arg(t, s)
                       .arg(v % 97));
        // With 1,000 volumes this reaches volumes 10 to 990, at most 99 rows: a volume whose key
        // 5000 is a folder, or that has fewer entries, gets none.
        if (v % 10 == 0) {
            db.execute(QStringLiteral("UPDATE %1 SET NAME = 'setup', EXTENSION = 'exe', "
                                      "FILESIZE = 4000000 WHERE INDEXKEY = 5000 AND ISDIR = 0")
                           .arg(t));
        }
    }
    tx.commit();
}

// Sorts its own copy; with the default three runs it returns the second smallest time.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The peak resident size, in kB on Linux. For RUSAGE_CHILDREN it is the largest single child
// already waited for, not a sum over them.
long peakKb(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

}  // namespace

// Parses the options, makes sure a complete catalog exists, times the command and then the core,
// and prints both. Exit code 2 means bad usage, 1 a failure. The command runs go first, while this
// process is still small.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--volumes") && hasValue) {
            o.volumes = args[++i].toInt();
        } else if (a == QLatin1String("--entries") && hasValue) {
            o.entries = args[++i].toInt();
        } else if (a == QLatin1String("--runs") && hasValue) {
            // At least one run, since the medians and minima below need a value.
            o.runs = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--drop")) {
            o.drop = true;
        } else if (a == QLatin1String("--generate")) {
            o.generateOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_duplicates [--volumes N] [--entries M] [--runs R] "
                         "[--drop]\n");
            return 2;
        }
    }
    const QString path = duplicatesCatalogPath(o);
    try {
        if (o.generateOnly) {
            // Built beside and renamed, so a catalog cut short is never reused.
            const QString part = path + QStringLiteral(".part");
            QElapsedTimer t;
            t.start();
            bench::generate(part, o);
            plantDuplicates(part, o.volumes);
            // QFile::rename does not overwrite an existing file, so the old catalog has to go
            // first.
            QFile::remove(path);
            if (!QFile::rename(part, path)) {
                std::fprintf(stderr, "cannot rename %s\n", qPrintable(part));
                return 1;
            }
            std::printf("generated %d volumes x %d entries with copies in %.1f s (%s, %.0f MB)\n",
                        o.volumes, o.entries, t.elapsed() / 1e3, qPrintable(path),
                        QFileInfo(path).size() / 1e6);
            return 0;
        }
        // The catalog is made by a process of its own: a child's peak memory
        // counts the parent's at the fork, so this one stays small until the
        // command's runs are over.
        if (!bench::catalogComplete(path, o)) {
            // The child gets the same size and so computes the same path. --drop is not passed on,
            // and the result is checked again even after exit code 0.
            const int rc = QProcess::execute(
                app.applicationFilePath(), {QStringLiteral("--volumes"), QString::number(o.volumes),
                                            QStringLiteral("--entries"), QString::number(o.entries),
                                            QStringLiteral("--generate")});
            if (rc != 0 || !bench::catalogComplete(path, o)) {
                std::fprintf(stderr, "cannot generate %s\n", qPrintable(path));
                return 1;
            }
        } else {
            std::printf("reusing %s\n", qPrintable(path));
        }
        // The names must match those generate() gives its tables: vol0 up to vol999 by default.
        std::vector<QString> tables;
        for (int v = 0; v < o.volumes; ++v)
            tables.push_back(QStringLiteral("vol%1").arg(v));

        std::vector<double> core, whole;
        const QString cli = QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli");
        QElapsedTimer t;
        for (int run = 0; run < o.runs; ++run) {
            QProcess p;
            // Sent to the null device, so the time holds no reading of the JSON through a pipe.
            // Standard error stays readable for the message below.
            p.setStandardOutputFile(QProcess::nullDevice());
            // Started before the process, so its launch and exit are part of the time.
            t.start();
            p.start(cli, {QStringLiteral("--db"), path, QStringLiteral("duplicates"),
                          QStringLiteral("--json")});
            // Gives up after 600,000 ms, ten minutes.
            if (!p.waitForFinished(600000) || p.exitCode() != 0) {
                std::fprintf(stderr, "kadrix-cli duplicates failed: %s\n",
                             p.readAllStandardError().constData());
                return 1;
            }
            whole.push_back(t.nsecsElapsed() / 1e9);
        }
        const long childPeak = peakKb(RUSAGE_CHILDREN);
        DuplicateResult last;
        for (int run = 0; run < o.runs; ++run) {
            t.start();
            {
                // Opened and closed inside the timed span in every run, so the core's time
                // includes opening the catalog, as the command's does.
                Database db = Database::open(path);
                last = findDuplicates(db, {tables, 0});
            }
            core.push_back(t.nsecsElapsed() / 1e9);
            // Checked after the clock is read; one failed run ends the benchmark, so no median
            // rests on a failed search.
            if (last.status != DuplicateResult::Status::Done) {
                std::fprintf(stderr, "findDuplicates failed: %s\n", qPrintable(last.error));
                return 1;
            }
        }
        std::int64_t entries = 0;
        for (const DuplicateGroup& g : last.groups)
            entries += std::int64_t(g.entries.size());
        std::printf("%lld files read, %zu groups of %lld files, largest waste %lld bytes\n",
                    static_cast<long long>(last.filesRead), last.groups.size(),
                    static_cast<long long>(entries),
                    static_cast<long long>(last.groups.empty() ? 0 : last.groups.front().waste()));
        std::printf(
            "findDuplicates, %d volumes x %d entries: median %.3f s, best %.3f s; "
            "peak resident memory of this process %.0f MB\n",
            o.volumes, o.entries, median(core), *std::min_element(core.begin(), core.end()),
            peakKb(RUSAGE_SELF) / 1024.0);
        std::printf(
            "kadrix-cli duplicates --json (whole process, output to /dev/null): median "
            "%.3f s, best %.3f s; peak resident memory %.0f MB (target < 10 s, < 500 MB)\n",
            median(whole), *std::min_element(whole.begin(), whole.end()), childPeak / 1024.0);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached only after a successful measurement; the failure paths return earlier and leave the
    // catalog in place.
    if (o.drop)
        QFile::remove(path);
    return 0;
}
