#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

class Database;
class DriveSystem;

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

}  // namespace kadrix
