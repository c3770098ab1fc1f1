#pragma once

#include "store/Database.h"
#include "store/VolumeTable.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

// The modification times of a volume's entries (MTIME: whole seconds since
// 1970, UTC), for scripts. A table made before the column holds none, and
// is never asked for it.
class EntryDates {
public:
    EntryDates(Database& db, const QString& tableName) : m_dates(db, tableName) {}

    // Nothing when the entry has no time (or the table no such entry or column).
    [[nodiscard]] std::optional<std::int64_t> mtimeOf(std::int64_t indexKey) {
        return m_dates.find(indexKey);
    }

private:
    VolumeDateLookup m_dates;
};

}  // namespace kadrix
