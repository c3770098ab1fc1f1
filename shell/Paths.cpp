#include "shell/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace kadrix {

QString dataFolderFor(const QString& programFolder) {
    if (::access(QFile::encodeName(programFolder).constData(), W_OK) == 0)
        return programFolder;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

QString inFolder(const QString& folder, const char* fileName) {
    return QDir(folder).filePath(QString::fromUtf8(fileName));
}

}  // namespace kadrix
