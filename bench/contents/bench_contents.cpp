// Times loadVolumeList over an Index of many volumes (default 10,000; target
// under 0.5 s) and ExportVolume of one large volume (default 1,000,000
// entries; target under 2 s). Both catalogs are generated in a temporary
// folder with plain INSERTs in one transaction and removed at the end.
//
//   bench_contents [--volumes N] [--entries M] [--runs R] [--keep FILE]
//
// --keep copies the last export to FILE, to compare builds byte for byte.

#include "bench/BenchSupport.h"
#include "contents/VolumeExport.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "volumes/VolumeList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace kadrix;

namespace {

// Measures two operations, each on a catalog made for it: reading a long list of volumes and
// exporting one big volume as text. buildIndex() writes only Index rows, while buildVolume()
// writes one volume table with a nested folder tree and its single Index row. main() builds the
// first catalog, times the list, builds the second and times the export, opening the database anew
// in every run so that opening is part of the figure. Median and best time are printed beside the
// target, which is not enforced.
struct Options {
    int volumes = 10000;
    std::int64_t entries = 1000000;
    int runs = 5;
    QString keep;
};

using kadrix::bench::Lcg;

const char* const kWords[] = {"photo", "letter", "invoice", "backup", "setup",  "readme",
                              "track", "scan",   "draft",   "notes",  "budget", "image",
                              "movie", "thesis", "config",  "index",  "module", "summary"};
const char* const kExtensions[] = {"jpg", "txt", "doc", "pdf", "mp3", "cpp", "h", "zip", ""};

// 18 words and 100,000 numbers allow up to 1.8 million names. The word count comes from the array,
// so words can be added freely.
QByteArray word(Lcg& rng) {
    return QByteArray(kWords[rng.below(int(std::size(kWords)))]) + '_' +
           QByteArray::number(rng.below(100000));
}

// A high-water mark in kB on Linux: it can rise but never fall while the process lives.
long peakResidentKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Needs at least one value, which the lower limit on --runs ensures. The default 5 runs give the
// third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void buildIndex(Database& db, int volumes) {
    // A fixed seed keeps the input alike from run to run, so timings can be compared.
    Lcg rng(17);
    Transaction tx(db);
    for (int i = 0; i < volumes; ++i) {
        const double size = double(rng.next()) * 1000.0;
        // Used space is what free space leaves, so the two add up to the size: 3,000 splits into
        // 1,000 free and 2,000 used.
        const double free = size / 3;
        // Names in random order with many repeats, as a shelf of media has.
        QByteArray name = word(rng).toUpper();
        // About a quarter of the volumes share this one name, so the sort also meets many equal
        // keys. The random name is drawn first either way, which keeps the number of draws per
        // volume constant.
        if (rng.below(4) == 0)
            name = QByteArrayLiteral("BACKUP DISK");
        IndexRow row;
        row.tableName = QStringLiteral("vol%1").arg(i);
        row.name = QString::fromUtf8(name);
        row.date = "11/01/96";
        row.size = size;
        row.free = free;
        row.used = size - free;
        row.dirs = 10;
        row.files = 100;
        row.volumeType = int(kDriveRemovable + rng.below(5));
        insertIndexRow(db, row);
    }
    tx.commit();
}

