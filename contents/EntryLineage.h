#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kadrix {

// The INDEXKEYs from the root down to the entry, the entry last: the folders
// (and archives) a tree opens to show it. Empty when the table has no such
// entry or its parents do not lead to the root (a broken or looping chain).
// Throws DbError.
[[nodiscard]] std::vector<std::int64_t> entryLineage(Database& db, const QString& tableName,
                                                     std::int64_t indexKey);

}  // namespace kadrix
