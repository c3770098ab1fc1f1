// The cataloguing benchmark: on one synthetic tree, in one run, it times
// `find TREE -printf '%p:%s\n'`, our walk alone, our import alone, the whole
// catalogue run and a re-catalogue with 100,000 descriptions carried over or
// not, and prints the ratios, the peak memory and the bytes written against
// the targets.
//
//   kadrix-catalog-bench [--entries N] [--runs R] [--in EMPTY_FOLDER] [--keep]
//
// Each measured phase runs in a fresh child process (this program again, with
// --phase), so its peak memory (VmHWM) and the bytes it wrote (write_bytes of
// /proc/self/io: pages it dirtied, whether written back yet or not) are its own. The tree and every
// file of the run live in one folder under /tmp that is removed at the end.

#include "TreeBench.h"
#include "TreeGenerator.h"
#include "catalog/CatalogCommand.h"
#include "catalog/DriveSystem.h"
#include "catalog/DriveWalker.h"
#include "catalog/ListingImport.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/Progress.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kadrix;
using kadrix::bench::now;
using kadrix::bench::peakKb;
using kadrix::bench::TreeDrive;

namespace {

constexpr std::int64_t kDescriptions = 100000;

// Processor seconds, user and system, of what the usage covers.
double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Bytes this process caused to be written to storage so far: what it
// dirtied (write_bytes) less what was dropped before it reached the disk
// (cancelled_write_bytes: a journal or listing deleted while still cached).
long long writtenBytes(long long* cancelled) {
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long long written = -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            written = line.mid(12).trimmed().toLongLong();
        else if (line.startsWith("cancelled_write_bytes:") && cancelled)
            *cancelled = line.mid(22).trimmed().toLongLong();
    }
    return written;
}

long long fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

class SilentPrompter : public Prompter {
public:
    void message(const QString& text, const QString&) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool yesNo(const QString&, const QString&) override { return true; }
    QString input(const QString&, const QString&, const QString& d) override { return d; }
    QString openFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
};

bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

void freshCatalog(const QString& path) {
    QFile::remove(path);
    Database db = Database::create(path);
    createCatalogSchema(db);
}

CatalogOutcome catalogue(const QString& tree, const QString& db, const QString& listing,
                         bool carry) {
    CatalogRequest r;
    r.databasePath = db;
    r.listingPath = listing;
    r.drive = QStringLiteral("e:");
    r.carry = carry;
    r.volumeName = QStringLiteral("Bench");
    TreeDrive drive(tree);
    SilentPrompter prompter;
    NullProgress progress;
    return CatalogCommand::run(r, drive, prompter, progress);
}

