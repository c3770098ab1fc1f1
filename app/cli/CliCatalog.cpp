// Cataloguing a drive root or any folder, as the catalog window does.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "app/cli/CliTargets.h"
#include "catalog/ArchiveSettings.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/HashPass.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/MarkerFile.h"
#include "catalog/StoredVolume.h"
#include "catalog/VolumeIdentification.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>

namespace kadrix::cli {

namespace {

// Said once the volume is known, before anything is walked: what the
// catalogue will do that the user may not expect.
IdentifiedAnswer tellAboutVolume(const IdentifiedVolume& found, const Invocation& a) {
    if (!found.known)
        return {};
    if (a.isSet(QStringLiteral("name"))) {
        fail(QStringLiteral("this folder is volume \"%1\" (table %2), already in the catalog; "
                            "its stored name is kept and --name is not used. Rename it with "
                            "'kadrix-cli rename', or give the folder its own volume with --new-id.")
                 .arg(safe(found.storedName), safe(found.tableName)));
    }
    return {};
}

// What became of the descriptions that kept no unchanged path.
QString descriptionsText(std::int64_t followed, std::int64_t left) {
    const QString moved =
        followed == 1 ? QStringLiteral("1 description followed its moved file")
                      : QStringLiteral("%1 descriptions followed their moved files").arg(followed);
    return QStringLiteral("%1, %2 left waiting (kadrix-cli orphans)").arg(moved).arg(left);
}

// A completed catalogue's report: the line (or the JSON), then with
// --verbose the folders that could not be read.
int reportCatalogued(const CatalogOutcome& r, const CatalogRequest& request, const Invocation& a,
                     const Context& c) {
    QString line = QStringLiteral("Catalogued \"%1\" (%2 folders, %3 files) from %4 as %5")
                       .arg(safe(r.volumeName), QString::number(r.folders),
                            QString::number(r.files), request.drive, safe(r.tableName));
    // The import honours Ctrl-C up to its commit; one that came later
    // cannot undo the catalogue, and the report says so.
    const bool lateInterrupt = interrupted();
    if (lateInterrupt)
        line += QStringLiteral("; the interrupt came after the commit");
    line += QLatin1Char('.');
    if (!r.unreadable.isEmpty())
        line += QLatin1Char(' ') + unreadableFoldersText(r.unreadable.size()) + '.';
    if (r.excluded > 0)
        line += QLatin1Char(' ') + excludedFoldersText(r.excluded) + '.';
    if (r.descriptionsFollowed > 0 || r.descriptionsLeft > 0)
        line +=
            QLatin1Char(' ') + descriptionsText(r.descriptionsFollowed, r.descriptionsLeft) + '.';
    QJsonObject hashes;
    if (r.hashes) {
        const HashPassOutcome& h = *r.hashes;
        if (h.failure.isEmpty()) {
            QString said = hashPassText(h);
            said[0] = said[0].toUpper();
            line += QLatin1Char(' ') + said + QLatin1Char('.');
        }
        QJsonArray changed;
        for (const QByteArray& p : h.changed)
            changed.append(jsonText(p));
        QJsonArray unreadable;
        for (const QByteArray& p : h.unreadablePaths)
            unreadable.append(jsonText(p));
        hashes = QJsonObject{{"hashed", qint64(h.hashed)},
                             {"reused", qint64(h.reused)},
                             {"unreadable", unreadable},
                             {"changed_while_read", changed},
                             {"not_regular", qint64(h.skipped)},
                             {"bytes", qint64(h.bytes)},
                             {"readers", h.readers},
                             {"completed", h.completed}};
    }
    QJsonObject details;
    if (r.details) {
        const MediaPassOutcome& m = *r.details;
        if (m.failure.isEmpty()) {
            QString said = mediaPassText(m);
            said[0] = said[0].toUpper();
            line += QLatin1Char(' ') + said + QLatin1Char('.');
        }
        QJsonArray noted;
        for (const QByteArray& p : m.notedPaths)
            noted.append(jsonText(p));
        details = QJsonObject{{"photos", qint64(m.photos)},
                              {"songs", qint64(m.songs)},
                              {"not_read", noted},
                              {"ignored", qint64(m.ignored)},
                              {"completed", m.completed}};
    }
    QJsonObject doc{{"volume", r.volumeName},
                    {"table", r.tableName},
                    {"drive", request.drive},
                    {"drive_type", r.driveType},
                    {"folders", qint64(r.folders)},
                    {"files", qint64(r.files)},
                    {"interrupted_after_commit", lateInterrupt},
                    {"descriptions_followed", qint64(r.descriptionsFollowed)},
                    {"descriptions_left", qint64(r.descriptionsLeft)},
                    {"unreadable", QJsonArray::fromStringList(r.unreadable)},
                    {"excluded", qint64(r.excluded)}};
    // Only a run asked for hashes says what became of them.
    if (r.hashes)
        doc.insert(QStringLiteral("hashes"), hashes);
    // Only a run asked for details says what became of them.
    if (r.details)
        doc.insert(QStringLiteral("details"), details);
    report(c.json, doc, line);
    // The listing paths, escaped as the listing writes them.
    if (a.isSet(QStringLiteral("verbose"))) {
        for (const QString& folder : r.unreadable)
            err(QStringLiteral("could not be read: ") + safe(folder));
    }
    if (r.hashes) {
        // Files that moved while read are said always: their hash was not stored.
        for (const QByteArray& p : r.hashes->changed)
            err(QStringLiteral("changed while it was read, no hash stored: ") + safe(p));
        if (a.isSet(QStringLiteral("verbose"))) {
            for (const QByteArray& p : r.hashes->unreadablePaths)
                err(QStringLiteral("could not be read for its hash: ") + safe(p));
        }
        // The prompter has said why.
        if (!r.hashes->failure.isEmpty())
            return kFailed;
        if (r.hashes->stopped)
            return kInterrupted;
    }
    if (r.details) {
        if (a.isSet(QStringLiteral("verbose"))) {
            for (const QByteArray& p : r.details->notedPaths)
                err(QStringLiteral("could not be read for its details: ") + safe(p));
        }
        if (!r.details->failure.isEmpty())
            return kFailed;
        if (r.details->stopped)
            return kInterrupted;
    }
    return kOk;
}

// A medium that claims a volume it does not look like is refused unless the
// user said what it is: which volume it claims, how the two differ, and the
// two ways on.
void refuseClaim(const VolumeConflict& conflict, const QString& folder) {
    fail(QStringLiteral("%1 carries the marker of volume \"%2\" (table %3), but does not look "
                        "like it; nothing was catalogued.")
             .arg(QDir(folder).canonicalPath(), safe(conflict.storedName),
                  safe(conflict.tableName)));
    for (const QString& line :
         volumeConflictLines(conflict, [](QByteArrayView name) { return safe(name); }))
        err(QStringLiteral("  ") + line);
    fail(QStringLiteral(
        "catalogue it as that volume with --replace (its catalogue is replaced, the "
        "descriptions kept as a re-catalogue keeps them), or as a volume of its own with "
        "--new-id --name NAME."));
}

// The request the catalog window fills, from the command line's options.
CatalogRequest catalogRequest(const Invocation& a, Context& c, const QString& settingsPath,
                              QChar letter) {
    CatalogRequest request;
    request.walkOptions.exclude = excludedFolders(a, c);
    request.databasePath = c.state.DatabasePath;
    request.dataFolder = c.state.dataFolder;
    request.settingsPath = settingsPath;
    request.drive = QString(letter) + QLatin1Char(':');
    request.folder = a.argument(0);
    // Ctrl-C leaves the catalog as it was up to the moment of the commit.
    request.abortUntilCommit = true;
    // Descriptions are the user's own work: kept unless dropped on purpose.
    request.carry = !a.isSet(QStringLiteral("drop-descriptions"));
    request.follow = !a.isSet(QStringLiteral("no-follow"));
    request.volumeName = a.value(QStringLiteral("name"));
    request.walkOptions.archives.enabled = a.isSet(QStringLiteral("archives"));
    request.walkOptions.archives.limits = archiveLimitsFor(settingsPath);
    request.mediaDetails = a.isSet(QStringLiteral("metadata"));
    if (a.isSet(QStringLiteral("rehash")))
        request.hashing = CatalogRequest::Hashing::Rehash;
    else if (a.isSet(QStringLiteral("hash")))
        request.hashing = CatalogRequest::Hashing::Hash;
    if (const auto readers = a.value(QStringLiteral("readers"))) {
        bool ok = false;
        request.hashReaders = readers->toInt(&ok);
        if (!ok || request.hashReaders < 1 || request.hashReaders > 64)
            throw UsageError("--readers takes a whole number from 1 to 64");
    }
    return request;
}

// How the run ended, as the exit code and what is said.
int reportOutcome(const CatalogOutcome& r, const CatalogRequest& request, const Invocation& a,
                  const Context& c, const CliPrompter& prompter) {
    using End = CatalogOutcome::End;
    switch (r.end) {
        case End::Completed:
            return reportCatalogued(r, request, a, c);
        case End::Aborted:
            return kInterrupted;
        case End::NoName:
            fail(
                QStringLiteral("a volume new to the catalog needs a name: kadrix-cli catalog "
                               "FOLDER --name NAME"));
            return kUsage;
        case End::Cancelled:
            if (r.conflict)
                refuseClaim(*r.conflict, request.folder);
            return kFailed;
        case End::NotIdentified:
        case End::Failed:
            // What the prompter already showed is not said twice.
            if (!r.message.isEmpty() && !prompter.shown.contains(r.message))
                fail(r.message);
            return kFailed;
    }
    return kFailed;
}

}  // namespace

int runCatalog(const Invocation& a, Context& c) {
    // The catalog is looked at before the medium is.
    if (!openCatalogForWriting(c))
        return kFailed;
    // Its listing and the drive letter it maps go to the data folder, which
    // a catalog named with --db has not made.
    if (const Outcome made = makeDataFolder(c.state.dataFolder); !made) {
        fail(made.error);
        return kFailed;
    }
    const QString settingsPath = settingsPathOf(c.state);
    LinuxDriveSystem drives(settingsPath);
    const FolderDrive mapped = mapFolderToDrive(drives, settingsPath, a.argument(0));
    if (!mapped.ok) {
        fail(mapped.error);
        return kFailed;
    }
    const QString drive = QString(mapped.letter) + QStringLiteral(":\\");
    const QString folder = drives.folderOf(drive);
    if (a.isSet(QStringLiteral("new-id")) && drives.driveType(drive) == kDriveCdRom) {
        fail(QStringLiteral("a CD-ROM is known by its serial number; --new-id does not apply."));
        return kUsage;
    }
    CatalogRequest request = catalogRequest(a, c, settingsPath, mapped.letter);
    request.newId = a.isSet(QStringLiteral("new-id"));
    const bool replace = a.isSet(QStringLiteral("replace"));
    request.claimConflict = [replace](const VolumeConflict&) {
        return replace ? ClaimAnswer::Replace : ClaimAnswer::Cancel;
    };
    request.identified = [&](Database&, const IdentifiedVolume& found) {
        return tellAboutVolume(found, a);
    };
    CliPrompter prompter;
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const CatalogOutcome r = CatalogCommand::run(request, drives, prompter, progress);
    progress.finish();
    return reportOutcome(r, request, a, c, prompter);
}

}  // namespace kadrix::cli
