// Whole database files: compacting the catalog and making a new one.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTargets.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "store/DatabaseFiles.h"

#include <QFileInfo>

namespace kadrix::cli {

int runCompact(const Invocation&, Context& c) {
    const QString& path = c.state.DatabasePath;
    // Checked as every command checks it; the connection closes before compacting.
    if (!openCatalog(c))
        return kFailed;
    const DatabaseFileResult r = compactDatabase(path);
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    report(c.json, {{"compacted", path}, {"size", QFileInfo(path).size()}},
           QStringLiteral("Compacted %1.").arg(path));
    return kOk;
}

int runNew(const Invocation& a, Context& c) {
    const QString target = QFileInfo(a.argument(0)).absoluteFilePath();
    NullProgress progress;
    const DatabaseFileResult r = newDatabaseFromTemplate(c.state, target, progress);
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    report(c.json, {{"created", target}}, QStringLiteral("Created %1.").arg(target));
    return kOk;
}

}  // namespace kadrix::cli