// A phase in this process; prints "seconds peak-kB extra written-bytes cancelled-bytes".
int runPhase(const std::string& phase, const QString& tree, const QString& work) {
    const QString listing = work + QStringLiteral("/walk.tmp");
    double seconds = 0;
    long long extra = 0;
    if (phase.rfind("walk", 0) == 0) {
        QFile::remove(listing);
        DriveWalker::Options o;
        // "walk": as the program picks; "walkN": N threads.
        o.threads = phase.size() > 4 ? std::atoi(phase.c_str() + 4) : 0;
        const double t0 = now();
        const WalkResult r =
            DriveWalker::walk(QFile::encodeName(tree), QStringLiteral("e:\\"), listing, o);
        seconds = now() - t0;
        if (r.status != RunStatus::Completed)
            return 1;
        extra = r.entries;
    } else if (phase == "import") {
        const QString db = work + QStringLiteral("/import.mdb");
        const QString copy = work + QStringLiteral("/import.tmp");
        freshCatalog(db);
        // The walk wrote no header; give the listing one, as the command does.
        QFile out(copy);
        QFile in(listing);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !in.open(QIODevice::ReadOnly))
            return 1;
        out.write("Bench\r\n11/01/96\r\n100000000000\r\n40000000000\r\n60000000000\r\n");
        while (!in.atEnd())
            out.write(in.read(1 << 20));
        out.close();
        ImportRequest r;
        r.databasePath = db;
        r.listingPath = copy;
        r.tableName = QStringLiteral("bench");
        NullProgress progress;
        const double t0 = now();
        const ImportResult result = ImportListing(r, progress);
        seconds = now() - t0;
        if (result.status != RunStatus::Completed) {
            std::fprintf(stderr, "%s\n", qPrintable(result.message));
            return 1;
        }
        extra = result.folders + result.files;
    } else if (phase == "whole") {
        const QString db = work + QStringLiteral("/whole.mdb");
        freshCatalog(db);
        const double t0 = now();
        const CatalogOutcome o = catalogue(tree, db, work + QStringLiteral("/whole.tmp"), false);
        seconds = now() - t0;
        if (o.end != CatalogOutcome::End::Completed)
            return 1;
        extra = o.folders + o.files;
    } else if (phase == "prepare-carry") {
        const QString db = work + QStringLiteral("/carry-base.mdb");
        freshCatalog(db);
        const CatalogOutcome o = catalogue(tree, db, work + QStringLiteral("/carry.tmp"), false);
        if (o.end != CatalogOutcome::End::Completed)
            return 1;
        Database d = Database::open(db);
        const QString t = quoteIdentifier(o.tableName);
        const std::int64_t rows = o.folders + o.files;
        const std::int64_t step = std::max<std::int64_t>(1, rows / kDescriptions);
        d.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'Described entry ' || INDEXKEY "
                                 "WHERE INDEXKEY IN (SELECT INDEXKEY FROM %1 WHERE INDEXKEY > 1 "
                                 "AND INDEXKEY % %2 = 0 LIMIT %3)")
                      .arg(t)
                      .arg(step)
                      .arg(kDescriptions));
        extra =
            d.query(QStringLiteral("SELECT count(*) FROM %1 WHERE DESCRIPTION IS NOT NULL").arg(t))
                .toInt64(0);
    } else if (phase == "carry" || phase == "nocarry") {
        const QString db = work + QStringLiteral("/carry.mdb");
        if (!copyFile(work + QStringLiteral("/carry-base.mdb"), db))
            return 1;
        const double t0 = now();
        const CatalogOutcome o =
            catalogue(tree, db, work + QStringLiteral("/carry.tmp"), phase == "carry");
        seconds = now() - t0;
        if (o.end != CatalogOutcome::End::Completed)
            return 1;
        Database d = Database::open(db);
        extra = d.query(QStringLiteral("SELECT count(*) FROM %1 WHERE DESCRIPTION IS NOT NULL")
                            .arg(quoteIdentifier(o.tableName)))
                    .toInt64(0);
    } else {
        return 2;
    }
    long long cancelled = 0;
    const long long written = writtenBytes(&cancelled);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("%.6f %ld %lld %lld %lld %.6f\n", seconds, peakKb(), extra, written, cancelled,
                cpuSeconds(self));
    return 0;
}

struct Measure {
    double cpu = -1;  // user and system time of all its threads
    double seconds = -1;
    long peakKb = -1;
    long long extra = 0;
    long long written = -1;
    long long cancelled = 0;
};

