/*
 * Looks up what the catalogue holds for a volume and pairs it with the folder its drive stands
 * for. The two drive lookups go from drive root to folder, from folder to id and from id to table
 * name, and give nothing as soon as a step fails. Callers supply an open Database, except to the
 * last two functions, which open their own from a path.
 */
#include "catalog/StoredVolume.h"

#include "catalog/DriveSystem.h"
#include "catalog/FolderDrive.h"
#include "catalog/FolderExclusion.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DbError.h"

#include "store/CatalogWriter.h"
#include "store/IndexRow.h"
#include "store/Transaction.h"
#include "store/VolumeExclusions.h"
#include "store/VolumeIdentity.h"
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
    // Canonical paths make two spellings of one folder, say through a symbolic link, compare
    // equal, so the folder is not reported as its own copy.
    const QString a = QDir(before).canonicalPath();
    if (a == QDir(folder).canonicalPath())
        return std::nullopt;
    const std::optional<QString> line = MarkerFile::readFirstLine(before);
    if (!line || line->isEmpty() || volumeTableName(idOfLine(*line)) != tableName)
        return std::nullopt;
    return a;
}

std::optional<QString> cataloguedVolumeAt(Database& db, DriveSystem& drives, const QString& root) {
    const QString folder = drives.folderOf(root);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    const int type = drives.driveType(root);
    const QString id =
        readVolumeId(folder, type, type == kDriveCdRom ? drives.volumeSerial(root) : std::nullopt);
    std::optional<QString> table;
    if (!id.isEmpty()) {
        table = volumeTableName(id);
    } else if (const auto identity = platformIdentity(root, drives)) {
        // Reached only when no id was read: an id whose volume is not in Index does not fall back
        // to the identity.
        table = VolumeIdentity::find(db, *identity);
    }
    // A table name follows from the id alone and proves nothing; the Index row decides.
    if (!table || !readIndexRow(db, *table))
        return std::nullopt;
    return table;
}

std::optional<QStringList> rememberedExclusions(Database& db, const QString& tableName) {
    return VolumeExclusions::read(db, tableName);
}

std::shared_ptr<const FolderExclusion> volumeExclusionsFor(const QString& databasePath,
                                                           const QString& settingsPath,
                                                           const QString& tableName) {
    try {
        Database db = Database::openForReading(databasePath);
        // An empty list, once remembered, counts too: such a volume does not get the default
        // patterns.
        if (std::optional<QStringList> own = rememberedExclusions(db, tableName))
            return std::make_shared<const FolderExclusion>(*own);
    } catch (const DbError&) {
    }
    return folderExclusionFor(settingsPath);
}

void rememberExclusions(const QString& databasePath, const QString& tableName,
                        const QStringList& patterns) {
    CatalogWriter writer = CatalogWriter::open(databasePath);
    // Declared after the writer, so it is destroyed before the connection it works on.
    Transaction transaction(writer.db());
    VolumeExclusions::remember(writer.db(), tableName, patterns);
    transaction.commit();
}

}  // namespace kadrix
