#include "catalog/CatalogCommand.h"

#include "catalog/DriveSystem.h"
#include "catalog/FolderDrive.h"
#include "catalog/HashPass.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/ListingLock.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"
#include "shell/Prompter.h"
#include "store/CatalogLock.h"
#include "store/CatalogSchema.h"
#include "store/CrashPoint.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "store/IndexRow.h"
#include "store/Progress.h"
#include "store/StatementStop.h"
#include "store/VolumeIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kadrix {

namespace {

using End = CatalogOutcome::End;

CatalogOutcome stop(CatalogOutcome outcome, End end, const QString& message, Prompter& prompter) {
    outcome.end = end;
    outcome.message = message;
    if (!message.isEmpty())
        prompter.message(message);
    return outcome;
}

// Waits up to the request's time for the drive to report a type of a
// drive with a medium (removable or better); the last type it reported.
int waitForDrive(const CatalogRequest& request, const QString& root, DriveSystem& drives,
                 Progress& progress) {
    progress.setCaption(QStringLiteral("Waiting for drive ready..."));
    const auto deadline = std::chrono::steady_clock::now() + request.driveWait;
    int type = kDriveUnknown;
    for (;;) {
        type = drives.driveType(root);
        if (type >= kDriveRemovable || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return type;
}

// The volume's name: the one in its Index row, else the one given in
// advance, else the one the user types (empty when none is given), the
// medium's label proposed.
QString volumeNameFor(Database& db, const CatalogRequest& request, const QString& tableName,
                      const QString& label, Prompter& prompter) {
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (row && !row->name.isNull())
        return row->name;
    if (request.volumeName)
        return *request.volumeName;
    return prompter.input(kNamePrompt, kNameTitle, nameProposal(label));
}

// Starts the listing file with its header; the error text when it cannot be written.
std::optional<QString> writeListingHeader(const QString& listingPath, const QString& name,
                                          const QDateTime& now, const DiskSpace& space) {
    const std::int64_t used = space.total - space.free;
    const std::int64_t free = space.total - used;
    QFile listing(listingPath);
    const QByteArray header =
        listing::headerLines(name, listing::dateText(now.date()), space.total, free, used);
    // A full disk said plainly; Qt's text is the system's "No space left on device".
    const auto failed = [&] {
        const int error = errno;
        return QStringLiteral("Can't write the listing file %1: %2")
            .arg(listingPath, meansDiskFull(error) ? systemReason(error) : listing.errorString());
    };
    errno = 0;
    if (!listing.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        listing.write(header) != header.size() || !listing.flush()) {
        return failed();
    }
    listing.close();
    if (listing.error() != QFileDevice::NoError)
        return failed();
    return std::nullopt;
}

// The details pass when asked for; a stop of it leaves the catalogue done
// and the details read so far kept.
void readDetails(CatalogOutcome& outcome, const CatalogRequest& request, const QString& folder,
                 Progress& progress) {
    if (!request.mediaDetails)
        return;
    MediaPassRequest media;
    media.databasePath = request.databasePath;
    media.tableName = outcome.tableName;
    media.folder = folder;
    outcome.details = MediaPass::run(media, progress);
    if (!outcome.details->failure.isEmpty() && outcome.message.isEmpty())
        outcome.message = outcome.details->failure;
    if (outcome.details->stopped)
        progress.clearAbort();
}

// After a completed import: the hash pass when asked for, else the stored
// hashes the new tree no longer matches are dropped.
void hashesAfterImport(CatalogOutcome& outcome, const CatalogRequest& request,
                       const QString& folder, bool hashesKept, Progress& progress) {
    if (request.hashing == CatalogRequest::Hashing::None) {
        // The run holds the catalog's lock: none were made since the import looked.
        if (!hashesKept)
            return;
        try {
            Database db = Database::open(request.databasePath);
            Transaction tx(db);
            HashPass::prune(db, outcome.tableName);
            tx.commit();
        } catch (const std::exception& e) {
            outcome.message =
                QStringLiteral("Can't update the stored hashes: %1").arg(plainMessage(e));
        }
        return;
    }
    HashPassRequest hash;
    hash.databasePath = request.databasePath;
    hash.tableName = outcome.tableName;
    hash.folder = folder;
    hash.rehash = request.hashing == CatalogRequest::Hashing::Rehash;
    hash.readers = request.hashReaders;
    outcome.hashes = HashPass::run(hash, progress);
    if (!outcome.hashes->failure.isEmpty())
        outcome.message = outcome.hashes->failure;
    // A stop of the pass leaves the catalogue done and the hashes so far kept.
    if (outcome.hashes->stopped)
        progress.clearAbort();
}

// After a completed import: the hashes, then the details.
void afterImport(CatalogOutcome& outcome, const CatalogRequest& request, const QString& folder,
                 bool hashesKept, Progress& progress) {
    hashesAfterImport(outcome, request, folder, hashesKept, progress);
    // A stop of the hashes is a stop of the run: no details are read after it.
    if (outcome.hashes && outcome.hashes->stopped)
        return;
    readDetails(outcome, request, folder, progress);
}

// Walks and imports at once, and turns the import's end into the outcome's.
CatalogOutcome walkAndImport(CatalogOutcome outcome, const CatalogRequest& request, bool carry,
                             const std::optional<VolumeIdentityRecord>& withoutMarker,
                             bool markerOnMedium, WalkSource source, Prompter& prompter,
                             Progress& progress) {
    ImportRequest import;
    import.databasePath = request.databasePath;
    import.listingPath = request.listingPath;
    import.tableName = outcome.tableName;
    import.volumeType = outcome.driveType;
    import.carry = carry;
    import.follow = request.follow;
    import.abortUntilCommit = request.abortUntilCommit;
    import.versionNumber = request.versionNumber;
    import.identity = withoutMarker;
    // The marker is ours, not one of the user's files; a CD-ROM has none.
    // A read-only medium known by its identity may still carry the marker of
    // the volume it was copied from: ours too.
    import.leaveOutMarker = outcome.driveType != kDriveCdRom && (!withoutMarker || markerOnMedium);
    import.now = request.now;
    const ImportResult result = ImportWalk(import, source, progress);
    outcome.folders = result.folders;
    outcome.files = result.files;
    outcome.descriptionsFollowed = result.followed;
    outcome.descriptionsLeft = result.leftInTemp;
    outcome.unreadable = result.unreadable;
    outcome.excluded = result.excluded;
    switch (result.status) {
        case RunStatus::Completed:
            outcome.end = End::Completed;
            // The letter's mapping was used now: it is the last to be taken back.
            if (!request.settingsPath.isEmpty())
                (void)stampDriveUse(request.settingsPath, driveLetterOf(request.drive));
            afterImport(outcome, request, source.folder, result.hashesKept, progress);
            break;
        case RunStatus::Aborted:
            outcome.end = End::Aborted;
            outcome.message = kAbortedMessage;
            break;
        case RunStatus::Failed:
            outcome.end = End::Failed;
            outcome.message = result.message;
            break;
    }
    // The caller restores its window first; the message then comes over it.
    if (request.importEnded)
        request.importEnded(outcome);
    if (!outcome.message.isEmpty())
        prompter.message(outcome.message);
    return outcome;
}

// Empty when the drive's folder is the folder the request was made for (or
// the request names none); else the message that stops the run.
QString folderMismatch(const CatalogRequest& request, const QString& root,
                       const QString& driveFolder) {
    if (request.folder.isEmpty())
        return {};
    const QString asked = QFileInfo(request.folder).canonicalFilePath();
    const QString now = QFileInfo(driveFolder).canonicalFilePath();
    if (!asked.isEmpty() && asked == now)
        return {};
    return QStringLiteral(
               "Drive %1 no longer stands for %2 (another run took the letter); the "
               "catalog is left as it was.")
        .arg(root.left(2), request.folder);
}

}  // namespace

QString nameProposal(const QString& label) {
    const QString text = labelText(label).trimmed();
    return text.isEmpty() ? kNameDefault : text;
}

QString unreadableFoldersText(qsizetype count) {
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 folder could not be read")
                      : QStringLiteral("%1 folders could not be read").arg(count);
}

namespace {

QString countOf(std::int64_t n, const char* one, const char* many, const QLocale& locale) {
    return QStringLiteral("%1 %2").arg(locale.toString(qlonglong(n)),
                                       QLatin1String(n == 1 ? one : many));
}

QString durationText(std::chrono::milliseconds elapsed, const QLocale& locale) {
    const auto ms = std::max<std::int64_t>(elapsed.count(), 0);
    if (ms < 10000)
        return QStringLiteral("%1 s").arg(locale.toString(double(ms) / 1000.0, 'f', 1));
    const std::int64_t seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

}  // namespace

QString catalogDoneText(const CatalogOutcome& outcome, std::chrono::milliseconds elapsed,
                        const QLocale& locale) {
    return QStringLiteral("Catalogued \"%1\": %2, %3 in %4")
        .arg(outcome.volumeName, countOf(outcome.folders, "folder", "folders", locale),
             countOf(outcome.files, "file", "files", locale), durationText(elapsed, locale));
}

QString descriptionsWaitingText(std::int64_t count, const QLocale& locale) {
    if (count <= 0)
        return {};
    return QStringLiteral("%1 left waiting (kadrix-cli orphans)")
        .arg(countOf(count, "description", "descriptions", locale));
}

QString catalogFoundText(std::int64_t folders, std::int64_t files, const QString& folder,
                         const QLocale& locale) {
    return QStringLiteral("%1, %2: %3")
        .arg(countOf(folders, "folder", "folders", locale), countOf(files, "file", "files", locale),
             folder);
}

namespace {

// Waits for the catalog's lock, held by another writer, as every writer
// waits for it (kCatalogLockWaitMs at most); false when the user aborts
// meanwhile or the other run keeps it. Where no lock can be made (a folder
// that cannot be written) the run goes on and its open says why it cannot
// write.
bool waitForCatalogLock(CatalogLock& lock, Progress& progress) {
    if (!lock.busy())
        return true;
    progress.setCaption(QStringLiteral("Waiting for another run on this catalog..."));
    return lock.wait(kCatalogLockWaitMs, [&] {
        if (progress.abortRequested())
            return false;
        progress.pumpEvents(1);
        return true;
    }) || !lock.busy();
}

// What identification found, and the caller's answer to it.
struct Identified {
    DiskSpace space;
    QString name;
    bool carry = false;
    bool cancelled = false;
    std::optional<VolumeIdentityRecord> withoutMarker;
    bool markerOnMedium = false;
};

// The id the medium is catalogued under, once its claim is settled: the one
// it carries, or a fresh one (the answer to a conflict). Empty when a fresh
// one cannot be given or the run is cancelled.
QString settleClaim(const QString& id, CatalogOutcome& outcome, Identified& found,
                    const CatalogRequest& request, const QString& root, IdentifyContext& context,
                    Database& db) {
    // A CD-ROM's serial and a read-only medium's identity are what the
    // medium is, not a claim it carries.
    if (outcome.driveType == kDriveCdRom || found.withoutMarker)
        return id;
    outcome.conflict = checkVolumeClaim(db, context.drives, root, volumeTableName(id));
    if (!outcome.conflict)
        return id;
    const ClaimAnswer answer =
        request.claimConflict ? request.claimConflict(*outcome.conflict) : ClaimAnswer::Cancel;
    if (answer == ClaimAnswer::Cancel) {
        found.cancelled = true;
        return {};
    }
    if (answer == ClaimAnswer::Replace)
        return id;
    const QString given = GiveNewVolumeId(root, context).toLower();
    found.withoutMarker = context.withoutMarker;
    return given;
}

// Opens the catalog, waits for the drive, identifies the volume and finds
// its name. Throws DbError; an empty message in `failure` means go on.
Identified identify(CatalogOutcome& outcome, const CatalogRequest& request, const QString& root,
                    const QDateTime& now, DriveSystem& drives, Prompter& prompter,
                    Progress& progress, QString& failure) {
    Identified found;
    found.carry = request.carry;
    Database db = Database::open(request.databasePath);
    // Said before the medium is touched (no marker written for nothing).
    if (db.isReadOnly()) {
        failure = QStringLiteral("Can't catalog this volume: the catalog \"%1\" is read-only.")
                      .arg(request.databasePath);
        return found;
    }
    outcome.driveType = waitForDrive(request, root, drives, progress);
    found.space = drives.diskSpace(root);

    IndexRowLookup taken(db);
    auto idTaken = [&](const QString& id) { return taken.find(volumeTableName(id)).has_value(); };
    IdentifyContext context{drives, prompter, progress, now, idTaken};
    context.knownIdentity = [&](const VolumeIdentityRecord& identity) {
        return VolumeIdentity::find(db, identity);
    };
    // Asked for a new volume, the medium's marker is not read, only replaced.
    const bool fresh = request.newId && outcome.driveType != kDriveCdRom;
    const QString carried = fresh ? GiveNewVolumeId(root, context).toLower()
                                  : IdentifyVolume(root, outcome.driveType, context).toLower();
    found.withoutMarker = context.withoutMarker;
    if (fresh && carried.isEmpty()) {
        failure = kCantWriteNewMarker.arg(MarkerFile::kFileName, drives.folderOf(root));
        return found;
    }
    if (carried.isEmpty()) {
        outcome.end = End::NotIdentified;
        failure = kNoIdMessage;
        return found;
    }
    const QString id =
        fresh ? carried : settleClaim(carried, outcome, found, request, root, context, db);
    if (found.cancelled)
        return found;
    if (id.isEmpty()) {
        failure = kCantWriteNewMarker.arg(MarkerFile::kFileName, drives.folderOf(root));
        return found;
    }
    found.markerOnMedium = found.withoutMarker && outcome.driveType != kDriveCdRom &&
                           MarkerFile::readFirstLine(drives.folderOf(root)).has_value();
    outcome.tableName = volumeTableName(id);
    // The caller may stop here, or decide on the descriptions, once it
    // knows which volume this is.
    if (request.identified) {
        const std::optional<IndexRow> row = readIndexRow(db, outcome.tableName);
        IdentifiedVolume volume;
        volume.tableName = outcome.tableName;
        volume.known = row.has_value();
        volume.storedName = row && !row->name.isNull() ? row->name : QString();
        const IdentifiedAnswer answer = request.identified(db, volume);
        if (!answer.proceed) {
            found.cancelled = true;
            return found;
        }
        found.carry = answer.carry.value_or(found.carry);
    }
    found.name = volumeNameFor(db, request, outcome.tableName, drives.volumeLabel(root), prompter);
    return found;
}

// The walk's source: the drive's folder, checked to stay the asked one.
WalkSource walkSourceFor(const CatalogRequest& request, const QString& root, DriveSystem& drives) {
    WalkSource source;
    source.root = root;
    source.folder = drives.folderOf(root);
    source.options = request.walkOptions;
    // The folder walked, and the drive's folder now, are still the asked one.
    source.check = [&request, &drives, root, walked = source.folder] {
        for (const QString& folder : {walked, drives.folderOf(root)}) {
            if (const QString mismatch = folderMismatch(request, root, folder); !mismatch.isEmpty())
                return mismatch;
        }
        return QString();
    };
    return source;
}

// The run once its listing is settled and the catalog is its own.
CatalogOutcome runLocked(const CatalogRequest& request, const QString& root, DriveSystem& drives,
                         Prompter& prompter, Progress& progress) {
    CatalogOutcome outcome;
    const QDateTime now = request.now.isValid() ? request.now : QDateTime::currentDateTime();
    Identified found;
    QString failure;
    try {
        found = identify(outcome, request, root, now, drives, prompter, progress, failure);
    } catch (const DbError& e) {
        if (stoppedOnRequest(e))
            return stop(outcome, End::Aborted, kAbortedMessage, prompter);
        failure = QStringLiteral("Can't catalog this volume: %1").arg(plainMessage(e));
    } catch (const std::exception& e) {
        failure = QStringLiteral("Can't catalog this volume: %1").arg(plainMessage(e));
    }
    if (!failure.isEmpty()) {
        const End end = outcome.end == End::NotIdentified ? End::NotIdentified : End::Failed;
        return stop(outcome, end, failure, prompter);
    }
    if (found.cancelled) {
        outcome.end = End::Cancelled;
        return outcome;
    }
    outcome.volumeName = found.name;
    if (found.name.isEmpty())
        return stop(outcome, End::NoName, kNoNameMessage, prompter);

    crashPoint("catalog-identified");
    if (const auto error = writeListingHeader(request.listingPath, found.name, now, found.space))
        return stop(outcome, End::Failed, *error, prompter);
    if (request.busyStarted)
        request.busyStarted();
    return walkAndImport(std::move(outcome), request, found.carry, found.withoutMarker,
                         found.markerOnMedium, walkSourceFor(request, root, drives), prompter,
                         progress);
}

}  // namespace

CatalogOutcome CatalogCommand::run(const CatalogRequest& given, DriveSystem& drives,
                                   Prompter& prompter, Progress& progress) {
    const QChar letter = driveLetterOf(given.drive);
    if (letter.isNull()) {
        return stop({}, End::Failed, QStringLiteral("\"%1\" is not a drive.").arg(given.drive),
                    prompter);
    }
    const QString root = QString(letter) + QStringLiteral(":\\");
    // The listing of this run alone, locked while in use, so that the next
    // run removes it if this one is killed.
    CatalogRequest request = given;
    QString error;
    const std::optional<ListingLock> listing = request.listingPath.isEmpty()
                                                   ? ListingLock::create(request.dataFolder, error)
                                                   : std::nullopt;
    if (listing)
        request.listingPath = listing->path();
    else if (request.listingPath.isEmpty())
        return stop({}, End::Failed, error, prompter);
    if (const QString mismatch = folderMismatch(request, root, drives.folderOf(root));
        !mismatch.isEmpty())
        return stop({}, End::Failed, mismatch, prompter);

    // Held to the end of the run: two runs at once would give two new media
    // the same id (it counts seconds), and the second import would replace
    // the first's catalogue; a compaction would rename its copy over ours.
    CatalogLock lock(request.databasePath);
    if (!waitForCatalogLock(lock, progress)) {
        if (progress.abortRequested())
            return stop({}, End::Aborted, kAbortedMessage, prompter);
        return stop({}, End::Failed,
                    QStringLiteral("Can't catalog this volume: %1.").arg(lock.refusal()), prompter);
    }
    return runLocked(request, root, drives, prompter, progress);
}

}  // namespace kadrix
