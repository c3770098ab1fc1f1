// Times a name search over a generated catalog (default 1,000 volumes of
// 10,000 entries each, 10,000,000 rows): in this process as `kadrix-cli search
// --name X` runs it (open, load the volume list, one query per volume), and as
// whole `kadrix-cli search` processes for a rare name and a common substring,
// with the name index and without it (its table renamed away for the run, as
// in a catalog made before it), alternating. Also reports the name index's
// size per million entries and its share of the time the rows took to write.
// The catalog is written under /tmp with plain INSERTs in one transaction and
// deleted at the end; --keep leaves it for the next run, which then reuses it.
//
//   bench_search [--volumes N] [--entries M] [--name TEXT] [--rare TEXT]
//                [--common TEXT] [--runs R] [--keep]
//
// The default rare name, budget_7777, has 54 hits in the default catalog; the
// common substring, p_1 (backup_1..., setup_1...), 113,075.

#include "SearchBenchCatalog.h"
#include "search/SearchCondition.h"
#include "search/SearchRun.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace kadrix;

namespace {

struct Options : bench::CatalogSize {
    QString name = QStringLiteral("report");
    QString rare = QStringLiteral("budget_7777");
    QString common = QStringLiteral("p_1");
    int runs = 5;
    bool keep = false;
};

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The name index's bytes in the file (its table and index), by the engine's
// page count; the texts' own length where the engine has no dbstat.
double nameIndexBytes(Database& db) {
    const QString t = QString::fromLatin1(kNameIndexTable);
    try {
        Statement pages =
            db.query(QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name = ? OR name = ?"),
                     {t, QStringLiteral("#NameIndexVolume")});
        return double(pages.toInt64(0));
    } catch (const DbError&) {
        Statement sizes = db.query(QStringLiteral("SELECT sum(length(marks) + length(texts)) "
                                                  "FROM %1")
                                       .arg(quoteIdentifier(t)));
        return double(sizes.toInt64(0));
    }
}

// Renames the name index away while it lives, so that the program finds a
// catalog without one; renames it back at the end, also on an error.
class IndexHidden {
public:
    explicit IndexHidden(const QString& path) : m_path(path) { rename(kNameIndexTable, kHidden); }
    ~IndexHidden() {
        try {
            rename(kHidden, kNameIndexTable);
        } catch (const DbError& e) {
            std::fprintf(stderr, "could not rename the name index back: %s\n", e.what());
        }
    }
    IndexHidden(const IndexHidden&) = delete;
    IndexHidden& operator=(const IndexHidden&) = delete;

private:
    static constexpr const char* kHidden = "#NameIndex hidden";
    void rename(const char* from, const char* to) {
        Database db = Database::open(m_path);
        db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                       .arg(quoteIdentifier(QString::fromLatin1(from)),
                            quoteIdentifier(QString::fromLatin1(to))));
    }
    QString m_path;
};

struct CliRun {
    double ms = 0;
    QByteArray out;
};

// One whole `kadrix-cli search --name text` process; its output kept.
CliRun runCli(const QString& path, const QString& text) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(
        QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli"),
        {QStringLiteral("--db"), path, QStringLiteral("search"), QStringLiteral("--name"), text});
    p.waitForStarted(-1);
    p.closeWriteChannel();
    QByteArray out;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(-1);
        out += p.readAllStandardOutput();
    }
    out += p.readAllStandardOutput();
    CliRun run;
    run.ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("kadrix-cli search failed: " +
                                 p.readAllStandardError().toStdString());
    run.out = std::move(out);
    return run;
}

// Hit lines of the command line's output ("  " + path).
long long hitLines(const QByteArray& out) {
    long long n = 0;
    for (const QByteArray& line : out.split('\n'))
        n += line.startsWith("  ") ? 1 : 0;
    return n;
}