// Runs argv with stdout into outPath (or captured when outPath is empty).
bool spawn(const std::vector<std::string>& args, const std::string& outPath, std::string* output,
           double* seconds, double* cpu = nullptr) {
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    } else {
        if (::pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double t0 = now();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (rc != 0)
        return false;
    if (pipeFds[0] >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
            output->append(buf, size_t(n));
        ::close(pipeFds[0]);
    }
    int status = 0;
    rusage used{};
    ::wait4(pid, &status, 0, &used);
    if (seconds)
        *seconds = now() - t0;
    if (cpu)
        *cpu = cpuSeconds(used);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Measure phase(const std::string& self, const std::string& name, const std::string& tree,
              const std::string& work) {
    std::string out;
    Measure m;
    // Every phase starts with the disk's write-back done, so one phase's
    // dirty pages do not slow the next one down.
    ::sync();
    if (!spawn({self, "--phase", name, tree, work}, {}, &out, nullptr)) {
        std::fprintf(stderr, "phase %s failed\n", name.c_str());
        std::exit(1);
    }
    std::sscanf(out.c_str(), "%lf %ld %lld %lld %lld %lf", &m.seconds, &m.peakKb, &m.extra,
                &m.written, &m.cancelled, &m.cpu);
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median time of several measurements of a phase, and the largest peak.
Measure combined(const std::vector<Measure>& runs) {
    std::vector<double> times, cpus;
    Measure out;
    for (const Measure& m : runs) {
        times.push_back(m.seconds);
        cpus.push_back(m.cpu);
        out.peakKb = std::max(out.peakKb, m.peakKb);
        out.extra = m.extra;
        out.written = std::max(out.written, m.written);
        out.cancelled = std::max(out.cancelled, m.cancelled);
    }
    out.seconds = median(times);
    out.cpu = median(cpus);
    return out;
}

// The median of `runs` measurements of a phase, and the largest peak.
Measure repeated(int runs, const std::string& self, const std::string& name,
                 const std::string& tree, const std::string& work) {
    std::vector<Measure> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(phase(self, name, tree, work));
    return combined(all);
}

void verdict(const char* what, double value, double target, bool below, const char* unit) {
    const bool ok = below ? value < target : value <= target;
    std::printf("  %-44s %8.2f%s  target %s %.2f%s  %s\n", what, value, unit,
                below ? "<" : "<=", target, unit, ok ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 5 && std::strcmp(argv[1], "--phase") == 0) {
        try {
            return runPhase(argv[2], QString::fromLocal8Bit(argv[3]),
                            QString::fromLocal8Bit(argv[4]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    long long entries = 1000000;
    int runs = 3;
    bool keep = false;
    std::string in;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc)
            entries = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--in") == 0 && i + 1 < argc)
            in = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
    }
    char pattern[] = "/tmp/kadrix-bench-XXXXXX";
    if (in.empty() && !::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    // A folder given by the caller is the caller's to remove.
    if (!in.empty())
        keep = true;
    const std::string work = in.empty() ? std::string(pattern) : in;
    const std::string tree = work + "/tree";
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    ::mkdir(tree.c_str(), 0755);

    std::printf("Cataloguing benchmark: %lld entries, median of %d runs, in %s\n", entries, runs,
                work.c_str());
    std::fflush(stdout);
    double t0 = now();
    bench::TreeStats stats;
    if (!bench::generateTree(tree, entries, 42, stats)) {
        std::perror("generating the tree");
        return 1;
    }
    std::printf("  tree made in %.1f s: %lld folders, %lld files, %.1f GB (sparse)\n", now() - t0,
                (long long)stats.folders, (long long)stats.files, double(stats.bytes) / 1e9);

    // Warm the cache once, then time find against the same tree.
    const std::vector<std::string> find{"find", tree, "-printf", "%p:%s\\n"};
    const std::string findOut = work + "/find.out";
    spawn(find, findOut, nullptr, nullptr);
    // find, the walk and the whole run take turns, so that a slow spell of
    // the shared machine weighs on the three alike.
    std::vector<double> findTimes, findCpus;
    std::vector<Measure> walks, wholes;
    for (int i = 0; i < runs; ++i) {
        double s = 0;
        double cpu = 0;
        ::sync();
        if (!spawn(find, findOut, nullptr, &s, &cpu)) {
            std::fprintf(stderr, "find failed\n");
            return 1;
        }
        findTimes.push_back(s);
        findCpus.push_back(cpu);
        walks.push_back(phase(self, "walk", tree, work));
        wholes.push_back(phase(self, "whole", tree, work));
    }
    const double findSeconds = median(findTimes);
    const double findCpu = median(findCpus);
    const Measure walk = combined(walks);
    const Measure whole = combined(wholes);
    const Measure walk1 = repeated(runs, self, "walk1", tree, work);
    std::vector<std::pair<int, Measure>> walkThreads;
    for (const int threads : {2, 4, 8})
        walkThreads.emplace_back(
            threads, repeated(runs, self, "walk" + std::to_string(threads), tree, work));
    // The listing the walk leaves (header lines aside) is the one the whole run writes.
    const long long listingBytes = fileBytes(work + "/walk.tmp");
    const Measure import = repeated(runs, self, "import", tree, work);
    const long long catalogBytes = fileBytes(work + "/whole.mdb");
    const Measure prepared = phase(self, "prepare-carry", tree, work);
    // The two re-catalogues take turns, so that a slow spell of the disk
    // weighs on both alike; two more runs each, as the pair is compared.
    Measure nocarry, carry;
    {
        std::vector<double> without, with;
        for (int i = 0; i < runs + 2; ++i) {
            const Measure a = phase(self, "nocarry", tree, work);
            const Measure b = phase(self, "carry", tree, work);
            without.push_back(a.seconds);
            with.push_back(b.seconds);
            nocarry.peakKb = std::max(nocarry.peakKb, a.peakKb);
            carry.peakKb = std::max(carry.peakKb, b.peakKb);
            carry.extra = b.extra;
        }
        nocarry.seconds = median(without);
        carry.seconds = median(with);
    }

    std::printf("\n  %-44s %8.2f s  (processor %.2f s)\n", "find -printf '%p:%s\\n'", findSeconds,
                findCpu);
    std::printf("  %-44s %8.2f s  (%lld lines, peak %ld MB)\n", "walk alone (parallel)",
                walk.seconds, walk.extra, walk.peakKb / 1024);
    std::printf("  %-44s %8.2f s  (peak %ld MB)\n", "walk alone (one thread)", walk1.seconds,
                walk1.peakKb / 1024);
    for (const auto& [threads, m] : walkThreads) {
        const std::string what = "walk alone (" + std::to_string(threads) + " threads)";
        std::printf("  %-44s %8.2f s\n", what.c_str(), m.seconds);
    }
    std::printf("  %-44s %8.2f s  (%lld rows, peak %ld MB)\n", "import alone", import.seconds,
                import.extra, import.peakKb / 1024);
    std::printf("  %-44s %8.2f s  (%lld rows, peak %ld MB, processor %.2f s)\n",
                "whole catalogue run", whole.seconds, whole.extra, whole.peakKb / 1024, whole.cpu);
    std::printf(
        "  %-44s %8.1f MB  (catalog %.1f MB + listing %.1f MB; %.1f MB dropped unwritten)\n",
        "written by the whole run", double(whole.written) / 1e6, double(catalogBytes) / 1e6,
        double(listingBytes) / 1e6, double(whole.cancelled) / 1e6);
    std::printf("  %-44s %8.2f s  (%lld descriptions before)\n", "re-catalogue, not carried",
                nocarry.seconds, prepared.extra);
    std::printf("  %-44s %8.2f s  (%lld descriptions carried, peak %ld MB)\n\n",
                "re-catalogue, carried", carry.seconds, carry.extra, carry.peakKb / 1024);

    verdict("walk alone / find", walk.seconds / findSeconds, 0.5, false, "x");
    std::printf("  %-44s %8.2fx  (for comparison)\n", "walk on one thread / find",
                walk1.seconds / findSeconds);
    std::printf("  %-44s %8.2fx  (for comparison)\n", "import alone / find",
                import.seconds / findSeconds);
    verdict("whole catalogue run / find", whole.seconds / findSeconds, 1.2, false, "x");
    verdict("whole run's processor time / find's", whole.cpu / findCpu, 2.0, false, "x");
    verdict("peak memory of the whole run", double(whole.peakKb) / 1024.0, 150.0, true, " MB");
    verdict("written / (final catalog + listing)",
            double(whole.written) / double(catalogBytes + listingBytes), 1.3, false, "x");
    verdict("re-catalogue carried / not carried", carry.seconds / nocarry.seconds, 1.2, false, "x");
    if (carry.extra != prepared.extra) {
        std::printf("  note: %lld of %lld descriptions were carried\n", carry.extra,
                    prepared.extra);
    }

    if (!keep)
        spawn({"rm", "-rf", "--one-file-system", work}, {}, nullptr, nullptr);
    return 0;
}
