#pragma once

#include "store/Database.h"
#include "store/Outcome.h"

#include <QString>

#include <cstdint>

namespace kadrix {

// The outcome of a change to the catalog's volumes; rows are the Index rows
// it touched.
using VolumeChange = Outcome;

// Removes a volume (its Index rows, indexes and table) in one transaction.
// ok only when afterwards neither the table nor an Index row of it is left;
// a volume that was already gone is ok with rows 0. Reserved names are refused.
[[nodiscard]] VolumeChange deleteVolume(Database& db, const QString& tableName);

// Sets Index.name to newName, exactly as given, in the row of tableName (bound
// parameters, one transaction). rows 0 when no row has that table name; an
// empty new name is refused.
[[nodiscard]] VolumeChange renameVolume(Database& db, const QString& tableName,
                                        const QString& newName);

}  // namespace kadrix
