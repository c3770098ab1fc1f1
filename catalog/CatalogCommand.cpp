#include "catalog/CatalogCommand.h"

#include "catalog/DriveSystem.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/VolumeIdentification.h"
#include "shell/Progress.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"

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

    std::int64_t total = 0, free = 0, used = 0;
    QString name;
    bool carry = request.carry;
    try {
        Database db = Database::open(request.databasePath);

        progress.setCaption(QStringLiteral("Waiting for drive ready..."));
        const auto deadline = std::chrono::steady_clock::now() + request.driveWait;
        int type = 0;
        for (;;) {
            type = drives.driveType(root);
            if (type >= 2 || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        outcome.driveType = type;

        const DiskSpace space = drives.diskSpace(root);
        total = space.total;
        used = space.total - space.free;
        free = total - used;

        Statement taken = db.prepare(QStringLiteral("SELECT 1 FROM \"Index\" WHERE tablename = ?"));
        auto idTaken = [&](const QString& id) {
            taken.reset();
            taken.bind(1, volumeTableName(id));
            const bool found = taken.step();
            taken.reset();
            return found;
        };
        IdentifyContext context{drives, prompter, progress, now, idTaken};
        const QString id = IdentifyVolume(root, type, context).toLower();
        if (id.isEmpty())
            return stop(outcome, End::NotIdentified, kNoIdMessage, prompter);
        outcome.tableName = volumeTableName(id);

        Statement lookup = db.query(
            QStringLiteral("SELECT name FROM \"Index\" WHERE tablename = ?"), {outcome.tableName});
        if (request.identified) {
            IdentifiedVolume found;
            found.tableName = outcome.tableName;
            found.known = !lookup.atEnd();
            found.storedName = found.known && !lookup.isNull(0) ? lookup.toString(0) : QString();
            const IdentifiedAnswer answer = request.identified(db, found);
            if (!answer.proceed) {
                outcome.end = End::Cancelled;
                return outcome;
            }
            carry = answer.carry.value_or(carry);
        }
        if (!lookup.atEnd() && !lookup.isNull(0)) {
            name = lookup.toString(0);
        } else if (request.volumeName) {
            name = *request.volumeName;
        } else {
            name = prompter.input(kNamePrompt, kNameTitle, kNameDefault);
        }
    } catch (const std::exception& e) {
        return stop(
            outcome, End::Failed,
            QStringLiteral("Can't catalog this volume: %1").arg(QString::fromLocal8Bit(e.what())),
            prompter);
    }
    outcome.volumeName = name;
    if (name.isEmpty())
        return stop(outcome, End::NoName, kNoNameMessage, prompter);

    {
        QFile listing(request.listingPath);
        const QByteArray header =
            listing::headerLines(name, listing::dateText(now.date()), total, free, used);
        if (!listing.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            listing.write(header) != header.size() || !listing.flush()) {
            return stop(outcome, End::Failed,
                        QStringLiteral("Can't write the listing file %1: %2")
                            .arg(request.listingPath, listing.errorString()),
                        prompter);
        }
        listing.close();
        if (listing.error() != QFileDevice::NoError) {
            return stop(outcome, End::Failed,
                        QStringLiteral("Can't write the listing file %1: %2")
                            .arg(request.listingPath, listing.errorString()),
                        prompter);
        }
    }
    if (request.busyStarted)
        request.busyStarted();

    const WalkResult walk =
        WalkDrive(root, drives.folderOf(root), request.listingPath, progress, request.walkOptions);
    if (walk.status == RunStatus::Aborted)
        return stop(outcome, End::Aborted, kAbortedMessage, prompter);
    if (walk.status == RunStatus::Failed)
        return stop(outcome, End::Failed, walk.message, prompter);

    ImportRequest import;
    import.databasePath = request.databasePath;
    import.listingPath = request.listingPath;
    import.tableName = outcome.tableName;
    import.volumeType = outcome.driveType;
    import.carry = carry;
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

}  // namespace kadrix
