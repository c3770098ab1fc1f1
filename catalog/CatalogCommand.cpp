#include "catalog/CatalogCommand.h"

#include "catalog/DriveSystem.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/VolumeIdentification.h"
#include "shell/Progress.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"

#include <QFile>
#include <QSaveFile>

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
// advance, else the one the user types (empty when none is given).
QString volumeNameFor(Database& db, const CatalogRequest& request, const QString& tableName,
                      Prompter& prompter) {
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (row && !row->name.isNull())
        return row->name;
    if (request.volumeName)
        return *request.volumeName;
    return prompter.input(kNamePrompt, kNameTitle, kNameDefault);
}

// Starts the listing file with its header; the error text when it cannot be written.
std::optional<QString> writeListingHeader(const QString& listingPath, const QString& name,
                                          const QDateTime& now, const DiskSpace& space) {
    const std::int64_t used = space.total - space.free;
    const std::int64_t free = space.total - used;
    QFile listing(listingPath);
    const QByteArray header =
        listing::headerLines(name, listing::dateText(now.date()), space.total, free, used);
    if (!listing.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        listing.write(header) != header.size() || !listing.flush()) {
        return QStringLiteral("Can't write the listing file %1: %2")
            .arg(listingPath, listing.errorString());
    }
    listing.close();
    if (listing.error() != QFileDevice::NoError) {
        return QStringLiteral("Can't write the listing file %1: %2")
            .arg(listingPath, listing.errorString());
    }
    return std::nullopt;
}

// Imports the walked listing and turns the import's end into the outcome's.
CatalogOutcome importWalk(CatalogOutcome outcome, const CatalogRequest& request, Prompter& prompter,
                          Progress& progress) {
    ImportRequest import;
    import.databasePath = request.databasePath;
    import.listingPath = request.listingPath;
    import.tableName = outcome.tableName;
    import.volumeType = outcome.driveType;
    import.carry = request.carry;
    import.versionNumber = request.versionNumber;
    const ImportResult result = ImportListing(import, progress);
    outcome.folders = result.folders;
    outcome.files = result.files;
    switch (result.status) {
        case RunStatus::Completed:
            outcome.end = End::Completed;
            return outcome;
        case RunStatus::Aborted:
            return stop(outcome, End::Aborted, kAbortedMessage, prompter);
        case RunStatus::Failed:
            break;
    }
    return stop(outcome, End::Failed, result.message, prompter);
}

}  // namespace

CatalogOutcome CatalogCommand::run(const CatalogRequest& request, DriveSystem& drives,
                                   Prompter& prompter, Progress& progress) {
    CatalogOutcome outcome;
    const QChar letter = driveLetterOf(request.drive);
    if (letter.isNull()) {
        return stop(outcome, End::Failed,
                    QStringLiteral("\"%1\" is not a drive.").arg(request.drive), prompter);
    }
    const QString root = QString(letter) + QStringLiteral(":\\");
    const QDateTime now = request.now.isValid() ? request.now : QDateTime::currentDateTime();

    DiskSpace space;
    QString name;
    try {
        Database db = Database::open(request.databasePath);
        // Said before the medium is touched (no marker written for nothing).
        if (db.isReadOnly()) {
            return stop(
                outcome, End::Failed,
                QStringLiteral("Can't catalog this volume: the catalog \"%1\" is read-only.")
                    .arg(request.databasePath),
                prompter);
        }
        outcome.driveType = waitForDrive(request, root, drives, progress);
        space = drives.diskSpace(root);

        IndexRowLookup taken(db);
        auto idTaken = [&](const QString& id) {
            return taken.find(volumeTableName(id)).has_value();
        };
        IdentifyContext context{drives, prompter, progress, now, idTaken};
        const QString id = IdentifyVolume(root, outcome.driveType, context).toLower();
        if (id.isEmpty())
            return stop(outcome, End::NotIdentified, kNoIdMessage, prompter);
        outcome.tableName = volumeTableName(id);
        name = volumeNameFor(db, request, outcome.tableName, prompter);
    } catch (const std::exception& e) {
        return stop(
            outcome, End::Failed,
            QStringLiteral("Can't catalog this volume: %1").arg(QString::fromLocal8Bit(e.what())),
            prompter);
    }
    outcome.volumeName = name;
    if (name.isEmpty())
        return stop(outcome, End::NoName, kNoNameMessage, prompter);

    if (const auto error = writeListingHeader(request.listingPath, name, now, space))
        return stop(outcome, End::Failed, *error, prompter);
    if (request.busyStarted)
        request.busyStarted();

    const WalkResult walk =
        WalkDrive(root, drives.folderOf(root), request.listingPath, progress, request.walkOptions);
    if (walk.status == RunStatus::Aborted)
        return stop(outcome, End::Aborted, kAbortedMessage, prompter);
    if (walk.status == RunStatus::Failed)
        return stop(outcome, End::Failed, walk.message, prompter);
    return importWalk(std::move(outcome), request, prompter, progress);
}

}  // namespace kadrix
