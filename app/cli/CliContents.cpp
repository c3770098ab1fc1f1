// A volume's contents: its folders, descriptions and the text export.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTargets.h"
#include "contents/ContentsCommands.h"
#include "contents/VolumeExport.h"

#include <QFileInfo>
#include <QJsonArray>

namespace kadrix::cli {

namespace {

QJsonObject nodeJson(const ContentsNode& n) {
    return QJsonObject{{"key", n.key},
                       {"name", n.name},
                       {"extension", n.extension},
                       {"description", n.description},
                       {"isDir", n.isDir},
                       {"hasChildren", n.hasChildren},
                       {"size", qint64(n.fileSize)},
                       {"text", n.text},
                       {"image", n.image}};
}

}  // namespace

int runTree(const Invocation& a, Context& c, VolumeTarget& target) {
    Database& db = target.db;
    const VolumeListEntry& vol = target.volume;
    const auto folder = findEntry(target, a.argument(1));
    if (!folder)
        return kFailed;
    std::vector<ContentsNode> entries;
    ContentsNode shown = *folder;
    if (folder->indexKey == 1) {
        // The root row comes first among the top level; it heads the listing.
        entries = loadTopLevel(db, vol.tableName, c.state.settings.SortMode);
        if (!entries.empty()) {
            shown = entries.front();
            entries.erase(entries.begin());
        }
    } else if (folder->isDir) {
        entries = loadChildren(db, vol.tableName, folder->indexKey, c.state.settings.SortMode);
    }
    if (c.json) {
        QJsonArray arr;
        for (const auto& n : entries)
            arr.append(nodeJson(n));
        printJson(QJsonObject{{"volume", vol.name},
                              {"table", vol.tableName},
                              {"folder", nodeJson(shown)},
                              {"entries", arr}});
        return kOk;
    }
    out(safe(shown.text));
    for (const auto& n : entries)
        out(QStringLiteral("  ") + safe(n.text));
    return kOk;
}

int runDescribe(const Invocation& a, Context& c, VolumeTarget& target) {
    const QString path = a.argument(1);
    const auto entry = findEntry(target, path);
    if (!entry)
        return kFailed;
    const EntryChange change =
        EditDescription(target.db, target.volume.tableName, entry->indexKey, a.argument(2));
    if (!change.ok) {
        fail(QStringLiteral("cannot change the description of \"%1\": %2")
                 .arg(safe(path), change.error));
        return kFailed;
    }
    const ContentsNode& changed = change.node ? *change.node : *entry;
    report(c.json, {{"volume", target.volume.name}, {"entry", nodeJson(changed)}},
           safe(changed.text));
    return kOk;
}

int runExport(const Invocation& a, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    const QString file = QFileInfo(a.argument(1)).absoluteFilePath();
    const ExportResult r = ExportVolume(target.db, vol.tableName, vol.name, file);
    if (r.status == ExportStatus::Failed) {
        // The file's own failures name it already; say it once.
        fail(r.error.contains(file)
                 ? QStringLiteral("cannot export \"%1\": %2").arg(safe(vol.name), r.error)
                 : QStringLiteral("cannot export \"%1\" to %2: %3")
                       .arg(safe(vol.name), file, r.error));
        return kFailed;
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
