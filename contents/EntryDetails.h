#pragma once

#include "store/Database.h"
#include "store/MediaDetails.h"

#include <QString>

#include <cstdint>

namespace kadrix {

// The details line of an entry, as the contents window shows it below the
// tree: "Taken 2024-06-01 14:03:22 · Canon EOS 80D · 6000 x 4000 · GPS" for a
// photo, "Title · Artist · Album · 2019 · 3:45" for a song, "Details not
// read: why" where the catalogue could not read them; fields it lacks are
// left out.
[[nodiscard]] QString mediaDetailsText(const MediaDetails& details);

// The line of the entry with this INDEXKEY in the volume's table; empty when
// the catalog holds no details of it (or none at all). Throws DbError.
[[nodiscard]] QString entryDetailsText(Database& db, const QString& tableName, std::int64_t key);

}  // namespace kadrix
