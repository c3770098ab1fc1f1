// Times a name search over a generated catalog (default 1,000 volumes of
// 10,000 entries each, 10,000,000 rows), as `kadrix-cli search --name X` runs
// it: open, load the volume list, one query per volume. The catalog is
// written under /tmp with plain INSERTs in one transaction and deleted at the
// end; --keep leaves it for the next run, which then reuses it.
//
//   bench_search [--volumes N] [--entries M] [--name TEXT] [--runs R] [--keep]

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

struct Options {
    int volumes = 1000;
    int entries = 10000;
    QString name = QStringLiteral("report");
    int runs = 5;
    bool keep = false;
};

// A small fixed generator, so every run builds the same catalog.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33);
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }

private:
    std::uint64_t m_state;
};

const char* const kWords[] = {"photo", "letter", "invoice", "backup", "setup",  "readme",
                              "track", "scan",   "draft",   "notes",  "budget", "image",
                              "movie", "thesis", "config",  "index",  "module", "summary"};
const char* const kExtensions[] = {"jpg", "txt", "doc", "pdf", "mp3", "cpp", "h", "zip", "xls"};

QString catalogPath(const Options& o) {
    return QStringLiteral("/tmp/kadrix-bench-search-%1x%2.mdb").arg(o.volumes).arg(o.entries);
}

bool catalogComplete(const QString& path, const Options& o) {
    if (!QFileInfo::exists(path))
        return false;
    try {
        Database db = Database::open(path);
        Statement n = db.query(QStringLiteral("SELECT count(*) FROM \"Index\""));
        if (n.toInt64(0) != o.volumes)
            return false;
        Statement rows =
            db.query(QStringLiteral("SELECT count(*) FROM %1")
                         .arg(quoteIdentifier(QStringLiteral("vol%1").arg(o.volumes - 1))));
        return rows.toInt64(0) == o.entries;
    } catch (const DbError&) {
        return false;
    }
}

// Volume by volume: a root, then folders of the root each holding files. One
// file name in about 500 holds the word "report".
void generate(const QString& path, const Options& o) {
    QFile::remove(path);
    Database db = Database::create(path);
    // One large transaction: a rollback journal stays small for new pages,
    // where a write-ahead log would hold the whole catalog once more.
    db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    db.execute(QStringLiteral("PRAGMA synchronous=OFF"));
    db.execute(QStringLiteral("PRAGMA cache_size=-262144"));
    createCatalogSchema(db);
    Transaction tx(db);
    Lcg rng(42);
    for (int v = 0; v < o.volumes; ++v) {
        const QString table = QStringLiteral("vol%1").arg(v);
        createVolumeTable(db, table);
        Statement insert = db.prepare(
            QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                           "HASCHILDREN, EXTENSION, DESCRIPTION, PATH) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(quoteIdentifier(table)));
        insert.run({std::int64_t(1), QStringLiteral("c:\\"), std::int64_t(0), std::int64_t(1),
                    std::int64_t(0), std::int64_t(1), std::int64_t(1), nullptr, nullptr,
                    QStringLiteral("\\\\")});
        std::int64_t key = 2;
        std::int64_t folder = 0;
        QString folderPath;
        std::int64_t dirs = 1;
        std::int64_t files = 0;
        std::int64_t total = 0;
        while (key <= o.entries) {
            if (folder == 0 || rng.below(12) == 0) {
                folder = key;
                const QString name =
                    QStringLiteral("%1 %2").arg(QLatin1String(kWords[rng.below(18)])).arg(key);
                folderPath = QStringLiteral("\\\\") + name + QStringLiteral("\\\\");
                insert.run({key, name, std::int64_t(0), std::int64_t(2), std::int64_t(1),
                            std::int64_t(1), nullptr, nullptr, nullptr,
                            folderPath + QStringLiteral(" . . . (0 bytes)")});
                ++dirs;
            } else {
                QString name = QLatin1String(kWords[rng.below(18)]) + QLatin1Char('_') +
                               QString::number(rng.below(100000));
                if (rng.below(500) == 0)
                    name += QStringLiteral("_report");
                const QString ext = QLatin1String(kExtensions[rng.below(9)]);
                const std::int64_t size = rng.below(5000000);
                const Param description = rng.below(50) == 0
                                              ? Param(QStringLiteral("kept for %1").arg(v))
                                              : Param(nullptr);
                insert.run({key, name, size, std::int64_t(2), folder, std::int64_t(0), nullptr, ext,
                            description,
                            folderPath + name + QLatin1Char('.') + ext +
                                QStringLiteral(" . . . (") + FormatSize(size) + QLatin1Char(')')});
                ++files;
                total += size;
            }
            ++key;
        }
        createVolumeIndexes(db, table);
        IndexRow row;
        row.tableName = table;
        row.name = QStringLiteral("Volume %1").arg(v, 4, 10, QLatin1Char('0'));
        row.date = "11/01/96";
        row.size = double(total);
        row.used = double(total);
        row.dirs = dirs;
        row.files = files;
        row.volumeType = kDriveFixed;
        insertIndexRow(db, row);
    }
    tx.commit();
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
    const QString path = catalogPath(o);
    try {
        if (catalogComplete(path, o)) {
            std::printf("reusing %s\n", qPrintable(path));
        } else {
            QElapsedTimer build;
            build.start();
            generate(path, o);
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
