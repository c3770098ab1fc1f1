#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace kadrix {

class Database;
class DriveSystem;
class FolderExclusion;

// What the catalogue already holds of a volume, looked at before it is
// catalogued again.

// The entries of the volume's table that carry a description; 0 when the
// table does not exist. Throws DbError.
[[nodiscard]] std::int64_t storedDescriptionCount(Database& db, const QString& tableName);

// The folder the volume was last catalogued from, when that is not `folder`,
// still exists and still holds a marker naming the same volume: two folders
// carry one marker (a copy), and each catalogue of one replaces the other's.
// Throws DbError.
[[nodiscard]] std::optional<QString> otherFolderWithSameMarker(Database& db, DriveSystem& drives,
                                                               const QString& tableName,
                                                               const QString& folder);

// The catalogued volume the medium of a drive ("e:\\") is, found as a
// catalogue finds it but writing nothing: by its marker (a CD-ROM by its
// serial number), else by the identity a medium without marker was written
// down with. Nothing for a medium that is not in Index. Throws DbError.
[[nodiscard]] std::optional<QString> cataloguedVolumeAt(Database& db, DriveSystem& drives,
                                                        const QString& root);

// The folder patterns the catalog window last catalogued the volume with;
// nothing when it remembers none. Throws DbError.
[[nodiscard]] std::optional<QStringList> rememberedExclusions(Database& db,
                                                              const QString& tableName);
// The folders a new catalogue of the volume, or a look at its medium
// (compare, verify), leaves out: the patterns it was last catalogued with,
// else the settings file's default. A catalog that cannot be read gives the
// default: the run that follows says what is wrong with it.
[[nodiscard]] std::shared_ptr<const FolderExclusion> volumeExclusionsFor(
    const QString& databasePath, const QString& settingsPath, const QString& tableName);
// Remembers them after a completed catalogue, under the catalog's write
// lock. Throws DbError.
void rememberExclusions(const QString& databasePath, const QString& tableName,
                        const QStringList& patterns);

}  // namespace kadrix
