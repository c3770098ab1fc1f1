// Whole `kadrix-cli search` processes over a generated catalog with a million
// hits or more (by default 10 volumes of 120,000 entries, `--min-mb 0`: every
// entry of a size, folders too): for text, --json and --jsonl, the time to the
// first byte on the pipe, the whole time, the bytes written, a digest of them
// and the process's peak resident memory (as /usr/bin/time -v tells it: the
// child of a fork of this process would count this process's own pages). With
// --against PATH another kadrix-cli (a build of an earlier commit) runs the
// same searches, and the digests show whether both wrote the same bytes. The
// catalog is written under /tmp and deleted at the end; --keep leaves it.
//
//   bench_cli_stream [--volumes N] [--entries M] [--against CLI] [--keep]
//                    [-- SEARCH OPTIONS...]

#include "SearchBenchCatalog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kadrix;

namespace {

struct Options : bench::CatalogSize {
    Options() {
        volumes = 10;
        entries = 120000;
    }
    QString against;
    QStringList search{QStringLiteral("--min-mb"), QStringLiteral("0")};
    bool keep = false;
};

struct Run {
    double firstByteMs = -1;
    double wholeMs = 0;
    long long bytes = 0;
    long peakKb = 0;
    int exitCode = 0;
    QByteArray digest;
};

// One process with its standard output on a pipe read as it comes.
Run runCli(const QString& cli, const QStringList& args) {
    const QString peakFile = QStringLiteral("/tmp/kadrix-bench-stream-peak.txt");
    std::vector<std::string> owned{"/usr/bin/time", "-f", "%M", "-o", peakFile.toStdString()};
    owned.push_back(cli.toStdString());
    for (const QString& a : args)
        owned.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe");
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    Run run;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(fds[0], buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (run.firstByteMs < 0)
            run.firstByteMs = double(clock.nsecsElapsed()) / 1e6;
        run.bytes += n;
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.wholeMs = double(clock.nsecsElapsed()) / 1e6;
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        run.peakKb = peak.readAll().trimmed().split('\n').last().toLong();
    peak.remove();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.digest = hash.result().toHex().left(12);
    return run;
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
        } else if (a == QLatin1String("--against") && hasValue) {
            o.against = args[++i];
        } else if (a == QLatin1String("--keep")) {
            o.keep = true;
        } else if (a == QLatin1String("--")) {
            o.search = args.mid(i + 1);
            break;
        } else {
            std::fprintf(stderr,
                         "usage: bench_cli_stream [--volumes N] [--entries M] "
                         "[--against CLI] [--keep] [-- SEARCH OPTIONS...]\n");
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
            std::printf("generated %d volumes x %d entries in %.1f s\n", o.volumes, o.entries,
                        build.elapsed() / 1000.0);
        }
        QStringList clis{QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli")};
        if (!o.against.isEmpty())
            clis.prepend(o.against);
        const QStringList forms{QString(), QStringLiteral("--json"), QStringLiteral("--jsonl")};
        std::printf("search %s\n", qPrintable(o.search.join(QLatin1Char(' '))));
        std::printf("%-6s  %-40s  %10s  %10s  %12s  %8s  %s\n", "form", "program", "first ms",
                    "whole ms", "bytes", "peak MB", "digest");
        bool same = true;
        for (const QString& form : forms) {
            QByteArray first;
            for (const QString& cli : clis) {
                QStringList a{QStringLiteral("--db"), path, QStringLiteral("search")};
                a += o.search;
                if (!form.isEmpty())
                    a << form;
                runCli(cli, a);  // warms the file cache
                const Run r = runCli(cli, a);
                if (r.exitCode != 0)
                    throw std::runtime_error("kadrix-cli search exited with " +
                                             std::to_string(r.exitCode));
                std::printf("%-6s  %-40s  %10.0f  %10.0f  %12lld  %8.1f  %s\n",
                            form.isEmpty() ? "text" : qPrintable(form), qPrintable(cli.right(40)),
                            r.firstByteMs, r.wholeMs, r.bytes, double(r.peakKb) / 1024.0,
                            r.digest.constData());
                if (first.isEmpty())
                    first = r.digest;
                same = same && first == r.digest;
            }
        }
        if (!same) {
            std::fprintf(stderr, "the programs wrote different bytes\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!o.keep)
        QFile::remove(path);
    return 0;
}
