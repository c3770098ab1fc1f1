// The volume list and the commands on whole volumes.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "app/cli/CliTargets.h"
#include "catalog/ConnectedUpdate.h"
#include "catalog/ConnectedVolumes.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/VolumeRemoval.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/VolumeRows.h"
#include "volumes/VolumeCommands.h"

#include <QJsonArray>

#include <cstdint>

namespace kadrix::cli {

namespace {

QString driveTypeName(int type) {
    return driveTypeTexts(type).name;
}

// The bound is tested on the double, because converting a double outside the range of int64 is
// undefined behaviour. 9.3e18 gives INT64_MAX (9223372036854775807), while 1536.7 loses its
// fraction and gives 1536.
std::int64_t asBytes(double v) {
    return v > 9.2e18 ? INT64_MAX : std::int64_t(v);
}

// One volume as a JSON object, the same for an element of the --json array and for a line of
// --jsonl. The caller reads the table names once and passes them in for each volume.
QJsonObject volumeJson(Database& db, const SchemaTableNames& tables, const VolumeListEntry& e,
                       const ConnectedMap& connected) {
    // A default QChar is null, so when the lookup below throws, the letter stays null and "drive"
    // is written as JSON null. With the letter E it is "E:".
    QChar letter;
    try {
        letter = volumeDriveLetter(db, tables, e.tableName);
    } catch (const DbError&) {
        // A volume table without a root row is listed without its drive.
    }
    // The one lookup decides both "connected" and "mount_point", so the mount point is null
    // exactly when the volume is not connected.
    const auto it = connected.find(e.tableName);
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
        {"table", e.tableName},
        {"connected", it != connected.end()},
        {"mount_point", it != connected.end() ? QJsonValue(it->second.mountPoint) : QJsonValue()}};
}

}  // namespace

// Prints the list in one of three forms: a JSON object, one JSON line per volume, or a table. The
// list, the drives and the connected volumes are read before the form is chosen.
int runVolumes(const Invocation&, Context& c) {
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    // The list and each volume's drive from one snapshot.
    const ReadTransaction snapshot(*db);
    const auto list = loadVolumeList(*db, c.state.settings.AutoCap);
    LinuxDriveSystem drives(settingsPathOf(c.state));
    const ConnectedMap connected = ConnectedVolumes::find(*db, drives);
    if (c.json) {
        // The tables from one read of the schema, not a scan of it per volume.
        const SchemaTableNames tables(*db);
        QJsonArray arr;
        for (const auto& e : list) {
            // c.json is set for --jsonl as well as --json. With lines each object is printed as
            // soon as it is built and arr stays empty, which is why the enclosing object is
            // skipped after the loop.
            if (jsonLines()) {
                printJsonLine(volumeJson(*db, tables, e, connected));
            } else {
                arr.append(volumeJson(*db, tables, e, connected));
            }
        }
        if (!jsonLines())
            printJson(QJsonObject{{"database", c.state.DatabasePath}, {"volumes", arr}});
        return kOk;
    }
    // The heading is row 0; the volume rows below must keep its order of columns.
    std::vector<QStringList> rows{
        {"NAME", "DATE", "SIZE", "FREE", "FOLDERS", "FILES", "TYPE", "TABLE", "CONNECTED AT"}};
    for (const auto& e : list) {
        const auto it = connected.find(e.tableName);
        rows.push_back({safe(e.displayName), e.date, FormatSize(asBytes(e.size)),
                        FormatSize(asBytes(e.free)), QString::number(e.dirs),
                        QString::number(e.files), driveTypeName(e.volumetype), safe(e.tableName),
                        it != connected.end() ? safe(it->second.mountPoint) : QString()});
    }
    // Counted from 0, columns 2 to 5 are SIZE, FREE, FOLDERS and FILES, the numeric ones. Adding
    // or moving a column means changing these indexes too.
    printTable(rows, {2, 3, 4, 5});
    return kOk;
}

// rename and delete are given the catalog read-only, the volume found in it:
// they open it for writing only when there is something to change, so a
// command that fails leaves the file as it was.
int runRename(const Invocation& a, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    const QString newName = a.argument(1);
    // The change is made through the path, not this handle, so the read-only connection is closed
    // first. vol stays valid: it refers to the entry kept in target, not to the connection.
    target.db.close();
    const RenameResult change =
        renameVolumeInCatalog(c.state.DatabasePath, {vol.tableName, newName});
    // Tested before the general failure, so that a taken name gets its own message with both names
    // in it.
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
    // The table name identifies the volume before and after, as only the displayed name changes.
    // safe() is applied for the sentence; the JSON carries the names as they are.
    report(c.json, {{"table", vol.tableName}, {"old_name", vol.name}, {"name", newName}},
           QStringLiteral("Renamed \"%1\" to \"%2\".").arg(safe(vol.name), safe(newName)));
    return kOk;
}

