// A volume's contents: its folders, descriptions and the text export.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "contents/ContentsCommands.h"
#include "contents/EntryDates.h"
#include "contents/EntryPaths.h"
#include "contents/VolumeExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryFile>

#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace kadrix::cli {

namespace {

// What the JSON of a node is read from: its real path and name, its date,
// whether a folder holds anything at all.
struct NodeReaders {
    NodeReaders(Database& db, const QString& table)
        : paths(db, table), dates(db, table), children(db, table) {}
    EntryPaths paths;
    EntryDates dates;
    VolumeChildProbe children;
};

QJsonObject nodeJson(NodeReaders& r, const QString& volume, const ContentsNode& n) {
    EntryJson e;
    e.volume = volume;
    if (auto where = r.paths.locate(n.indexKey)) {
        e.path = std::move(where->path);
        e.name = n.indexKey == 1 ? n.name.toUtf8() : std::move(where->name);
    } else {
        e.name = n.name.toUtf8();
    }
    e.extension = n.extension;
    e.isDir = n.isDir;
    e.size = qint64(n.fileSize);
    e.description = n.description;
    e.display = n.text;
    e.mtime = r.dates.mtimeOf(n.indexKey);
    QJsonObject o = entryJson(e);
    o.insert(QStringLiteral("key"), n.key);
    o.insert(QStringLiteral("has_children"), n.holdsEntries() && r.children.any(n.indexKey));
    o.insert(QStringLiteral("has_subfolders"), n.hasChildren);
    return o;
}

std::optional<int> sortModeOf(const QString& name) {
    for (const ContentsSortMode& sort : kContentsSortModes) {
        if (name.compare(QLatin1String(sort.name), Qt::CaseInsensitive) == 0)
            return sort.mode;
    }
    return std::nullopt;
}

QStringList sortModeNames() {
    QStringList names;
    for (const ContentsSortMode& sort : kContentsSortModes)
        names << QLatin1String(sort.name);
    return names;
}

// The node text as the contents tree shows it (spelled as safe() spells
// names), sizes as the contents tree formats them; with --bytes the size is
// the plain number of bytes, the name read as the medium gave its bytes.
QString entryLine(EntryPaths& paths, const ContentsNode& n, bool bytes) {
    if (!bytes)
        return n.text;
    QString line;
    if (const auto where = paths.locate(n.indexKey); where && n.indexKey != 1) {
        line = safe(where->name);
    } else {
        line = safe(n.name);
        if (n.indexKey != 1 && !n.listedExtension.isEmpty())
            line += QLatin1Char('.') + safe(n.listedExtension);
    }
    if (!n.description.isEmpty())
        line += QStringLiteral(" -- ") + safe(n.description);
    return line + QStringLiteral(" -- ") + QString::number(n.fileSize);
}

// How far and in which order a tree lists, and how it shows sizes.
struct TreeOptions {
    int sortMode = 0;
    int depth = 1;
    bool bytes = false;
};

// The tree command's options; nothing after telling what is wrong with one.
std::optional<TreeOptions> treeOptions(const Invocation& a, int defaultSortMode) {
    TreeOptions t;
    t.sortMode = defaultSortMode;
    if (const auto v = a.value(QStringLiteral("sort"))) {
        const auto mode = sortModeOf(*v);
        if (!mode) {
            fail(QStringLiteral("--sort takes one of %1, not \"%2\".")
                     .arg(sortModeNames().join(QStringLiteral(", ")), safe(*v)));
            return std::nullopt;
        }
        t.sortMode = *mode;
    }
    if (a.isSet(QStringLiteral("recursive"))) {
        t.depth = std::numeric_limits<int>::max();
    } else if (const auto v = a.value(QStringLiteral("depth"))) {
        bool ok = false;
        t.depth = v->toInt(&ok);
        if (!ok || t.depth < 0) {
            fail(QStringLiteral("--depth takes a number of levels (0 or more), not \"%1\".")
                     .arg(safe(*v)));
            return std::nullopt;
        }
    }
    t.bytes = a.isSet(QStringLiteral("bytes"));
    return t;
}

// The node that heads a listing and the entries below it.
struct TreeFolder {
    ContentsNode shown;
    std::vector<ContentsNode> entries;
};

TreeFolder treeFolder(Database& db, const QString& table, const ContentsNode& folder,
                      int sortMode) {
    TreeFolder f{folder, {}};
    if (folder.indexKey == 1) {
        // The root row comes first among the top level; it heads the listing.
        f.entries = loadTopLevel(db, table, sortMode);
        if (!f.entries.empty()) {
            f.shown = f.entries.front();
            f.entries.erase(f.entries.begin());
        }
    } else if (folder.holdsEntries()) {
        f.entries = loadChildren(db, table, folder.indexKey, sortMode);
    }
    return f;
}

// Writes a tree's entries as they are walked: bare paths, JSON (a line
// each, or gathered for one document) or indented text.
struct TreePrinter {
    NodeReaders& readers;
    const VolumeListEntry& vol;
    bool json;
    bool bytes;
    QJsonArray gathered;

