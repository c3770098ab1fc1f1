#include "contents/VolumeStatistics.h"

#include "store/IndexRow.h"
#include "store/TextHelpers.h"

namespace kadrix {

namespace {

// "#,##0": groups of three with the locale's separator, whatever the
// locale's own grouping sizes (the same reading as FormatSize's).
QString groupedCount(std::int64_t n, const QLocale& locale) {
    const QString digits = QString::number(n < 0 ? -(n + 1) + std::uint64_t{1} : std::uint64_t(n));
    const QString separator = locale.groupSeparator();
    QString out = n < 0 ? QStringLiteral("-") : QString();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

}  // namespace

QString volumeStatisticsLine(double size, double used, std::int64_t dirs, std::int64_t files,
                             const QLocale& locale) {
    return QStringLiteral("Capacity: ") + formatSizeOneDecimal(size, locale) +
           QStringLiteral(" - Used: ") + formatSizeOneDecimal(used, locale) +
           QStringLiteral(" - ") + groupedCount(dirs, locale) + QStringLiteral(" dirs - ") +
           groupedCount(files, locale) + QStringLiteral(" files");
}

QString volumeStatisticsText(Database& db, const QString& tableName) {
    if (tableName.isEmpty())
        return {};
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (!row)
        return {};
    return volumeStatisticsLine(row->size, row->used, row->dirs, row->files);
}

}  // namespace kadrix
