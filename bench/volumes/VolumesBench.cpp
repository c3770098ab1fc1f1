// Many small volumes: on generated catalogs of 1,000 and 10,000 volumes (a
// root and a few files each, made through the schema functions), it times
// `kadrix-cli volumes` (text and --json), the window's volume list load
// (readVolumeIndex and sortVolumeList on a read-only handle, as the volume
// tree does) and one more catalogue of a small folder by kadrix-cli, into a
// fresh catalog and into the 10,000-volume one, and prints the ratios.
//
//   kadrix-volumes-bench [--small N] [--large N] [--runs R] [--keep] [--catalogs DIR]
//                        [--program KADRIX_CLI]
//
// --program times another build's kadrix-cli (an older one, to compare);
// the window's load is always this build's.
// Everything lives in one folder under /tmp, removed at the end unless --keep.
// Making the catalogs is itself quadratic (SQLite reads the whole schema
// table for every table or index it creates), so --catalogs keeps them in DIR
// for the next run, which uses them as they are.

#include "bench/BenchSupport.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/Transaction.h"
#include "volumes/VolumeList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

using namespace kadrix;

namespace {

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of R runs: the least disturbed by the rest of the machine.
double best(int runs, const std::function<void()>& work) {
    double b = 1e300;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, seconds(work));
    return b;
}

// N volumes as cataloguing leaves them: a root row, a folder and a few files,
// both indexes and an Index row, under names in no order.
void makeCatalog(const QString& path, int volumes) {
    Database db = Database::create(path);
    createCatalogSchema(db);
    // A page cache that holds the whole schema: spilled, every table made
    // would rewrite it to the log.
    db.execute(QStringLiteral("PRAGMA cache_size = -262144"));
    bench::Lcg random(27);
    std::optional<Transaction> tx;
    for (int v = 0; v < volumes; ++v) {
        if (v % 500 == 0) {
            if (tx)
                tx->commit();
            tx.emplace(db);
        }
        const QString table =
            QStringLiteral("%1-%2").arg(random.next(), 8, 16, QLatin1Char('0')).arg(v);
        createVolumeTable(db, table);
        const QChar letter = QLatin1Char(char('d' + v % 23));
        Statement insert = db.prepare(
            QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                           "HASCHILDREN, EXTENSION, DESCRIPTION, PATH) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?)")
                .arg(quoteIdentifier(table)));
        insert.run({std::int64_t{1}, QString(letter) + QStringLiteral(":\\"), std::int64_t{0},
                    std::int64_t{0}, std::int64_t{0}, std::int64_t{1}, std::int64_t{1}, nullptr,
                    nullptr, QStringLiteral("\\\\")});
        insert.run({std::int64_t{2}, QStringLiteral("docs"), std::int64_t{0}, std::int64_t{1},
                    std::int64_t{1}, std::int64_t{1}, nullptr, nullptr, nullptr,
                    QStringLiteral("\\docs")});
        for (std::int64_t k = 3; k < 8; ++k) {
            insert.run({k, QStringLiteral("file%1").arg(k), 1000 + k, std::int64_t{2},
                        std::int64_t{2}, std::int64_t{0}, nullptr, QStringLiteral("txt"), nullptr,
                        QStringLiteral("\\docs\\file%1.txt . . . (1 KB)").arg(k)});
        }
        createVolumeIndexes(db, table);
        IndexRow row;
        row.tableName = table;
        row.name = QStringLiteral("Volume %1").arg(random.next() % 100000);
        row.date = "03/04/26";
        row.size = 1e9;
        row.free = 5e8;
        row.used = 5e8;
        row.dirs = 2;
        row.files = 5;
        row.volumeType = kDriveFixed;
        insertIndexRow(db, row);
    }
    if (tx)
        tx->commit();
}

// A small folder to catalogue: a few folders of a few files.
void makeFolder(const QString& folder) {
    for (int d = 0; d < 5; ++d) {
        const QString sub = QStringLiteral("%1/dir%2").arg(folder).arg(d);
        QDir().mkpath(sub);
        for (int f = 0; f < 20; ++f) {
            QFile file(QStringLiteral("%1/f%2.dat").arg(sub).arg(f));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(f * 10, 'x'));
        }
    }
}

struct Program {
    QString cli;  // a copy of kadrix-cli in the run's folder: its settings stay there

    void run(const QStringList& args) const {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(cli, args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "kadrix-cli %s failed: %s\n", qPrintable(args.join(' ')),
                         p.readAllStandardError().constData());
            std::exit(1);
        }
    }
};

QString copyProgram(const QString& folder, const QString& program) {
    const QString bin = QStringLiteral(KADRIX_BIN_DIR "/");
    for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
        const QString from = program.isEmpty() || std::strcmp(f, "kadrix-cli") != 0
                                 ? bin + QString::fromUtf8(f)
                                 : program;
        if (!QFile::copy(from, folder + QLatin1Char('/') + QString::fromUtf8(f))) {
            std::fprintf(stderr, "cannot copy %s\n", f);
            std::exit(1);
        }
    }
    return folder + QStringLiteral("/kadrix-cli");
}