// Indexed and unindexed processes alternating; the first pair warms the
// file cache and is not counted. False when the two outputs differ.
bool timeProcesses(const QString& path, const QString& text, int runs) {
    std::vector<double> indexed;
    std::vector<double> unindexed;
    QByteArray withIndex;
    QByteArray without;
    for (int r = 0; r <= runs; ++r) {
        CliRun a = runCli(path, text);
        CliRun b;
        {
            IndexHidden hidden(path);
            b = runCli(path, text);
        }
        if (r > 0) {
            indexed.push_back(a.ms);
            unindexed.push_back(b.ms);
        }
        withIndex = std::move(a.out);
        without = std::move(b.out);
    }
    const double bestIndexed = *std::min_element(indexed.begin(), indexed.end());
    const double bestUnindexed = *std::min_element(unindexed.begin(), unindexed.end());
    std::printf(
        "kadrix-cli search --name %s: %lld hits; indexed best %.0f ms, median %.0f ms; "
        "unindexed best %.0f ms, median %.0f ms (%d runs each, alternating)\n",
        qPrintable(text), hitLines(withIndex), bestIndexed, median(indexed), bestUnindexed,
        median(unindexed), runs);
    if (withIndex != without) {
        std::fprintf(stderr, "the indexed and unindexed outputs differ for %s\n", qPrintable(text));
        return false;
    }
    return true;
}

}  // namespace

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
        } else if (a == QLatin1String("--name") && hasValue) {
            o.name = args[++i];
        } else if (a == QLatin1String("--rare") && hasValue) {
            o.rare = args[++i];
        } else if (a == QLatin1String("--common") && hasValue) {
            o.common = args[++i];
        } else if (a == QLatin1String("--runs") && hasValue) {
            o.runs = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--keep")) {
            o.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_search [--volumes N] [--entries M] [--name TEXT] "
                         "[--rare TEXT] [--common TEXT] [--runs R] [--keep]\n");
            return 2;
        }
    }
    const QString path = bench::catalogPath(o);
    try {
        if (bench::catalogComplete(path, o)) {
            std::printf("reusing %s\n", qPrintable(path));
        } else {
            QElapsedTimer build;
            build.start();
            const bench::GenerateTimes times = bench::generate(path, o);
            std::printf("generated %d volumes x %d entries in %.1f s (%s, %.0f MB)\n", o.volumes,
                        o.entries, build.elapsed() / 1000.0, qPrintable(path),
                        QFileInfo(path).size() / 1e6);
            std::printf(
                "rows with their indexes %.1f s, name index %.1f s (%.1f%% of the rows' "
                "time), commit %.1f s\n",
                times.rows, times.nameIndex, 100.0 * times.nameIndex / times.rows, times.commit);
        }
        {
            Database db = Database::open(path);
            const double bytes = nameIndexBytes(db);
            const double millions = double(o.volumes) * o.entries / 1e6;
            std::printf("name index: %.1f MB in the file, %.1f MB per million entries\n",
                        bytes / 1e6, bytes / 1e6 / millions);
        }

        SearchCriteria criteria;
        criteria.fileNameChecked = true;
        criteria.fileName = o.name;
        const QString result = QStringLiteral("/tmp/kadrix-bench-search.txt");
        const QString header = QStringLiteral(KADRIX_BIN_DIR "/header.rtf");
        struct Variant {
            const char* label;
            SearchOptions options;
        };
        const Variant variants[] = {
            {"hits only (command line)", SearchOptions{{}, {}, true, -1}},
            {"with the rich-text result", SearchOptions{result, header, false, -1}},
            {"hits only, caller's thread alone", SearchOptions{{}, {}, true, 0}},
            {"hits only, two workers", SearchOptions{{}, {}, true, 2}},
        };
        for (const Variant& variant : variants) {
            NullProgress progress;
            bench::FailingPrompter prompter;
            // The first run warms the file cache and is not counted.
            std::int64_t hits = 0;
            std::vector<double> times;
            for (int r = 0; r <= o.runs; ++r) {
                QElapsedTimer t;
                t.start();
                SearchRequest request;
                request.databasePath = path;
                request.criteria = criteria;
                request.autoCap = true;
                request.options = variant.options;
                const SearchResult found = searchCatalog(request, prompter, progress);
                const double ms = double(t.nsecsElapsed()) / 1e6;
                if (found.failed()) {
                    std::fprintf(stderr, "search failed: %s\n", qPrintable(found.error));
                    return 1;
                }
                hits = found.hitsReported;
                if (r > 0)
                    times.push_back(ms);
            }
            std::sort(times.begin(), times.end());
            std::printf("search --name %s, %s: %lld hits; best %.0f ms, median %.0f ms (%d runs)\n",
                        qPrintable(o.name), variant.label, static_cast<long long>(hits),
                        times.front(), times[times.size() / 2], o.runs);
        }
        QFile::remove(result);
        bool same = timeProcesses(path, o.rare, o.runs);
        same = timeProcesses(path, o.common, o.runs) && same;
        if (!same)
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!o.keep)
        QFile::remove(path);
    return 0;
}
