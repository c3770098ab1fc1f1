// Times the contents window on a volume of 1,000,000 entries through the real
// widget: LoadContents of a root that holds 10,000 entries (target < 0.2 s),
// and ExpandFolder of a folder of 100,000 entries (target < 1.0 s) and of one
// of 1,000 entries (target < 20 ms), each the median of several runs. The
// catalog is generated in a temporary folder and removed at the end. Runs on
// Qt's offscreen platform unless another one is named.
//
//   bench_contents_window [--runs R]

#include "bench/BenchSupport.h"
#include "contents/ui/ContentsWindow.h"
#include "shell/AppState.h"
#include "shell/Prompter.h"
#include "shell/ui/Shell.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace kadrix;

namespace {

// These sizes fix the key layout that buildVolume and main rely on: the root is key 1, its folders
// are keys 2 to 101, and files take 102 to 1,000,000. kRootEntries counts folders and files
// together, so the root gets 10,000 - 100 = 9,900 files.
constexpr std::int64_t kEntries = 1000000;
constexpr std::int64_t kRootEntries = 10000;
constexpr std::int64_t kRootFolders = 100;
constexpr std::int64_t kLargeFolder = 100000;
constexpr std::int64_t kSmallFolder = 1000;

// Sorts a copy, so the caller's times stay in run order. An even count yields the upper middle
// value: four runs give index 2, the third smallest. The vector must not be empty, which main
// ensures by making at least one run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The root holds 100 folders and 9,900 files; folder key 2 holds 100,000
// files, folder key 3 holds 1,000, the other 98 share the rest.
void buildVolume(Database& db, const QString& table) {
    Transaction tx(db);
    createVolumeTable(db, table);
    Statement ins = db.prepare(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, "
                                              "INDENTLEVEL, PARENT, ISDIR, HASCHILDREN, "
                                              "EXTENSION, DESCRIPTION, PATH) "
                                              "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, NULL)")
                                   .arg(quoteIdentifier(table)));
    std::int64_t key = 1;
    // The root has level 1 and parent 0. A folder's level is one more than its parent's, while a
    // file carries the level of the folder that holds it, hence the 1 for root files and 2 for the
    // others below.
    ins.run({key++, QByteArray("c:\\"), std::int64_t{0}, std::int64_t{1}, std::int64_t{0},
             std::int64_t{1}, nullptr, nullptr});
    for (std::int64_t i = 0; i < kRootFolders; ++i) {
        ins.run({key++, QByteArray("folder") + QByteArray::number(i), std::int64_t{0},
                 std::int64_t{2}, std::int64_t{1}, std::int64_t{1}, nullptr, nullptr});
    }
    // Takes the next key and derives name and size from it. 1,000,003 is prime and larger than the
    // highest key, so no two files share a name and names do not follow key order: key 102 gives
    // file807738, key 127 wraps round to file5710. The products need 64 bits, as 1,000,000 *
    // 104,729 is about 1.05e11.
    auto file = [&](std::int64_t parent, std::int64_t indent, std::int64_t n) {
        const std::int64_t k = key++;
        ins.run({k, QByteArray("file") + QByteArray::number((k * 7919) % 1000003),
                 std::int64_t{(k * 104729) % 5000000}, indent, parent, std::int64_t{0},
                 QByteArray(n % 3 == 0 ? "txt" : "jpg"),
                 n % 20 == 0 ? Param{QByteArray("described")} : Param{nullptr}});
    };
    for (std::int64_t n = 0; n < kRootEntries - kRootFolders; ++n)
        file(1, 1, n);
    for (std::int64_t n = 0; n < kLargeFolder; ++n)
        file(2, 2, n);
    for (std::int64_t n = 0; n < kSmallFolder; ++n)
        file(3, 2, n);
    // Bounded by the key counter, not by n, so the volume ends at exactly kEntries rows. It adds
    // keys 111,002 to 1,000,000, dealt in turn to folder keys 4 to 101.
    for (std::int64_t n = 0; key <= kEntries; ++n)
        file(4 + n % (kRootFolders - 2), 2, n);
    // Built once the rows are in, which spares updating the indexes on each insert.
    createVolumeIndexes(db, table);
    IndexRow row;
    row.tableName = table;
    row.name = QStringLiteral("BIG VOLUME");
    row.date = "11/01/96";
    row.size = 8e11;
    row.free = 2e11;
    row.used = 6e11;
    row.dirs = kRootFolders + 1;
    // 999,899 files: the million less the 100 folders and the root, which dirs counts as 101.
    row.files = kEntries - kRootFolders - 1;
    row.volumeType = kDriveFixed;
    insertIndexRow(db, row);
    tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
    }
    // Declared before the shell and the window, so the folder is removed after both are destroyed.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const QString table = QStringLiteral("big");
    AppState state;
    state.DatabasePath = dir.filePath(QStringLiteral("contents.mdb"));
    state.StartupDone = true;
    state.VolumeTables = {table};
    try {
        QElapsedTimer t;
        t.start();
        {
            // The inner scope closes this connection before the elapsed time is read and before
            // the window opens the catalog.
            Database db = Database::create(state.DatabasePath);
            createCatalogSchema(db);
            buildVolume(db, table);
        }
        std::printf("built a volume of %lld entries in %.2f s\n", static_cast<long long>(kEntries),
                    t.elapsed() / 1e3);
    } catch (const DbError& error) {
        std::fprintf(stderr, "cannot build the volume: %s\n", error.what());
        return 1;
    }

    bench::FailingPrompter prompter;
    Shell shell(state, prompter);
    ContentsWindow window(shell, nullptr);
    // The window lives on the stack, so Qt must not delete it when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    // Lets the first show and paint finish, so their cost does not fall into the first run.
    QApplication::processEvents();

    std::vector<double> root;
    std::vector<double> large;
    std::vector<double> small;
    // Times one expansion in seconds. Finding and selecting the item stays outside the clock;
    // ExpandFolder takes no argument and works on the current item. Returns false if the key is
    // not in the tree or the child count differs from expected, so a partial load cannot pass as a
    // fast one.
    auto expand = [&](const char* key, std::vector<double>& times, std::int64_t expected) {
        QTreeWidgetItem* item = window.tree().nodeByKey(QLatin1String(key));
        if (item == nullptr)
            return false;
        window.tree().setCurrentItem(item);
        QElapsedTimer t;
        t.start();
        window.ExpandFolder();
        // The time until the tree has laid the new rows out and painted.
        window.tree().repaint();
        times.push_back(t.nsecsElapsed() / 1e9);
        return item->childCount() == expected;
    };
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const bool loaded = window.LoadContents(table);
        window.tree().repaint();
        root.push_back(t.nsecsElapsed() / 1e9);
        if (!loaded || window.tree().root()->childCount() != kRootEntries) {
            std::fprintf(stderr, "the root level did not load: %s\n",
                         qPrintable(window.statusText()));
            return 1;
        }
        // Runs after LoadContents in each pass, so the folders are looked up anew and no item
        // pointer outlives a reload.
        if (!expand("m2", large, kLargeFolder) || !expand("m3", small, kSmallFolder)) {
            std::fprintf(stderr, "a folder did not load\n");
            return 1;
        }
    }
    std::printf("LoadContents, root of %lld entries: median %.3f s, best %.3f s (target < 0.2 s)\n",
                static_cast<long long>(kRootEntries), median(root),
                *std::min_element(root.begin(), root.end()));
    std::printf("ExpandFolder, %lld entries: median %.3f s, best %.3f s (target < 1.0 s)\n",
                static_cast<long long>(kLargeFolder), median(large),
                *std::min_element(large.begin(), large.end()));
    std::printf("ExpandFolder, %lld entries: median %.1f ms, best %.1f ms (target < 20 ms)\n",
                static_cast<long long>(kSmallFolder), median(small) * 1e3,
                *std::min_element(small.begin(), small.end()) * 1e3);
    return 0;
}
