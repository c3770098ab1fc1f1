#include "shell/Paths.h"

#include "store/FileModes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#ifndef KADRIX_SHARE_FROM_BIN
#define KADRIX_SHARE_FROM_BIN "../share/kadrix"
#endif

namespace kadrix {

namespace {

bool holdsDeliveredFiles(const QString& folder) {
    return QFileInfo::exists(inFolder(folder, kTemplateFile));
}

bool isAbsoluteVariable(const char* name) {
    const QByteArray value = qgetenv(name);
    return !value.isEmpty() && value.startsWith('/');
}

}  // namespace

QString userDataFolder() {
    // Without either variable the rule would give /.local/share: a folder
    // of the system's root, never the user's.
    if (!isAbsoluteVariable("XDG_DATA_HOME") && !isAbsoluteVariable("HOME"))
        return {};
    // GenericDataLocation is $XDG_DATA_HOME, or ~/.local/share when unset.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kadrix"));
}

QString noDataFolderText() {
    return QStringLiteral(
        "There is no folder for the catalog and the settings: neither HOME nor XDG_DATA_HOME "
        "is set.  Set HOME to your home folder.");
}

Outcome makeDataFolder(const QString& dataFolder) {
    if (dataFolder.isEmpty())
        return Outcome::failure(noDataFolderText());
    return makePrivateFolder(dataFolder);
}

bool isWritableFolder(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

ProgramFolders programFoldersFor(const QString& programFolder) {
    if (!holdsDeliveredFiles(programFolder)) {
        // The share folder's place relative to bin/ is fixed when the build is
        // configured, so a copy installed under any prefix finds its files.
        const QString shared =
            QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KADRIX_SHARE_FROM_BIN)));
        if (holdsDeliveredFiles(shared))
            return {shared, userDataFolder()};
    }
    if (isWritableFolder(programFolder))
        return {programFolder, programFolder};
    return {programFolder, userDataFolder()};
}

QString inFolder(const QString& folder, const char* fileName) {
    // No folder is no path, never one relative to wherever the program runs.
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QString::fromUtf8(fileName));
}

}  // namespace kadrix
