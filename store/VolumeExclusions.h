#pragma once

#include "store/Database.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kadrix {

// The table "#Volume Exclusions" (docs/catalog-schema.md): the folder
// patterns the catalog window last catalogued each volume with, offered
// again for its next catalogue. Made with its first row, so older catalogs
// open as they are; the volume's row goes with the volume.
inline constexpr const char* kVolumeExclusionsTable = "#Volume Exclusions";

namespace VolumeExclusions {

// The volume's patterns in their order (possibly none: the volume was
// catalogued leaving nothing out); nullopt when none are remembered or the
// stored value is not a list of texts. Throws DbError.
[[nodiscard]] std::optional<QStringList> read(Database& db, const QString& tableName);
// Remembers the volume's patterns, replacing what it had. The caller owns
// the transaction. Throws DbError.
void remember(Database& db, const QString& tableName, const QStringList& patterns);
// Forgets the volume's patterns (its catalogue was deleted). No table: nothing.
void forgetVolume(Database& db, const QString& tableName);

}  // namespace VolumeExclusions

}  // namespace kadrix
