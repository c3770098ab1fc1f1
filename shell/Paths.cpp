#include "shell/Paths.h"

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

QString createdUserDataFolder() {
    const QString data = userDataFolder();
    QDir().mkpath(data);
    return data;
}

}  // namespace

QString userDataFolder() {
    // GenericDataLocation is $XDG_DATA_HOME, or ~/.local/share when unset.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kadrix"));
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
            return {shared, createdUserDataFolder()};
    }
    if (isWritableFolder(programFolder))
        return {programFolder, programFolder};
    return {programFolder, createdUserDataFolder()};
}

QString inFolder(const QString& folder, const char* fileName) {
    return QDir(folder).filePath(QString::fromUtf8(fileName));
}

}  // namespace kadrix
