#include "search/SearchCondition.h"

#include "store/SqlFunctions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

namespace kadrix {

namespace {

QString matchTerm(const char* column) {
    return QStringLiteral("%1(?, %2)")
        .arg(QLatin1String(sqlName(SqlPredicate::WildcardMatch)), QLatin1String(column));
}

QString wildcardAround(const QString& text) {
    return QLatin1Char('*') + text + QLatin1Char('*');
}

}  // namespace

SearchCondition BuildSearchCondition(const SearchCriteria& c, const QLocale& locale) {
    SearchCondition condition;
    QStringList terms;
    if (c.fileNameChecked) {
        // ISDIR first: the cheap test spares the matcher every folder row.
        terms << QStringLiteral("(ISDIR = 0 AND %1)").arg(matchTerm("NAME"));
        condition.params.emplace_back(wildcardAround(c.fileName));
        condition.fileNamePattern = wildcardAround(c.fileName);
    }
    if (c.extensionChecked) {
        terms << matchTerm("EXTENSION");
        const QString extension = extensionPatternText(c.extension);
        condition.params.emplace_back(wildcardAround(extension));
        condition.extensionPattern = wildcardAround(extension);
    }
    if (c.descriptionChecked) {
        terms << matchTerm("DESCRIPTION");
        condition.params.emplace_back(wildcardAround(c.description));
    }
    if (c.fileSizeChecked) {
        if (const auto megabytes = parseSizeText(c.fileSize, locale)) {
            terms << (c.sizeDirection == SizeDirection::AtMost
                          ? QStringLiteral("FILESIZE BETWEEN 0 AND ?")
                          : QStringLiteral("FILESIZE >= ?"));
            condition.params.emplace_back(*megabytes * kSearchMegabyte);
        }
    }
    if (!terms.isEmpty()) {
        condition.sql = QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    return condition;
}

std::optional<std::int64_t> parseSearchDate(const QString& text) {
    static const QRegularExpression dateOnly(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    static const QRegularExpression dateTime(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,9})?)?"
                       "(Z|[+-][0-9]{2}:[0-9]{2})?")));
    if (dateOnly.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    }
    const QRegularExpressionMatch m = dateTime.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Without a zone the time is UTC, as the times are shown.
    const QString zoned = m.capturedLength(3) == 0 ? text + QLatin1Char('Z') : text;
    const QDateTime time = QDateTime::fromString(zoned, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

SearchCondition withDateCriteria(SearchCondition base, const DateCriteria& criteria) {
    if (!criteria.any())
        return base;
    QStringList terms;
    if (!base.isEmpty())
        terms << base.sql;
    if (criteria.newer) {
        terms << QStringLiteral("MTIME >= ?");
        base.params.emplace_back(*criteria.newer);
    }
    if (criteria.older) {
        terms << QStringLiteral("MTIME < ?");
        base.params.emplace_back(*criteria.older);
    }
    base.sql = QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    base.readsDates = true;
    return base;
}

}  // namespace kadrix
