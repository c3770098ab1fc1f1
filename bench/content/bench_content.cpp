// Times duplicates by content, at-risk and where over a generated catalog
// with hashes: V volumes of E files each (default 100 x 10,000); a third of
// each volume's files are copies of the volume before's, every tenth file
// has no hash. `where` looks at a local folder of 2,000 files whose sizes all
// match catalogued ones, so every one is read. Each command runs as a whole
// kadrix-cli process (the figure a user sees, with its peak memory), then the
// core in this process. The catalog is written under /tmp and reused.
//
//   bench_content [--volumes N] [--entries M] [--runs R] [--drop]

#include "catalog/ContentIdentity.h"
#include "store/CatalogSchema.h"
#include "store/ContentHashes.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

using namespace kadrix;

namespace {

// Builds a catalog of synthetic volumes, then puts the same three questions to it in two ways:
// through the command line tool and through direct calls. main() reads the options, which set both
// the size of the catalog and its file name, and calls generate() only when that file does not
// exist yet. cliRun() measures a whole process, start-up included, while the second half times the
// loading apart from the three queries that share the loaded contents. Both halves collect one
// time per run and print the median.
struct Options {
    int volumes = 100;
    int entries = 10000;
    int runs = 3;
    bool drop = false;
};

// The name carries both sizes, so a catalog of another size is not picked up by mistake. It says
// nothing of how the rows are made: after a change to generate(), an old file is still reused
// until it is removed.
QString catalogPath(const Options& o) {
    return QStringLiteral("/tmp/kadrix-bench-content-%1x%2.mdb").arg(o.volumes).arg(o.entries);
}

void generate(const QString& path, const Options& o) {
    // A leftover of an interrupted run would otherwise still be there when the new catalog is
    // created.
    QFile::remove(path);
    Database db = Database::create(path);
    // These are set before the transaction starts, since SQLite does not change the journal mode
    // or the sync level inside one. Without syncs a power cut can spoil the file, which is
    // acceptable for data that can be made again. A negative cache size counts KiB, so this is 256
    // MiB.
    db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    db.execute(QStringLiteral("PRAGMA synchronous=OFF"));
    db.execute(QStringLiteral("PRAGMA cache_size=-262144"));
    createCatalogSchema(db);
    ContentHashes::ensureTable(db);
    Transaction tx(db);
    for (int v = 0; v < o.volumes; ++v) {
        const QString table = QStringLiteral("vol%1").arg(v);
        createVolumeTable(db, table);
        const QString t = quoteIdentifier(table);
        // The root takes key 1 and is the PARENT of every file row, which is why the files below
        // are numbered from 2.
        db.execute(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                                  "ISDIR, HASCHILDREN, PATH) VALUES (1, 'c:\\', 0, 1, 0, 1, 1, "
                                  "'\\\\')")
                       .arg(t));
        // c: the content's number; a third are the volume before's.
        const QString content =
            QStringLiteral("(CASE WHEN i % 3 = 0 AND %1 > 0 THEN %2 + i ELSE %3 + i END)")
                .arg(v)
                .arg(qint64(v - 1) * o.entries)
                .arg(qint64(v) * o.entries);
        // The recursion starts at 2 and still adds a row when i equals the entry count, so 10,000
        // entries give keys 2 to 10,001, exactly 10,000 files. In SQL % binds tighter than +, so
        // sizes lie between 1,000 and 100,999: content 250,007 gives 51,007.
        db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i <= %2) "
                                  "INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                                  "ISDIR, EXTENSION, PATH) "
                                  "SELECT i, 'file' || i, 1000 + %3 % 100000, 1, 1, 0, 'dat', "
                                  "'\\\\file' || i || '.dat . . . (1 KB)' FROM n")
                       .arg(t)
                       .arg(o.entries)
                       .arg(content));
        // Size and hash both come from the same content number as the volume's row, so equal
        // contents agree in both. The hash is that number as 16 hex digits: 12 becomes
        // 000000000000000c. The '%' is joined on in SQL because QString::arg would take %01 for a
        // place marker. Keys ending in 7 are left out.
        db.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i <= %2) "
                           "INSERT INTO \"Hashes\" (tablename, path, size, mtime, inode, "
                           "algorithm, hash, taken) "
                           "SELECT '%1', '/file' || i || '.dat', 1000 + %3 % 100000, 0, i, "
                           "1, CAST(printf('%' || '016x', %3) AS BLOB), 0 FROM n WHERE i % 10 "
                           "<> 7")
                .arg(table)
                .arg(o.entries)
                .arg(content));
        // Built after the rows are in, so that the inserts do not have to keep the indexes up to
        // date.
        createVolumeIndexes(db, table);
        IndexRow row;
        row.tableName = table;
        row.name = QStringLiteral("Volume %1").arg(v, 4, 10, QLatin1Char('0'));
        row.date = "11/01/96";
        row.files = o.entries;
        row.dirs = 1;
        insertIndexRow(db, row);
    }
    tx.commit();
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty, which holds
// because --runs is raised to at least 1. With an even count it gives the upper middle value: 3
// for 1, 2, 3, 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Linux gives ru_maxrss in kB. For RUSAGE_CHILDREN it is the largest child waited for so far, not
// the latest one, so the figure never falls from one command to the next.
long peakKb(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

// One whole kadrix-cli run: seconds and its peak memory in MB.
std::pair<double, double> cliRun(const QString& db, const QStringList& args) {
    // Started before the process is, so launching and loading the program count as well.
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli"), QStringList{"--db", db} + args);
    // -1 waits without a time limit; the default of 30 seconds could cut a large catalog short.
    p.waitForFinished(-1);
    const double s = t.elapsed() / 1e3;
    // Exit codes 0 and 1 pass without a word. Anything higher, or a crash, is reported, but the
    // run's time is still returned and counted.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        std::fprintf(stderr, "kadrix-cli %s: exit %d\n", qPrintable(args.join(' ')), p.exitCode());
    return {s, double(peakKb(RUSAGE_CHILDREN)) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that needs a value but comes last falls through to the usage text.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--volumes") && hasValue) {
            o.volumes = args[++i].toInt();
        } else if (a == QLatin1String("--entries") && hasValue) {
            o.entries = args[++i].toInt();
        } else if (a == QLatin1String("--runs") && hasValue) {
            o.runs = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--drop")) {
            o.drop = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_content [--volumes N] [--entries M] [--runs R] [--drop]\n");
            return 2;
        }
    }
    const QString path = catalogPath(o);
    QTemporaryDir local;
    try {
        if (!QFileInfo::exists(path)) {
            QElapsedTimer t;
            t.start();
            // The final name appears only once generate() has returned, when its transaction and
            // database objects are gone. An interrupted run leaves just the .part file, so a
            // half-filled catalog is not reused.
            const QString part = path + QStringLiteral(".part");
            generate(part, o);
            QFile::rename(part, path);
            std::printf("generated %d volumes x %d files in %.1f s (%.0f MB)\n", o.volumes,
                        o.entries, t.elapsed() / 1e3, QFileInfo(path).size() / 1e6);
        } else {
            std::printf("reusing %s\n", qPrintable(path));
        }
        // File i holds 1000 + i bytes, so the sizes run from 1,000 to 2,999, inside the range that
        // generate() gives its files.
        for (int i = 0; i < 2000; ++i) {
            QFile f(local.filePath(QStringLiteral("f%1.bin").arg(i)));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(QByteArray(1000 + i, char('a' + i % 26)));
        }
        // Widened before multiplying, as the product of two ints could overflow.
        const std::int64_t total = std::int64_t(o.volumes) * o.entries;
        std::printf("%lld files, %d runs each\n", static_cast<long long>(total), o.runs);
        const std::vector<std::pair<const char*, QStringList>> commands = {
            {"duplicates --content", {"--json", "duplicates", "--content"}},
            {"at-risk", {"--json", "at-risk"}},
            {"where (2,000 files)", {"--json", "where", local.path()}}};
        for (const auto& [name, line] : commands) {
            std::vector<double> times;
            double peak = 0;
            for (int r = 0; r < o.runs; ++r) {
                const auto [s, mb] = cliRun(path, line);
                times.push_back(s);
                peak = std::max(peak, mb);
            }
            std::printf("kadrix-cli %-22s median %.2f s, peak %.0f MB (children so far)\n", name,
                        median(times), peak);
        }

        std::vector<QString> tables;
        for (int v = 0; v < o.volumes; ++v)
            tables.push_back(QStringLiteral("vol%1").arg(v));
        // Opened once, outside the timing; each run loads the contents afresh, and the three
        // queries then work on that same copy.
        Database db = Database::open(path);
        std::vector<double> load, dup, risk, where;
        std::size_t groups = 0, atRisk = 0, held = 0;
        for (int r = 0; r < o.runs; ++r) {
            QElapsedTimer t;
            t.start();
            const CatalogContents c = loadCatalogContents(db, tables);
            load.push_back(t.nsecsElapsed() / 1e9);
            t.start();
            groups = contentDuplicates(c).size();
            dup.push_back(t.nsecsElapsed() / 1e9);
            t.start();
            // The namespace is spelled out because the local variable atRisk hides the function.
            atRisk = kadrix::atRisk(c, 2).atRisk.size();
            risk.push_back(t.nsecsElapsed() / 1e9);
            t.start();
            const WhereResult w = whereHeld(c, local.path());
            held = w.files.size() - std::size_t(w.notArchived);
            where.push_back(t.nsecsElapsed() / 1e9);
        }
        // This peak covers the process since it started, so it includes generate() when the
        // catalog was made in this run.
        std::printf(
            "core: load %.2f s, duplicates %.2f s (%zu groups), at-risk %.2f s (%zu files), "
            "where %.2f s (%zu held); peak %.0f MB\n",
            median(load), median(dup), groups, median(risk), atRisk, median(where), held,
            double(peakKb(RUSAGE_SELF)) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_content: %s\n", e.what());
        return 1;
    }
    // Reached only after a complete run; an earlier error return leaves the catalog in place.
    if (o.drop)
        QFile::remove(path);
    return 0;
}
