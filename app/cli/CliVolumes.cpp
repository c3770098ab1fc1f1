// The volume list and the commands on whole volumes.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTargets.h"
#include "store/CatalogSchema.h"
#include "store/TextHelpers.h"
#include "volumes/VolumeCommands.h"

#include <QJsonArray>

#include <cstdint>

namespace kadrix::cli {

namespace {

QString driveTypeName(int type) {
    return driveTypeTexts(type).name;
}

QJsonObject volumeJson(const VolumeListEntry& e) {
    return QJsonObject{{"name", e.name},
                       {"displayName", e.displayName},
                       {"date", e.date},
                       {"size", double(e.size)},
                       {"free", double(e.free)},
                       {"folders", qint64(e.dirs)},
                       {"files", qint64(e.files)},
                       {"driveType", e.volumetype},
                       {"driveTypeName", driveTypeName(e.volumetype)},
                       {"table", e.tableName}};
}

std::int64_t asBytes(double v) {
    return v > 9.2e18 ? INT64_MAX : std::int64_t(v);
}

}  // namespace

int runVolumes(const Invocation&, Context& c) {
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const auto list = loadVolumeList(*db, c.state.settings.AutoCap);
    if (c.json) {
        QJsonArray arr;
        for (const auto& e : list)
            arr.append(volumeJson(e));
        printJson(QJsonObject{{"database", c.state.DatabasePath}, {"volumes", arr}});
        return kOk;
    }
    std::vector<QStringList> rows{
        {"NAME", "DATE", "SIZE", "FREE", "FOLDERS", "FILES", "TYPE", "TABLE"}};
    for (const auto& e : list) {
        rows.push_back({safe(e.displayName), e.date, FormatSize(asBytes(e.size)),
                        FormatSize(asBytes(e.free)), QString::number(e.dirs),
                        QString::number(e.files), driveTypeName(e.volumetype), safe(e.tableName)});
    }
    printTable(rows, {2, 3, 4, 5});
    return kOk;
}

int runRename(const Invocation& a, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    const QString newName = a.argument(1);
    const VolumeChange change = renameVolume(target.db, vol.tableName, newName);
    if (!change.ok) {
        fail(QStringLiteral("cannot rename \"%1\": %2").arg(safe(vol.name), change.error));
        return kFailed;
    }
    report(c.json, {{"table", vol.tableName}, {"oldName", vol.name}, {"name", newName}},
           QStringLiteral("Renamed \"%1\" to \"%2\".").arg(safe(vol.name), safe(newName)));
    return kOk;
}

int runDelete(const Invocation&, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    const VolumeChange change = deleteVolume(target.db, vol.tableName);
    if (!change.ok) {
        fail(QStringLiteral("cannot delete \"%1\": %2").arg(safe(vol.name), change.error));
        return kFailed;
    }
    report(c.json, {{"deleted", vol.name}, {"table", vol.tableName}},
           QStringLiteral("Deleted \"%1\".").arg(safe(vol.name)));
    return kOk;
}

}  // namespace kadrix::cli
