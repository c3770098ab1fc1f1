// The diff benchmark: on one synthetic tree, catalogued once and then
// changed in a few places, it times the walk alone and the whole comparison
// (`kadrix-cli diff`'s core), in turns, and prints the ratio and the
// comparison's peak memory against the targets.
//
//   kadrix-diff-bench [--entries N] [--runs R] [--in EMPTY_FOLDER]
//
// Each measured phase runs in a child process (this program with --phase),
// so its peak memory (VmHWM) is its own.

#include "TreeBench.h"
#include "TreeGenerator.h"
#include "bench/BenchSupport.h"
#include "catalog/CatalogCommand.h"
#include "catalog/DriveSystem.h"
#include "catalog/DriveWalker.h"
#include "catalog/VolumeDiff.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/Progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace kadrix;
using kadrix::bench::now;
using kadrix::bench::peakKb;
using kadrix::bench::TreeDrive;

namespace {

constexpr int kChanges = 100;  // files of each kind: added, removed, grown

// Answers an input request with its third argument, so cataloguing goes on without a person. Other
// prompts keep the base class's behaviour, and prepare() reads the failed flag afterwards.
class NamingPrompter : public bench::FailingPrompter {
public:
    QString input(const QString&, const QString&, const QString& d) override { return d; }
};

// Catalogues the tree, then adds, removes and grows kChanges files of it.
bool prepare(const QString& tree, const QString& work) {
    const QString db = work + QStringLiteral("/diff.mdb");
    // With --in, the folder may still hold a catalog from an earlier run. The catalog and the
    // listings lie beside the tree, not in it, so the walks do not count them.
    QFile::remove(db);
    {
        // Scoped so that this connection is closed before CatalogCommand opens the same file by
        // its path.
        Database d = Database::create(db);
        createCatalogSchema(d);
    }
    CatalogRequest r;
    r.databasePath = db;
    r.listingPath = work + QStringLiteral("/catalog.tmp");
    r.drive = QStringLiteral("e:");
    r.volumeName = QStringLiteral("Bench");
    TreeDrive drive(tree);
    NamingPrompter prompter;
    NullProgress progress;
    const CatalogOutcome o = CatalogCommand::run(r, drive, prompter, progress);
    if (o.end != CatalogOutcome::End::Completed || prompter.failed)
        return false;
    Database d = Database::open(db);
    // Every 997th key spreads the changes over the tree. A million entries offer about 1,003 such
    // keys, of which the limit keeps 200; a tree of 10,000 offers only about ten, so small trees
    // see fewer changes. The space after the percent sign keeps 997 from being read as a
    // placeholder by arg().
    Statement files = d.query(QStringLiteral("SELECT PATH FROM %1 WHERE ISDIR = 0 AND "
                                             "INDEXKEY % 997 = 0 LIMIT %2")
                                  .arg(quoteIdentifier(o.tableName))
                                  .arg(2 * kChanges));
    int n = 0;
    for (; !files.atEnd(); files.next(), ++n) {
        QString path = files.toString(0);
        // Turns a catalogued path into one below the tree. The size suffix is cut at its last
        // occurrence, so a name holding the same text survives, and each doubled backslash becomes
        // a slash: \\sub\\a.txt . . . (5 bytes) becomes /sub/a.txt.
        path = path.left(path.lastIndexOf(QStringLiteral(" . . . (")))
                   .replace(QStringLiteral("\\\\"), QStringLiteral("/"));
        // Names the generator escaped are left alone; most are plain.
        const QString full = tree + path;
        // A skipped row still advances n, so it uses up its turn and the removed or grown count
        // falls below kChanges.
        if (!QFile::exists(full))
            continue;
        // Even rows are removed and odd rows grown, which splits the 200 candidates into 100 of
        // each.
        if (n % 2 == 0) {
            QFile::remove(full);
        } else {
            QFile f(full);
            if (!f.open(QIODevice::Append) || f.write("grown") != 5)
                return false;
        }
    }
    // Created after cataloguing, so these empty files in the tree's top folder exist on disk but
    // not in the catalog.
    for (int i = 0; i < kChanges; ++i) {
        QFile f(tree + QStringLiteral("/added-%1.txt").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// One phase in this process; prints "seconds peak-kB entries changes".
int runPhase(const QString& phase, const QString& tree, const QString& work) {
    double seconds = 0;
    long long entries = 0, changes = 0;
    if (phase == QLatin1String("walk")) {
        const QString listing = work + QStringLiteral("/walk.tmp");
        // Removing the listing, before and after, stays outside the timed span.
        QFile::remove(listing);
        const double t0 = now();
        const WalkResult r =
            DriveWalker::walk(QFile::encodeName(tree), QStringLiteral("x:\\"), listing, {});
        seconds = now() - t0;
        QFile::remove(listing);
        if (r.status != RunStatus::Completed)
            return 1;
        entries = r.entries;
    } else if (phase == QLatin1String("diff")) {
        const QString folder = work + QStringLiteral("/diff-walk");
        QDir().mkpath(folder);
        VolumeDiffRequest r;
        r.databasePath = work + QStringLiteral("/diff.mdb");
        r.folder = tree;
        r.listingFolder = folder;
        r.driveType = kDriveFixed;
        // Nothing sets this flag, so the comparison runs to its own end.
        const std::atomic<bool> cancel{false};
        const double t0 = now();
        const VolumeDiffResult result = VolumeDiff::run(r, cancel);
        seconds = now() - t0;
        if (result.end != VolumeDiffResult::End::Compared) {
            std::fprintf(stderr, "diff ended %d: %s\n", int(result.end),
                         qPrintable(result.message));
            return 1;
        }
        entries = result.walked;
        changes = qint64(result.changes.size());
        std::fprintf(stderr, "  (%lld added, %lld removed, %lld changed)\n",
                     (long long)result.added, (long long)result.removed, (long long)result.changed);
    } else {
        return 2;
    }
    // The order and types must match the sscanf in phase(). The peak is read last, so it covers
    // the whole phase.
    std::printf("%.6f %ld %lld %lld\n", seconds, peakKb(), entries, changes);
    return 0;
}

// What one child reports: seconds for the timed call alone, peak memory in kB for the whole
// process.
struct Measure {
    double seconds = 0;
    long peakKb = 0;
    long long entries = 0;
    long long changes = 0;
};

// Runs this same program as a child with --phase and reads back its line. The sync first writes
// out pending data, so the disk work of making the tree does not weigh on the timed phase. The
// wait has no time limit, and a child that fails ends the whole benchmark.
Measure phase(const QString& name, const QString& tree, const QString& work) {
    ::sync();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--phase"), name, tree, work});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "phase %s failed\n", qPrintable(name));
        std::exit(1);
    }
    Measure m;
    std::sscanf(p.readAllStandardOutput().constData(), "%lf %ld %lld %lld", &m.seconds, &m.peakKb,
                &m.entries, &m.changes);
    return m;
}

// Takes a copy to sort; for an even count it returns the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Plays two roles. Called with --phase it measures one phase and exits; otherwise it makes the
// tree, prepares the catalog and starts those children. The application object comes first because
// phase() needs it to find the program's own path.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "--phase") == 0) {
        try {
            return runPhase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                            QString::fromLocal8Bit(argv[4]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    long long entries = 1000000;
    int runs = 5;
    QString in;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc)
            entries = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--in") == 0 && i + 1 < argc)
            in = QString::fromLocal8Bit(argv[++i]);
    }
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. It is called
    // only when --in is absent.
    char pattern[] = "/tmp/kadrix-diff-bench-XXXXXX";
    if (in.isEmpty() && !::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const QString work = in.isEmpty() ? QString::fromLocal8Bit(pattern) : in;
    const QString tree = work + QStringLiteral("/tree");
    QDir().mkpath(tree);
    std::printf("Diff benchmark: %lld entries, %d runs of each phase in turns, in %s\n", entries,
                runs, qPrintable(work));
    // Flushed so that progress shows before the long step, even when output goes to a pipe or
    // file.
    std::fflush(stdout);
    double t0 = now();
    bench::TreeStats stats;
    if (!bench::generateTree(tree.toStdString(), entries, 42, stats)) {
        std::perror("generating the tree");
        return 1;
    }
    std::printf("  tree made in %.1f s: %lld folders, %lld files\n", now() - t0,
                (long long)stats.folders, (long long)stats.files);
    t0 = now();
    if (!prepare(tree, work)) {
        std::fprintf(stderr, "cataloguing the tree failed\n");
        return 1;
    }
    std::printf("  catalogued and changed in %.1f s\n", now() - t0);
    std::fflush(stdout);

    // One walk warms the cache; then the two phases take turns, so a slow
    // spell of the machine weighs on both alike.
    (void)phase(QStringLiteral("walk"), tree, work);
    std::vector<double> walks, diffs;
    // Both keep the last run's values, so the entries, changes and peaks printed at the end come
    // from that run, while the times are medians over the runs.
    Measure walk, diff;
    for (int i = 0; i < runs; ++i) {
        walk = phase(QStringLiteral("walk"), tree, work);
        diff = phase(QStringLiteral("diff"), tree, work);
        walks.push_back(walk.seconds);
        diffs.push_back(diff.seconds);
        std::printf("  run %d: walk %.3f s, diff %.3f s\n", i + 1, walk.seconds, diff.seconds);
        std::fflush(stdout);
    }
    const double w = median(walks), d = median(diffs);
    std::printf("\n  %-40s %8.3f s  (%lld lines, peak %ld MB)\n", "walk alone (median)", w,
                walk.entries, walk.peakKb / 1024);
    std::printf("  %-40s %8.3f s  (%lld entries, %lld changes, peak %ld MB)\n",
                "diff, walk and comparison (median)", d, diff.entries, diff.changes,
                diff.peakKb / 1024);
    // Compared unrounded: walk 2.0 s and diff 2.8 s give 1.40x, met, while 1.504 prints as 1.50x
    // and still counts as missed. A missed target does not alter the exit code.
    const double ratio = d / w;
    std::printf("  %-40s %8.2fx  target <= 1.50x  %s\n", "diff / walk", ratio,
                ratio <= 1.5 ? "met" : "MISSED");
    // Only the folder made here is removed; one given with --in keeps its tree and catalog.
    if (in.isEmpty())
        QDir(work).removeRecursively();
    return 0;
}
