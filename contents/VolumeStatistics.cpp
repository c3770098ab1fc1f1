/*
 * Builds the one-line summary of a volume's sizes and counts, either from given figures or from
 * the volume's Index row, whose figures the second function hands to the first.
 */
#include "contents/VolumeStatistics.h"

#include "shell/TextHelpers.h"
#include "store/IndexRow.h"

namespace kadrix {

QString volumeStatisticsLine(double size, double used, std::int64_t dirs, std::int64_t files,
                             const QLocale& locale) {
    return QStringLiteral("Capacity: ") + formatSizeOneDecimal(size, locale) +
           QStringLiteral(" - Used: ") + formatSizeOneDecimal(used, locale) +
           QStringLiteral(" - ") + groupedNumber(dirs, locale) + QStringLiteral(" dirs - ") +
           groupedNumber(files, locale) + QStringLiteral(" files");
}

QString volumeStatisticsText(Database& db, const QString& tableName) {
    if (tableName.isEmpty())
        return {};
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (!row)
        return {};
    // No locale is passed, so the default QLocale at the time of the call shapes the numbers.
    return volumeStatisticsLine(row->size, row->used, row->dirs, row->files);
}

}  // namespace kadrix
