// Cataloguing a drive root or any folder, as the catalog window does.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "app/cli/CliTargets.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/ListingLock.h"
#include "shell/Startup.h"

#include <QDir>
#include <QJsonArray>

namespace kadrix::cli {

int runCatalog(const Invocation& a, Context& c) {
    if (!openCatalog(c))
        return kFailed;
    const QString settingsPath = settingsPathOf(c.state);
    LinuxDriveSystem drives(settingsPath);
    const FolderDrive mapped = mapFolderToDrive(drives, settingsPath, a.argument(0));
    if (!mapped.ok) {
        fail(mapped.error);
        return kFailed;
    }
    // A listing of its own, so that a run beside the program never shares one;
    // locked while in use, so that the next run removes it if this one is killed.
    QString listingError;
    const auto listing = ListingLock::create(c.state.dataFolder, listingError);
    if (!listing) {
        fail(listingError);
        return kFailed;
    }
    CatalogRequest request;
    request.databasePath = c.state.DatabasePath;
    request.listingPath = listing->path();
    request.drive = QString(mapped.letter) + QLatin1Char(':');
    request.carry = a.isSet(QStringLiteral("keep-descriptions"));
    request.volumeName = a.value(QStringLiteral("name"));
    request.versionNumber = c.state.VersionNumber;
    CliPrompter prompter;
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const CatalogOutcome r = CatalogCommand::run(request, drives, prompter, progress);
    progress.finish();
    using End = CatalogOutcome::End;
    switch (r.end) {
        case End::Completed: {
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
            report(c.json,
                   {{"volume", r.volumeName},
                    {"table", r.tableName},
                    {"drive", request.drive},
                    {"driveType", r.driveType},
                    {"folders", qint64(r.folders)},
                    {"files", qint64(r.files)},
                    {"interruptedAfterCommit", lateInterrupt},
                    {"unreadable", QJsonArray::fromStringList(r.unreadable)}},
                   line);
            // The listing paths, escaped as the listing writes them.
            if (a.isSet(QStringLiteral("verbose"))) {
                for (const QString& folder : r.unreadable)
                    err(QStringLiteral("could not be read: ") + safe(folder));
            }
            return kOk;
        }
        case End::Aborted:
            return kInterrupted;
        case End::NoName:
            return kUsage;
        case End::NotIdentified:
        case End::Failed:
            // What the prompter already showed is not said twice.
            if (!r.message.isEmpty() && !prompter.shown.contains(r.message))
                err(r.message);
            return kFailed;
    }
    return kFailed;
}

}  // namespace kadrix::cli
