// Whole database files: compacting the catalog and making a new one.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>
#include <QJsonObject>

#include <stdexcept>

namespace kadrix::cli {

int runCompact(const Invocation&, Context& c) {
    const QString& path = c.state.DatabasePath;
    const CompactResult r = compactCatalog(path);
    if (!r) {
        fail(r.error);
        if (!r.detail.isEmpty())
            failureDetail(std::runtime_error(r.detail.toStdString()));
        return kFailed;
    }
    report(c.json, {{"compacted", path}, {"size", qint64(r.size)}},
           QStringLiteral("Compacted %1.").arg(path));
    return kOk;
}

int runNew(const Invocation& a, Context& c) {
    NewDatabaseRequest request;
    request.templatePath = templatePathOf(c.state);
    request.targetPath = QFileInfo(a.argument(0)).absoluteFilePath();
    request.existing =
        a.isSet(QStringLiteral("force")) ? ExistingFile::KeepBackup : ExistingFile::Refuse;
    NullProgress progress;
    const NewDatabaseResult r = createDatabase(request, progress);
    const QString& target = request.targetPath;
    if (r.status == NewDatabaseResult::Status::Exists) {
        fail(QStringLiteral("%1 exists; nothing was written. Give --force to replace it "
                            "(the old file is kept as %1.bak).")
                 .arg(target));
        return kFailed;
    }
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    QJsonObject doc{{"created", target}};
    QString line = QStringLiteral("Created %1.").arg(target);
    if (!r.backupPath.isEmpty()) {
        doc.insert(QStringLiteral("backup"), r.backupPath);
        line += QStringLiteral(" The file it replaced is kept as %1.").arg(r.backupPath);
    }
    report(c.json, doc, line);
    return kOk;
}

}  // namespace kadrix::cli
