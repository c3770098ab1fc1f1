// Whole database files: compacting the catalog and making a new one.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>
#include <QJsonObject>

#include <stdexcept>

namespace kadrix::cli {

// Compacts the catalog in use. A catalog that is missing ends the command before compactCatalog is
// called.
int runCompact(const Invocation&, Context& c) {
    const QString& path = c.state.DatabasePath;
    if (ownCatalogMissing(c))
        return kFailed;
    const CompactResult r = compactCatalog(path);
    if (!r) {
        // Ctrl-C stopped the copy: the catalog was not replaced.
        if (interrupted()) {
            // Tested before the error is told, so an interrupted copy is reported as aborted with
            // its own exit code, not as a failure.
            fail(QStringLiteral("compact aborted."));
            return kInterrupted;
        }
        fail(r.error);
        for (const QString& line : r.damage)
            err(QStringLiteral("  ") + safe(line));
        // The hint appears only when damage was listed; for other failures salvaging would not be
        // the remedy.
        if (!r.damage.isEmpty()) {
            err(QStringLiteral("'kadrix-cli salvage %1 NEW' copies what can still be read into "
                               "a new catalog.")
                    .arg(path));
        }
        // The text is wrapped in an exception only to hand it to failureDetail.
        if (!r.detail.isEmpty())
            failureDetail(std::runtime_error(r.detail.toStdString()));
        return kFailed;
    }
    report(c.json, {{"compacted", path}, {"size", qint64(r.size)}},
           QStringLiteral("Compacted %1.").arg(path));
    return kOk;
}

// Makes a new catalog from the template. Each outcome has its own message, so the particular
// statuses are tested before the general failure.
int runNew(const Invocation& a, Context& c) {
    NewDatabaseRequest request;
    request.templatePath = templatePathOf(c.state);
    // Made absolute, so the messages and the JSON name the full path wherever the command was run.
    request.targetPath = QFileInfo(a.argument(0)).absoluteFilePath();
    // Without --force an existing file is refused; with it the old catalog is kept as a backup.
    request.existing =
        a.isSet(QStringLiteral("force")) ? ExistingFile::KeepBackup : ExistingFile::Refuse;
    NullProgress progress;
    const NewDatabaseResult r = createDatabase(request, progress);
    const QString& target = request.targetPath;
    if (r.status == NewDatabaseResult::Status::Exists) {
        // For a target cat.db, %1 gives the whole path and %2 only the file name of the first
        // numbered backup.
        fail(QStringLiteral("%1 exists; nothing was written. Give --force to replace a "
                            "catalog (it is kept as %1.bak, or the first free of %2, ...).")
                 .arg(target, QFileInfo(backupPathFor(target, 1)).fileName()));
        return kFailed;
    }
    // What --force may not replace is the caller's mistake, as a wrong argument is.
    if (r.status == NewDatabaseResult::Status::Refused) {
        fail(r.error);
        return kUsage;
    }
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    QJsonObject doc{{"created", target}};
    QString line = QStringLiteral("Created %1.").arg(target);
    // Set only when a catalog was replaced, so "backup" is absent from the JSON of a plain
    // creation.
    if (!r.backupPath.isEmpty()) {
        doc.insert(QStringLiteral("backup"), r.backupPath);
        line += QStringLiteral(" The catalog it replaced is kept as %1.").arg(r.backupPath);
    }
    report(c.json, doc, line);
    return kOk;
}

}  // namespace kadrix::cli
