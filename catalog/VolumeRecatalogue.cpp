/*
 * Catalogues an already known volume again with the archive and hash choices its stored rows
 * reveal. The choices are read first, then the folder is mapped to a drive letter, and both go
 * into one request for the catalog command. Two callbacks in that request turn down a medium that
 * is not the expected volume, and the command's outcome is then translated into this module's
 * result.
 */
#include "catalog/VolumeRecatalogue.h"

#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "store/ArchiveRows.h"
#include "store/ContentHashes.h"
#include "store/Database.h"
#include "store/DbError.h"

namespace kadrix {

CatalogueChoices catalogueChoices(Database& db, const QString& tableName) {
    CatalogueChoices choices;
    choices.archives = ArchiveRows::anyForVolume(db, tableName);
    // One stored hash is enough: a count of 1 turns hashing on for the whole volume, 0 leaves it
    // off.
    choices.hashes = ContentHashes::hashedCount(db, tableName) > 0;
    return choices;
}

void applyChoices(const CatalogueChoices& choices, CatalogRequest& request) {
    request.walkOptions.archives.enabled = choices.archives;
    request.hashing =
        choices.hashes ? CatalogRequest::Hashing::Hash : CatalogRequest::Hashing::None;
}

RecatalogueResult VolumeRecatalogue::run(const RecatalogueRequest& request,
                                         LinuxDriveSystem& drives, Prompter& prompter,
                                         Progress& progress) {
    using End = RecatalogueResult::End;
    RecatalogueResult result;
    try {
        // The read-only database lives only inside this block, so it is gone before the command
        // below starts.
        Database db = Database::openForReading(request.databasePath);
        result.choices = catalogueChoices(db, request.tableName);
    } catch (const DbError& e) {
        // The end is left at its initial Failed, here and when the mapping fails.
        result.message = e.message();
        return result;
    }
    const FolderDrive mapped = mapFolderToDrive(drives, request.settingsPath, request.folder);
    if (!mapped.ok) {
        result.message = mapped.error;
        return result;
    }
    CatalogRequest c;
    c.databasePath = request.databasePath;
    c.dataFolder = request.dataFolder;
    c.settingsPath = request.settingsPath;
    c.drive = QString(mapped.letter) + QLatin1Char(':');
    c.folder = request.folder;
    c.carry = true;
    c.follow = true;
    c.abortUntilCommit = true;
    c.volumeName = request.volumeName;
    c.walkOptions = request.walkOptions;
    // Must follow the walkOptions assignment, which would otherwise overwrite the archive setting
    // made here.
    applyChoices(result.choices, c);
    c.busyStarted = request.busyStarted;
    c.importEnded = request.importEnded;
    c.claimConflict = [](const VolumeConflict&) { return ClaimAnswer::Cancel; };
    QString other;
    // The lambda holds references to request and other, so both must outlive the command's run.
    c.identified = [&request, &other](Database&, const IdentifiedVolume& found) {
        // The medium was taken for another volume since it was chosen.
        if (found.tableName.compare(request.tableName, Qt::CaseInsensitive) != 0) {
            other = found.tableName;
            return IdentifiedAnswer{false, std::nullopt};
        }
        return IdentifiedAnswer{};
    };
    result.outcome = CatalogCommand::run(c, drives, prompter, progress);
    using Outcome = CatalogOutcome::End;
    switch (result.outcome.end) {
        case Outcome::Completed:
            result.end = End::Completed;
            break;
        case Outcome::Aborted:
            result.end = End::Aborted;
            result.message = result.outcome.message;
            break;
        default:
            // A conflict is looked at before a differing volume; with neither, the end stays
            // Failed and the command's message is passed on.
            if (result.outcome.conflict) {
                result.end = End::Claimed;
            } else if (!other.isEmpty()) {
                result.end = End::OtherVolume;
                result.message = QStringLiteral("the medium is now volume %1").arg(other);
            } else {
                result.message = result.outcome.message;
            }
            break;
    }
    return result;
}

}  // namespace kadrix
