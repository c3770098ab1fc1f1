// Times the search window: the whole run from a click on Find to the filled
// result box over the generated catalog (default 1,000 volumes of 10,000
// entries, 10,000,000 rows, about 20,000 files named "report"), and the
// result box loading a result file of 100,000 hits. Headless: the window is
// real, the platform offscreen unless QT_QPA_PLATFORM says otherwise.
//
//   bench_search_window [--volumes N] [--entries M] [--hits H] [--runs R] [--keep]

#include "SearchBenchCatalog.h"
#include "bench/BenchSupport.h"
#include "search/SearchResultFile.h"
#include "search/ui/SearchWindow.h"
#include "shell/Paths.h"
#include "shell/Prompter.h"
#include "shell/ui/Shell.h"
#include "volumes/VolumeList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kadrix;

namespace {

// Milliseconds over the counted runs of one timeRuns call.
struct Figures {
    double best = 0;
    double median = 0;
};

// Calls `once` runs + 1 times and times each call on its own. `runs` must be at least 1: with 0
// nothing is counted, and front() would read an empty vector. main raises --runs to 1 for this
// reason.
template <typename F>
Figures timeRuns(int runs, F&& once) {
    std::vector<double> times;
    // The first run warms the file cache and is not counted.
    for (int r = 0; r <= runs; ++r) {
        QElapsedTimer t;
        t.start();
        once();
        if (r > 0)
            times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Ascending order puts the fastest run first and the median in the middle. With an even count
    // the upper of the two middle values is taken: 4 runs give times[2], the third fastest.
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

// A result of `hits` hits in volumes of 1,000, written as a run writes it.
bool writeResult(const QString& path, const QString& header, int hits) {
    SearchResultFile file;
    if (!file.start(path, header))
        return false;
    // A heading comes before hits 0, 1000, 2000 and so on, so 2,500 hits make three volumes, the
    // last with 500. Only the first heading gets true as its second argument.
    for (int h = 0; h < hits; ++h) {
        if (h % 1000 == 0)
            file.writeVolumeHeading(QStringLiteral("Volume %1").arg(h / 1000), h == 0);
        // The bytes hold two backslashes for each one meant, as rich text escapes it. 37 hits in a
        // row share a folder: hit 75 lies in "photos 2" (75 / 37) as summary_75_report.jpg.
        const QByteArray line = "\\\\photos " + QByteArray::number(h / 37) + "\\\\summary_" +
                                QByteArray::number(h) + "_report.jpg . . . (1.21 MB)";
        // Every 50th hit carries a note, 20 in a full volume; the others pass an empty view.
        file.writeHit(line, h % 50 == 0 ? QByteArrayView("kept for later") : QByteArrayView());
    }
    return file.finish();
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform. A value already set is
    // kept; an empty one counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::CatalogSize size;
    int hits = 100000;
    int runs = 5;
    bool keep = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that lacks its value matches no branch below and ends in the usage text with
        // exit code 2.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--volumes") && hasValue) {
            size.volumes = args[++i].toInt();
        } else if (a == QLatin1String("--entries") && hasValue) {
            size.entries = args[++i].toInt();
        } else if (a == QLatin1String("--hits") && hasValue) {
            hits = args[++i].toInt();
        } else if (a == QLatin1String("--runs") && hasValue) {
            // toInt() gives 0 for text that is no number, which becomes 1 here.
            runs = std::max(1, args[++i].toInt());
        } else if (a == QLatin1String("--keep")) {
            keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_search_window [--volumes N] [--entries M] "
                         "[--hits H] [--runs R] [--keep]\n");
            return 2;
        }
    }
    const QString path = bench::catalogPath(size);
    // Removes its folder, with the result file in it, on every way out of main. Declared outside
    // the try block, it outlives the shell and the window.
    QTemporaryDir work;
    try {
        if (bench::catalogComplete(path, size)) {
            std::printf("reusing %s\n", qPrintable(path));
        } else {
            QElapsedTimer build;
            build.start();
            bench::generate(path, size);
            std::printf("generated %d volumes x %d entries in %.1f s\n", size.volumes, size.entries,
                        build.elapsed() / 1000.0);
        }

        AppState state;
        state.programFolder = QStringLiteral(KADRIX_BIN_DIR);
        state.dataFolder = work.path();
        state.DatabasePath = path;
        state.StartupDone = true;
        {
            // The block ends this connection before the window is built and the timing starts.
            Database db = Database::open(path);
            for (const VolumeListEntry& entry : loadVolumeList(db, true, nullptr))
                state.VolumeTables.push_back(entry.tableName);
        }
        bench::FailingPrompter prompter;
        Shell shell(state, prompter);
        SearchWindow window(shell, nullptr);
        window.show();
        // The criteria are set once, outside the timed runs, so that a run consists of the click
        // alone.
        window.check(1).click();
        window.text(1).setText(QStringLiteral("report"));

        int blocks = 0;
        // click() returns after the directly connected slots have run, so the time covers what
        // happens inside them; work left to later events would not be counted.
        const Figures run = timeRuns(runs, [&] {
            window.command1().click();
            blocks = window.list1().document()->blockCount();
        });
        if (prompter.failed)
            return 1;
        std::printf(
            "window search --name report, Find to filled result box: %d paragraphs; "
            "best %.0f ms, median %.0f ms (%d runs)\n",
            blocks, run.best, run.median, runs);

        const QString result = inFolder(work.path(), "result-100k.txt");
        if (!writeResult(result, inFolder(state.programFolder, kHeaderFile), hits)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(result));
            return 1;
        }
        const Figures load = timeRuns(runs, [&] {
            // A failed load does not stop the series. It sets the flag the prompter also carries,
            // and one check after both loading series ends the program before any figures are
            // printed.
            if (!window.list1().loadFile(result))
                prompter.failed = true;
            blocks = window.list1().document()->blockCount();
            // Handles the pending events, such as the box's repaint, within the timed run.
            QCoreApplication::processEvents();
        });
        // The same, with the whole document laid out (the view lays out the
        // part it shows first, the rest as the user scrolls).
        const Figures laidOut = timeRuns(runs, [&] {
            if (!window.list1().loadFile(result))
                prompter.failed = true;
            (void)window.list1().document()->size();
        });
        if (prompter.failed)
            return 1;
        std::printf(
            "result box loading %d hits (%lld KB): %d paragraphs; best %.0f ms, median "
            "%.0f ms; laid out whole: best %.0f ms, median %.0f ms (%d runs)\n",
            hits, static_cast<long long>(QFileInfo(result).size() / 1024), blocks, load.best,
            load.median, laidOut.best, laidOut.median, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached only on success: the returns with 1 above leave the catalog in place.
    if (!keep)
        QFile::remove(path);
    return 0;
}
