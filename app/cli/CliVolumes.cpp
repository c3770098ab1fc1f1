// The volume list and the commands on whole volumes.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTargets.h"
#include "catalog/FolderDrive.h"
#include "catalog/VolumeRemoval.h"
#include "shell/Startup.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "volumes/VolumeCommands.h"

#include <QJsonArray>

#include <cstdint>

namespace kadrix::cli {

namespace {

QString driveTypeName(int type) {
    return driveTypeTexts(type).name;
}

std::int64_t asBytes(double v) {
    return v > 9.2e18 ? INT64_MAX : std::int64_t(v);
}

QJsonObject volumeJson(Database& db, const VolumeListEntry& e) {
    QChar letter;
    try {
        letter = volumeDriveLetter(db, e.tableName);
    } catch (const DbError&) {
        // A volume table without a root row is listed without its drive.
    }
    return QJsonObject{
        {"name", e.name},
        {"drive", letter.isNull() ? QJsonValue() : QString(letter) + QLatin1Char(':')},
        {"display_name", e.displayName},
        {"date", isoDate(e.date)},
        {"size", qint64(asBytes(e.size))},
        {"free", qint64(asBytes(e.free))},
        {"folders", qint64(e.dirs)},
        {"files", qint64(e.files)},
        {"drive_type", e.volumetype},
        {"drive_type_name", driveTypeName(e.volumetype)},
        {"table", e.tableName}};
}

}  // namespace

int runVolumes(const Invocation&, Context& c) {
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    // The list and each volume's drive from one snapshot.
    const ReadTransaction snapshot(*db);
    const auto list = loadVolumeList(*db, c.state.settings.AutoCap);
    if (c.json) {
        QJsonArray arr;
        for (const auto& e : list) {
            if (jsonLines()) {
                printJsonLine(volumeJson(*db, e));
            } else {
                arr.append(volumeJson(*db, e));
            }
        }
        if (!jsonLines())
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

// rename and delete are given the catalog read-only, the volume found in it:
// they open it for writing only when there is something to change, so a
// command that fails leaves the file as it was.
int runRename(const Invocation& a, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    const QString newName = a.argument(1);
    target.db.close();
    const RenameResult change =
        renameVolumeInCatalog(c.state.DatabasePath, {vol.tableName, newName});
    if (change.nameTaken) {
        // Every VOLUME argument would fit both from then on; the window asks instead.
        fail(QStringLiteral("cannot rename \"%1\" to \"%2\": %3; nothing was changed.")
                 .arg(safe(vol.name), safe(newName), safe(change.error)));
        return kFailed;
    }
    if (!change.ok) {
        fail(QStringLiteral("cannot rename \"%1\": %2").arg(safe(vol.name), change.error));
        return kFailed;
    }
    report(c.json, {{"table", vol.tableName}, {"old_name", vol.name}, {"name", newName}},
           QStringLiteral("Renamed \"%1\" to \"%2\".").arg(safe(vol.name), safe(newName)));
    return kOk;
}

int runDelete(const Invocation&, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    target.db.close();
    const VolumeRemoval removal =
        deleteVolumeFreeingLetter(c.state.DatabasePath, settingsPathOf(c.state), vol.tableName);
    if (!removal.change.ok) {
        fail(QStringLiteral("cannot delete \"%1\": %2").arg(safe(vol.name), removal.change.error));
        return kFailed;
    }
    if (!removal.warning.isEmpty())
        fail(removal.warning);
    QJsonObject doc{{"deleted", vol.name}, {"table", vol.tableName}};
    QString line = QStringLiteral("Deleted \"%1\".").arg(safe(vol.name));
    if (!removal.letterFreed.isNull()) {
        const QString drive = QString(removal.letterFreed) + QLatin1Char(':');
        doc.insert(QStringLiteral("drive_freed"), drive);
        line += QStringLiteral(" Drive %1 is free again.").arg(drive);
    }
    report(c.json, doc, line);
    return kOk;
}

}  // namespace kadrix::cli
