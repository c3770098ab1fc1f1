#include "catalog/StoredVolume.h"

#include "catalog/DriveSystem.h"
#include "catalog/FolderDrive.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"

#include "store/VolumeRows.h"

#include <QDir>
#include <QFileInfo>

namespace kadrix {

std::int64_t storedDescriptionCount(Database& db, const QString& tableName) {
    return VolumeRows::describedCount(db, tableName);
}

std::optional<QString> otherFolderWithSameMarker(Database& db, DriveSystem& drives,
                                                 const QString& tableName, const QString& folder) {
    const QChar letter = volumeDriveLetter(db, tableName);
    if (letter.isNull())
        return std::nullopt;
    const QString before = drives.folderOf(QString(letter) + QStringLiteral(":\\"));
    if (before.isEmpty() || !QFileInfo(before).isDir())
        return std::nullopt;
    const QString a = QDir(before).canonicalPath();
    if (a == QDir(folder).canonicalPath())
        return std::nullopt;
    const std::optional<QString> line = MarkerFile::readFirstLine(before);
    if (!line || line->isEmpty() || volumeTableName(idOfLine(*line)) != tableName)
        return std::nullopt;
    return a;
}

}  // namespace kadrix
