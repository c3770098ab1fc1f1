// Times a name search over a generated catalog (default 1,000 volumes of
// 10,000 entries each, 10,000,000 rows), as `kadrix-cli search --name X` runs
// it: open, load the volume list, one query per volume. The catalog is
// written under /tmp with plain INSERTs in one transaction and deleted at the
// end; --keep leaves it for the next run, which then reuses it.
//
//   bench_search [--volumes N] [--entries M] [--name TEXT] [--runs R] [--keep]

#include "SearchBenchCatalog.h"
#include "search/SearchCondition.h"
#include "search/SearchRun.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/TextHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace kadrix;

namespace {

struct Options : bench::CatalogSize {
    QString name = QStringLiteral("report");
    int runs = 5;
    bool keep = false;
};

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
        } else if (a == QLatin1String("--runs") && hasValue) {
            o.runs = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--keep")) {
            o.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_search [--volumes N] [--entries M] [--name TEXT] "
                         "[--runs R] [--keep]\n");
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
            bench::generate(path, o);
            std::printf("generated %d volumes x %d entries in %.1f s (%s, %.0f MB)\n", o.volumes,
                        o.entries, build.elapsed() / 1000.0, qPrintable(path),
                        QFileInfo(path).size() / 1e6);
        }

        SearchCriteria criteria;
        criteria.fileNameChecked = true;
        criteria.fileName = o.name;
        const SearchCondition condition = BuildSearchCondition(criteria, QLocale::c());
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
        };
        for (const Variant& variant : variants) {
            NullProgress progress;
            // The first run warms the file cache and is not counted.
            std::int64_t hits = 0;
            std::vector<double> times;
            for (int r = 0; r <= o.runs; ++r) {
                QElapsedTimer t;
                t.start();
                const SearchResult found =
                    searchCatalog(path, true, -1, condition, variant.options, progress);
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!o.keep)
        QFile::remove(path);
    return 0;
}
