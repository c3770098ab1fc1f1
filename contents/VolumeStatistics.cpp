#include "contents/VolumeStatistics.h"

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
    Statement st = db.query(
        QStringLiteral("SELECT size, used, dirs, files FROM \"Index\" WHERE tablename = ?"),
        {tableName});
    if (st.atEnd())
        return {};
    return volumeStatisticsLine(st.toDouble(0), st.toDouble(1), st.toInt64(2), st.toInt64(3));
}

}  // namespace kadrix