// A volume in listing order: a walk that opens a sub-folder now and then,
// closes one now and then, and otherwise lists a file in the current folder.
std::int64_t buildVolume(Database& db, const QString& table, std::int64_t entries) {
    Lcg rng(42);
    Transaction tx(db);
    createVolumeTable(db, table);
    // Prepared once for all rows, and only after the table exists. The eight values bound in each
    // run follow the column order, leaving out HASCHILDREN and PATH, which stay NULL.
    Statement ins = db.prepare(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, "
                                              "INDENTLEVEL, PARENT, ISDIR, HASCHILDREN, "
                                              "EXTENSION, DESCRIPTION, PATH) "
                                              "VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, NULL)")
                                   .arg(quoteIdentifier(table)));
    struct Open {
        std::int64_t key;
        std::int64_t indent;
    };
    // The open folders from the root down to the current one. The root has key 1 and indent 1, so
    // the size of the stack equals the indent of its top.
    std::vector<Open> stack{{1, 1}};
    ins.run({std::int64_t{1}, QByteArray("c:\\"), std::int64_t{0}, std::int64_t{1}, std::int64_t{0},
             std::int64_t{1}, nullptr, nullptr});
    std::int64_t folders = 1;
    // The root is one of the entries, so the keys run from 1 to `entries` without a gap.
    for (std::int64_t key = 2; key <= entries; ++key) {
        const int r = rng.below(1000);
        // Below 40, about 4 in 100, closes the current folder, but never the root. The entry
        // itself is still written, as a file in the parent, because the folder branch below needs
        // 40 or more.
        if (r < 40 && stack.size() > 1) {
            stack.pop_back();
        }
        const Open top = stack.back();
        const Param description =
            rng.below(20) == 0 ? Param{QByteArray("described ") + word(rng)} : Param{nullptr};
        // 40 to 89, about 5 in 100, opens a sub-folder. At 14 open folders such a draw becomes a
        // file instead, so no indent exceeds 14. A sub-folder is one deeper than its parent, while
        // a file takes the indent of its folder: in the root a file has 1 and a folder 2.
        if (r >= 40 && r < 90 && stack.size() < 14) {
            ins.run({key, word(rng), std::int64_t{0}, top.indent + 1, top.key, std::int64_t{1},
                     nullptr, description});
            // From here on new entries belong to this folder, until a draw closes it.
            stack.push_back({key, top.indent + 1});
            ++folders;
        } else {
            // An empty extension is stored as NULL, not as an empty text.
            const QByteArray ext = kExtensions[rng.below(int(std::size(kExtensions)))];
            ins.run({key, word(rng), std::int64_t{rng.below(5000000)}, top.indent, top.key,
                     std::int64_t{0}, ext.isEmpty() ? Param{nullptr} : Param{ext}, description});
        }
    }
    // Left until the rows are in, so the inserts need not maintain the indexes.
    createVolumeIndexes(db, table);
    IndexRow row;
    row.tableName = table;
    row.name = QStringLiteral("BIG VOLUME");
    row.date = "11/01/96";
    row.size = 8e11;
    row.free = 2e11;
    row.used = 6e11;
    row.dirs = folders;
    // `folders` counts the root too: 10 entries with 2 sub-folders give 3 folders and 7 files.
    row.files = entries - folders;
    row.volumeType = kDriveFixed;
    insertIndexRow(db, row);
    tx.commit();
    return folders;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Arguments are taken in pairs of name and value. Unknown names are passed over with their
    // value, and so is a last name without one.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--volumes"))
            o.volumes = args[i + 1].toInt();
        if (args[i] == QLatin1String("--entries"))
            o.entries = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--runs"))
            o.runs = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--keep"))
            o.keep = args[i + 1];
    }
    // Declared outside the try block, so the databases opened inside are closed before the folder
    // is removed, on an error as well.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    try {
        QElapsedTimer t;
        const QString listPath = dir.filePath(QStringLiteral("list.mdb"));
        {
            // The enclosing block closes this database before the timed runs open the file
            // themselves.
            Database db = Database::create(listPath);
            createCatalogSchema(db);
            t.start();
            buildIndex(db, o.volumes);
            std::printf("built an Index of %d volumes in %.2f s\n", o.volumes, t.elapsed() / 1e3);
        }
        std::vector<double> times;
        std::size_t listed = 0;
        for (int run = 0; run < o.runs; ++run) {
            t.start();
            Database db = Database::open(listPath);
            NullProgress progress;
            const auto list = loadVolumeList(db, true, &progress);
            // Taken while the list and the database are still alive, so freeing and closing them
            // is not counted.
            times.push_back(t.nsecsElapsed() / 1e9);
            listed = list.size();
        }
        std::printf(
            "loadVolumeList, %zu volumes (open + read + sort): median %.3f s, best %.3f s "
            "(target < 0.5 s)\n",
            listed, median(times), *std::min_element(times.begin(), times.end()));

        const QString volPath = dir.filePath(QStringLiteral("volume.mdb"));
        std::int64_t folders = 0;
        {
            Database db = Database::create(volPath);
            createCatalogSchema(db);
            t.start();
            folders = buildVolume(db, QStringLiteral("big"), o.entries);
            std::printf("built a volume of %lld entries (%lld folders) in %.2f s\n",
                        static_cast<long long>(o.entries), static_cast<long long>(folders),
                        t.elapsed() / 1e3);
        }
        // Building has already raised the mark, so the figure after the exports grows only if they
        // need more than everything before them.
        const long peakBefore = peakResidentKb();
        // The vector still holds the times of the volume list, which would distort the median of
        // the export.
        times.clear();
        const QString out = dir.filePath(QStringLiteral("export.txt"));
        for (int run = 0; run < o.runs; ++run) {
            t.start();
            Database db = Database::open(volPath);
            NullProgress progress;
            const ExportResult r = ExportVolume(
                db, {QStringLiteral("big"), QStringLiteral("BIG VOLUME"), out}, &progress);
            times.push_back(t.nsecsElapsed() / 1e9);
            // One failed export ends the program, so the figures below cover only exports that
            // were written.
            if (r.status != ExportStatus::Written) {
                std::fprintf(stderr, "export failed: %s\n", qPrintable(r.error));
                return 1;
            }
        }
        std::printf(
            "ExportVolume, %lld entries, %lld folders, %.1f MB written: median %.3f s, "
            "best %.3f s (target < 2 s)\n",
            static_cast<long long>(o.entries), static_cast<long long>(folders),
            QFileInfo(out).size() / 1e6, median(times),
            *std::min_element(times.begin(), times.end()));
        std::printf("peak resident memory: %.1f MB before the exports, %.1f MB after\n",
                    peakBefore / 1024.0, peakResidentKb() / 1024.0);
        if (!o.keep.isEmpty()) {
            // QFile::copy does not overwrite, so a file from an earlier run has to go first.
            QFile::remove(o.keep);
            if (!QFile::copy(out, o.keep)) {
                std::fprintf(stderr, "cannot copy the export to %s\n", qPrintable(o.keep));
                return 1;
            }
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