// Removes the volume and reports the drive letter this freed, if there was one. As in runRename,
// the read-only handle is closed before the catalog is changed by its path.
int runDelete(const Invocation&, Context& c, VolumeTarget& target) {
    const VolumeListEntry& vol = target.volume;
    target.db.close();
    const VolumeRemoval removal =
        deleteVolumeFreeingLetter(c.state.DatabasePath, settingsPathOf(c.state), vol.tableName);
    if (!removal.change.ok) {
        fail(QStringLiteral("cannot delete \"%1\": %2").arg(safe(vol.name), removal.change.error));
        return kFailed;
    }
    // A warning comes with a deletion that succeeded: it is printed, but the command still goes on
    // to report the deletion and return kOk.
    if (!removal.warning.isEmpty())
        fail(removal.warning);
    QJsonObject doc{{"deleted", vol.name}, {"table", vol.tableName}};
    QString line = QStringLiteral("Deleted \"%1\".").arg(safe(vol.name));
    // "drive_freed" is present only when a letter was freed; a script must not expect the key
    // otherwise. The letter E adds "E:" to the document and "Drive E: is free again." to the
    // sentence.
    if (!removal.letterFreed.isNull()) {
        const QString drive = QString(removal.letterFreed) + QLatin1Char(':');
        doc.insert(QStringLiteral("drive_freed"), drive);
        line += QStringLiteral(" Drive %1 is free again.").arg(drive);
    }
    report(c.json, doc, line);
    return kOk;
}

namespace {

// The words are the "result" values in the JSON and also start each text line, so scripts may
// depend on them. There is no default case, which lets a compiler warn when an enumerator is
// added; Failed leaves the switch for the last return.
QString updateEndName(VolumeUpdate::End end) {
    switch (end) {
        case VolumeUpdate::End::Updated:
            return QStringLiteral("updated");
        case VolumeUpdate::End::Unchanged:
            return QStringLiteral("unchanged");
        case VolumeUpdate::End::Absent:
            return QStringLiteral("absent");
        case VolumeUpdate::End::Claimed:
            return QStringLiteral("claimed");
        case VolumeUpdate::End::Failed:
            break;
    }
    return QStringLiteral("failed");
}

}  // namespace

int runUpdate(const Invocation&, Context& c) {
    // The writer is a temporary, gone at the end of this condition. The call makes the program's
    // own catalog if needed and shows that it opens for writing, then lets go of the lock before
    // ConnectedUpdate::run works on the same path.
    if (!openCatalogForWriting(c))
        return kFailed;
    if (const Outcome made = makeDataFolder(c.state.dataFolder); !made) {
        fail(made.error);
        return kFailed;
    }
    const QString settingsPath = settingsPathOf(c.state);
    LinuxDriveSystem drives(settingsPath);
    CliPrompter prompter;
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    ConnectedUpdateRequest request;
    request.databasePath = c.state.DatabasePath;
    request.dataFolder = c.state.dataFolder;
    request.settingsPath = settingsPath;
    request.cancel = &c.state.AbortFlag;
    // The callback holds a reference to progress, which outlives the run below. index counts from
    // 0: index 0 with count 3 shows "Updating 1 of 3".
    request.starting = [&progress](int index, int count, const QString& name) {
        progress.setCaption(
            QStringLiteral("Updating %1 of %2: %3").arg(index + 1).arg(count).arg(safe(name)));
    };
    const ConnectedUpdateSummary summary =
        ConnectedUpdate::run(request, drives, prompter, progress);
    // Progress ends before the first error or result is printed.
    progress.finish();
    if (!summary.opened) {
        fail(summary.error);
        return kFailed;
    }
    QJsonArray volumes;
    for (const VolumeUpdate& v : summary.volumes) {
        QJsonObject o{{"name", v.name},
                      {"table", v.tableName},
                      {"result", updateEndName(v.end)},
                      {"mount_point", v.mountPoint.isEmpty() ? QJsonValue() : v.mountPoint}};
        // Counts are given only for a volume that was updated, so a missing key differs from a
        // count of 0.
        if (v.end == VolumeUpdate::End::Updated) {
            o.insert(QStringLiteral("folders"), qint64(v.folders));
            o.insert(QStringLiteral("files"), qint64(v.files));
        }
        if (!v.message.isEmpty())
            o.insert(QStringLiteral("message"), v.message);
        volumes.append(o);
        // With JSON the volumes are printed together by the report at the end; the text lines
        // below are for the terminal.
        if (c.json)
            continue;
        QString line = QStringLiteral("%1 \"%2\"").arg(updateEndName(v.end), safe(v.name));
        if (!v.mountPoint.isEmpty())
            line += QStringLiteral(" at ") + safe(v.mountPoint);
        if (!v.message.isEmpty())
            line += QStringLiteral(": ") + safe(v.message);
        out(line);
        if (v.conflict) {
            fail(QStringLiteral("%1 carries the marker of volume \"%2\" but does not look like "
                                "it; nothing was replaced (kadrix-cli catalog --replace or "
                                "--new-id).")
                     .arg(safe(v.mountPoint), safe(v.conflict->storedName)));
        }
    }
    using End = VolumeUpdate::End;
    // A claimed volume counts as failed in the total and the exit code, though its own result
    // still says "claimed". One failed and two claimed give 3.
    const int failed = summary.count(End::Failed) + summary.count(End::Claimed);
    report(c.json,
           {{"volumes", volumes},
            {"updated", summary.count(End::Updated)},
            {"unchanged", summary.count(End::Unchanged)},
            {"absent", summary.count(End::Absent)},
            {"failed", failed},
            {"aborted", summary.aborted}},
           connectedUpdateText(summary) + QLatin1Char('.'));
    // An interruption outranks failures in the exit code. Absent or unchanged volumes alone leave
    // it at kOk.
    if (summary.aborted)
        return kInterrupted;
    return failed > 0 ? kFailed : kOk;
}

}  // namespace kadrix::cli