struct ListTimes {
    double open = 0;  // a connection's open alone: the engine reads the whole schema
    double cli = 0;
    double json = 0;
    double window = 0;
};

ListTimes timeList(const Program& program, const QString& catalog, int runs) {
    ListTimes t;
    t.open = best(runs, [&] { (void)Database::openForReading(catalog); });
    t.cli = best(runs, [&] {
        program.run({QStringLiteral("--db"), catalog, QStringLiteral("volumes")});
    });
    t.json = best(runs, [&] {
        program.run(
            {QStringLiteral("--db"), catalog, QStringLiteral("--json"), QStringLiteral("volumes")});
    });
    t.window = best(runs, [&] {
        Database db = Database::openForReading(catalog);
        std::vector<VolumeListEntry> entries = readVolumeIndex(db, true);
        sortVolumeList(entries);
        if (entries.empty())
            std::exit(1);
    });
    return t;
}

// One catalogue of a folder of its own (a fresh marker each time) into a
// copy of the catalog (a new empty one where there is none), so every run
// adds to the same number of volumes.
double timeCatalogue(const Program& program, const QString& dir, const QString& catalog, int runs) {
    static int serial = 0;
    double b = 1e300;
    for (int i = 0; i < runs; ++i) {
        const QString copy = QStringLiteral("%1/run%2.cat").arg(dir).arg(++serial);
        const QString folder = QStringLiteral("%1/medium%2").arg(dir).arg(serial);
        if (QFile::exists(catalog)) {
            if (!QFile::copy(catalog, copy))
                std::exit(1);
        } else {
            program.run({QStringLiteral("new"), copy});
        }
        makeFolder(folder);
        b = std::min(b, seconds([&] {
                         program.run({QStringLiteral("--db"), copy, QStringLiteral("catalog"),
                                      folder, QStringLiteral("--name"), QStringLiteral("Added")});
                     }));
        QFile::remove(copy);
        QDir(folder).removeRecursively();
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int small = 1000;
    int large = 10000;
    int runs = 3;
    bool keep = false;
    QString catalogs;
    QString programPath;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--small") && i + 1 < argc)
            small = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--large") && i + 1 < argc)
            large = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--catalogs") && i + 1 < argc)
            catalogs = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            programPath = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/kadrix-volumes-bench-XXXXXX"));
    tmp.setAutoRemove(!keep);
    const QString dir = tmp.path();
    const Program program{copyProgram(dir, programPath)};
    const QString keptIn = catalogs.isEmpty() ? dir : catalogs;
    QDir().mkpath(keptIn);
    const QString smallCat = QStringLiteral("%1/volumes-%2.cat").arg(keptIn).arg(small);
    const QString largeCat = QStringLiteral("%1/volumes-%2.cat").arg(keptIn).arg(large);
    for (const auto& [path, n] : {std::pair{smallCat, small}, std::pair{largeCat, large}}) {
        if (catalogs.isEmpty() || !QFile::exists(path)) {
            const double made = seconds([&] { makeCatalog(path, n); });
            std::printf("made %d volumes in %.1f s: %s\n", n, made, qPrintable(path));
            std::fflush(stdout);
        }
    }

    const ListTimes s = timeList(program, smallCat, runs);
    const ListTimes l = timeList(program, largeCat, runs);
    const double nRatio = double(large) / small;
    std::printf("\n%-34s %10s %10s %8s (linear: %.0f x)\n", "volume list", "small", "large",
                "ratio", nRatio);
    const auto line = [](const char* what, double a, double b) {
        std::printf("%-34s %9.3fs %9.3fs %7.1fx\n", what, a, b, b / a);
    };
    line("open alone (the schema read)", s.open, l.open);
    line("kadrix-cli volumes", s.cli, l.cli);
    line("kadrix-cli --json volumes", s.json, l.json);
    line("window list load (read + sort)", s.window, l.window);

    const double fresh = timeCatalogue(program, dir, dir + QStringLiteral("/none.cat"), runs);
    const double into = timeCatalogue(program, dir, largeCat, runs);
    std::printf("\n%-34s %9.3fs\n", "one catalogue, fresh catalog", fresh);
    std::printf("%-34s %9.3fs %7.1fx (target 3 x)\n",
                qPrintable(QStringLiteral("one catalogue, into %1 volumes").arg(large)), into,
                into / fresh);
    std::printf("\ntargets: list of %d under 0.5 s: cli %s, json %s, window %s; catalogue %s\n",
                large, l.cli < 0.5 ? "met" : "MISSED", l.json < 0.5 ? "met" : "MISSED",
                l.window < 0.5 ? "met" : "MISSED", into <= 3 * fresh ? "met" : "MISSED");
    return 0;
}
