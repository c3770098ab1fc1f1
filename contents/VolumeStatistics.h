#pragma once

#include "store/Database.h"

#include <QLocale>
#include <QString>

#include <cstdint>

namespace kadrix {

// "Capacity: 1.4mb - Used: 713.0k - 3 dirs - 42 files": sizes with one
// decimal (formatSizeOneDecimal), counts with thousands separators.
[[nodiscard]] QString volumeStatisticsLine(double size, double used, std::int64_t dirs,
                                           std::int64_t files, const QLocale& locale = QLocale());

// The statistics line of a volume table from its Index row; the empty text
// for an empty table name or a table with no Index row. Throws DbError.
[[nodiscard]] QString volumeStatisticsText(Database& db, const QString& tableName);

}  // namespace kadrix
