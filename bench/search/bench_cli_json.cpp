// Times whole `kadrix-cli search --name TEXT` processes printing text, one
// JSON document (--json) and one JSON object per hit (--jsonl), the three
// alternating, over a generated catalog (by default 120 volumes of 10,000
// entries, where "photo" has about 60,000 hits). Prints the best and median
// time of each form and the JSON forms' ratio to text. The catalog is written
// under /tmp and deleted at the end; --keep leaves it for the next run.
//
//   bench_cli_json [--volumes N] [--entries M] [--name TEXT] [--runs R] [--keep]

#include "SearchBenchCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace kadrix;

namespace {

struct Options : bench::CatalogSize {
    Options() { volumes = 120; }
    QString name = QStringLiteral("photo");
    int runs = 5;
    bool keep = false;
};

struct Form {
    const char* label;
    QStringList options;
    std::vector<double> ms;
    long long hits = 0;
};

// One whole process; its standard output read as it comes, as a pipe would.
QByteArray runCli(const QString& db, const QString& name, const QStringList& options, double& ms) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli"),
            QStringList{QStringLiteral("--db"), db, QStringLiteral("search"),
                        QStringLiteral("--name"), name} +
                options);
    p.waitForStarted(-1);
    p.closeWriteChannel();
    QByteArray out;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(-1);
        out += p.readAllStandardOutput();
    }
    out += p.readAllStandardOutput();
    ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("kadrix-cli search failed: " +
                                 p.readAllStandardError().toStdString());
    return out;
}

// The hits each form printed, so that the three are seen to print the same.
long long hitsOf(const Form& form, const QByteArray& out) {
    long long n = 0;
    if (form.options.isEmpty()) {
        for (const QByteArray& line : out.split('\n'))
            n += line.startsWith("  ") ? 1 : 0;
    } else if (form.options.first() == QLatin1String("--json")) {
        n = QJsonDocument::fromJson(out).object().value(QStringLiteral("hit_count")).toInteger();
    } else {
        n = out.count('\n');
    }
    return n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
                         "usage: bench_cli_json [--volumes N] [--entries M] [--name TEXT] "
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
            std::printf("generated %d volumes x %d entries in %.1f s\n", o.volumes, o.entries,
                        build.elapsed() / 1000.0);
        }
        std::vector<Form> forms = {{"text", {}, {}, 0},
                                   {"--json", {QStringLiteral("--json")}, {}, 0},
                                   {"--jsonl", {QStringLiteral("--jsonl")}, {}, 0}};
        // The first round warms the file cache and is not counted.
        for (int r = 0; r <= o.runs; ++r) {
            for (Form& f : forms) {
                double ms = 0;
                const QByteArray out = runCli(path, o.name, f.options, ms);
                f.hits = hitsOf(f, out);
                if (r > 0)
                    f.ms.push_back(ms);
            }
        }
        const double text = *std::min_element(forms[0].ms.begin(), forms[0].ms.end());
        for (const Form& f : forms) {
            const double best = *std::min_element(f.ms.begin(), f.ms.end());
            std::printf(
                "kadrix-cli search --name %s %s: %lld hits; best %.0f ms, median %.0f ms, "
                "%.2f x text (%d runs, alternating)\n",
                qPrintable(o.name), f.label, f.hits, best, median(f.ms), best / text, o.runs);
        }
        if (forms[1].hits != forms[0].hits || forms[2].hits != forms[0].hits) {
            std::fprintf(stderr, "the forms printed different numbers of hits\n");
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
