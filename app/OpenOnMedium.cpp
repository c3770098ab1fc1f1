/*
 * Looks up where a catalogued entry lies on its medium and hands the path to the desktop, or tells
 * the user what stands in the way. Exceptions end here as a message, so callers need no handler;
 * an entry not found ends quietly.
 */
#include "app/OpenOnMedium.h"

#include "catalog/LinuxDriveSystem.h"
#include "contents/EntryOnMedium.h"
#include "shell/Startup.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "store/DbError.h"

#include <QDesktopServices>
#include <QUrl>

namespace kadrix {

void openEntryOnMedium(Shell& shell, const QString& tableName, std::int64_t indexKey,
                       bool containingFolder) {
    try {
        Database db = Database::openForReading(shell.state().DatabasePath);
        LinuxDriveSystem drives(settingsPathOf(shell.state()));
        const EntryOnMedium entry =
            locateOnMedium(db, drives, tableName, indexKey, containingFolder);
        // Closed before any message or desktop call, so the catalog is not held open meanwhile.
        db.close();
        if (!entry.found)
            return;
        if (!entry.connected) {
            shell.prompter().message(insertMediumText(entry.volumeName));
            return;
        }
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(entry.localPath)))
            shell.prompter().message(QStringLiteral("Cannot open %1.").arg(entry.localPath));
    } catch (const std::exception& error) {
        shell.prompter().message(
            QStringLiteral("Cannot open the entry: %1").arg(plainMessage(error)));
    }
}

}  // namespace kadrix