    void print(const ContentsNode& node, int level) {
        if (print0()) {
            if (const auto where = readers.paths.locate(node.indexKey))
                printPath0(where->path);
        } else if (json) {
            QJsonObject o = nodeJson(readers, vol.name, node);
            o.insert(QStringLiteral("level"), level);
            if (jsonLines()) {
                o.insert(QStringLiteral("table"), vol.tableName);
                printJsonLine(std::move(o));
            } else {
                gathered.append(o);
            }
        } else {
            out(QString(2 * level, QLatin1Char(' ')) + entryLine(readers.paths, node, bytes));
        }
    }
};

// Depth first, each folder's entries in the sort mode's order below it.
void walkTree(Database& db, const QString& table, std::vector<ContentsNode> entries,
              const TreeOptions& t, TreePrinter& printer) {
    std::vector<std::pair<ContentsNode, int>> stack;
    if (t.depth > 0) {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            stack.emplace_back(std::move(*it), 1);
    }
    while (!stack.empty()) {
        auto [node, level] = std::move(stack.back());
        stack.pop_back();
        printer.print(node, level);
        if (node.holdsEntries() && level < t.depth) {
            auto children = loadChildren(db, table, node.indexKey, t.sortMode);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(std::move(*it), level + 1);
        }
    }
}

}  // namespace

int runTree(const Invocation& a, Context& c, VolumeTarget& target) {
    Database& db = target.db;
    const VolumeListEntry& vol = target.volume;
    const auto options = treeOptions(a, c.state.settings.SortMode);
    if (!options)
        return kUsage;
    // One lock and one snapshot for every row the listing reads.
    const ReadTransaction snapshot(db);
    const auto folder = findEntry(target, a.argument(1));
    if (!folder)
        return kFailed;
    TreeFolder listed = treeFolder(db, vol.tableName, *folder, options->sortMode);
    NodeReaders readers(db, vol.tableName);
    // The folder heads the text; a stream and the bare paths are its entries alone.
    if (!c.json && !print0())
        out(entryLine(readers.paths, listed.shown, options->bytes));
    TreePrinter printer{readers, vol, c.json, options->bytes, {}};
    walkTree(db, vol.tableName, std::move(listed.entries), *options, printer);
    if (c.json && !jsonLines()) {
        printJson(QJsonObject{{"volume", vol.name},
                              {"table", vol.tableName},
                              {"folder", nodeJson(readers, vol.name, listed.shown)},
                              {"entries", printer.gathered}});
    }
    return kOk;
}

int runDescribe(const Invocation& a, Context& c, VolumeTarget& target) {
    const QString path = a.argument(1);
    const auto entry = findEntry(target, path);
    if (!entry)
        return kFailed;
    const EntryChange change =
        EditDescription(target.db, {target.volume.tableName, entry->indexKey, a.argument(2)});
    if (!change.ok) {
        fail(QStringLiteral("cannot change the description of \"%1\": %2")
                 .arg(safe(path), change.error));
        return kFailed;
    }
    const ContentsNode& changed = change.node ? *change.node : *entry;
    NodeReaders readers(target.db, target.volume.tableName);
    report(
        c.json,
        {{"volume", target.volume.name}, {"entry", nodeJson(readers, target.volume.name, changed)}},
        safe(changed.text));
    return kOk;
}

int runExport(const Invocation& a, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    const bool toStdout = a.argument(1) == QLatin1String("-");
    if (toStdout && c.json) {
        fail(QStringLiteral(
            "--json and \"-\" (the listing on standard output) exclude each other."));
        return kUsage;
    }
    // "-": the listing is written whole to a file of our own first, so a
    // failure part way prints nothing half.
    // In the data folder, but a command that reads does not make it: without
    // one the system's temporary folder takes the file.
    const QString scratch =
        QFileInfo(c.state.dataFolder).isDir() ? c.state.dataFolder : QDir::tempPath();
    QTemporaryFile temporary(QDir(scratch).filePath(QStringLiteral("kadrix-XXXXXX.txt")));
    if (toStdout && !temporary.open()) {
        fail(QStringLiteral("cannot create a temporary file in %1").arg(scratch));
        return kFailed;
    }
    temporary.close();
    const QString file =
        toStdout ? temporary.fileName() : QFileInfo(a.argument(1)).absoluteFilePath();
    const ExportResult r = ExportVolume(target.db, {vol.tableName, vol.name, file});
    if (r.status == ExportStatus::Failed) {
        // Ctrl-C stopped the reading: no file was put in place.
        if (interrupted()) {
            fail(QStringLiteral("export aborted."));
            return kInterrupted;
        }
        // The file's own failures name it already; say it once.
        const QString target = toStdout ? QStringLiteral("standard output") : file;
        fail(!toStdout && r.error.contains(file)
                 ? QStringLiteral("cannot export \"%1\": %2").arg(safe(vol.name), r.error)
                 : QStringLiteral("cannot export \"%1\" to %2: %3")
                       .arg(safe(vol.name), target, r.error));
        return kFailed;
    }
    if (toStdout) {
        QFile listing(file);
        if (!listing.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read back %1").arg(file));
            return kFailed;
        }
        while (!listing.atEnd()) {
            const QByteArray block = listing.read(1 << 16);
            if (std::fwrite(block.constData(), 1, size_t(block.size()), stdout) !=
                size_t(block.size())) {
                fail(QStringLiteral("cannot write to standard output"));
                return kFailed;
            }
        }
        return std::fflush(stdout) == 0 ? int(kOk) : int(kFailed);
    }
    report(c.json,
           {{"volume", vol.name},
            {"file", file},
            {"folders", qint64(r.folders)},
            {"files", qint64(r.files)}},
           QStringLiteral("Exported \"%1\" to %2 (%3 folders, %4 files).")
               .arg(safe(vol.name), file, QString::number(r.folders), QString::number(r.files)));
    return kOk;
}

}  // namespace kadrix::cli
