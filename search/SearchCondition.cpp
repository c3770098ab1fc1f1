/*
 * Turns search input into the list of row terms that a search applies, joined by "and".
 * BuildSearchCondition starts the condition from the checked criteria, and the with... functions
 * each take a condition, append terms for the values that are set and return it, so they can be
 * chained in any order. parseSearchDate and parseByteSize turn typed text into the seconds and
 * bytes that such criteria hold, and give nothing for text they cannot read.
 */
#include "search/SearchCondition.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace kadrix {

namespace {

// Nothing in the text is escaped here, so a "*" typed by the user reaches the matcher as it is.
QString wildcardAround(const QString& text) {
    return QLatin1Char('*') + text + QLatin1Char('*');
}

RowTerm patternTerm(RowTerm::Kind kind, const QString& pattern) {
    RowTerm term;
    term.kind = kind;
    term.text = pattern;
    return term;
}

}  // namespace

SearchCondition BuildSearchCondition(const SearchCriteria& c, const QLocale& locale) {
    SearchCondition condition;
    std::vector<RowTerm>& terms = condition.rows.terms;
    if (c.fileNameChecked) {
        condition.fileNamePattern = wildcardAround(c.fileName);
        terms.push_back(patternTerm(RowTerm::Kind::FileNameMatches, *condition.fileNamePattern));
    }
    if (c.extensionChecked) {
        // One leading dot is dropped first, so ".txt" and "txt" both give "*txt*".
        condition.extensionPattern = wildcardAround(extensionPatternText(c.extension));
        terms.push_back(patternTerm(RowTerm::Kind::ExtensionMatches, *condition.extensionPattern));
    }
    if (c.descriptionChecked)
        terms.push_back(
            patternTerm(RowTerm::Kind::DescriptionMatches, wildcardAround(c.description)));
    if (c.fileSizeChecked) {
        if (const auto megabytes = parseSizeText(c.fileSize, locale)) {
            RowTerm size;
            size.kind = c.sizeDirection == SizeDirection::AtMost ? RowTerm::Kind::SizeAtMost
                                                                 : RowTerm::Kind::SizeAtLeast;
            // With 1.5 typed, the number is 1.5 * 1,024,000 = 1,536,000 bytes.
            size.number = *megabytes * kSearchMegabyte;
            terms.push_back(size);
        }
    }
    return condition;
}

std::optional<std::int64_t> parseSearchDate(const QString& text) {
    // The patterns fix the exact form and Qt then checks the calendar: 2023-02-30 fits the form
    // but is no valid date.
    static const QRegularExpression dateOnly(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    static const QRegularExpression dateTime(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,9})?)?"
                       "(Z|[+-][0-9]{2}:[0-9]{2})?")));
    if (dateOnly.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // Midnight in UTC, whatever the local zone: 1970-01-02 gives 86400.
        return QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    }
    const QRegularExpressionMatch m = dateTime.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Without a zone the time is UTC, as the times are shown.
    const QString zoned = m.capturedLength(3) == 0 ? text + QLatin1Char('Z') : text;
    // An offset is taken into account: 2024-03-01T12:00+02:00 is 10:00 UTC.
    const QDateTime time = QDateTime::fromString(zoned, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

std::optional<std::int64_t> parseByteSize(const QString& text) {
    // Group 1 is the number and group 2 the unit letter, which stays empty for plain bytes or a
    // lone "b".
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral(
                                             "([0-9]+(?:\\.[0-9]+)?)(?:([kmgt])(?:i?b)?|b)?")),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    double bytes = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    // Multiplies by 1024 once for each unit up to the one given: "2g" passes k, m and g and gives
    // 2 * 1024^3 = 2147483648.
    for (const QChar u : {u'k', u'm', u'g', u't'}) {
        if (unit.isEmpty())
            break;
        bytes *= 1024.0;
        if (unit == u)
            break;
    }
    // 2^63 is the first size a signed 64-bit count cannot hold.
    if (!(bytes < 9223372036854775808.0))
        return std::nullopt;
    // Rounded up, so "0.5" is 1 byte. The range check must come first, because converting a double
    // that does not fit is undefined.
    return std::int64_t(std::ceil(bytes));
}

// Tests whether a value is set, not what it is, so a limit of 0 still adds its term. A size term
// already in base stays, and both must then hold.
SearchCondition withSizeCriteria(SearchCondition base, const SizeCriteria& criteria) {
    if (criteria.atLeast) {
        RowTerm term;
        term.kind = RowTerm::Kind::SizeAtLeast;
        term.number = double(*criteria.atLeast);
        base.rows.terms.push_back(term);
    }
    if (criteria.atMost) {
        RowTerm term;
        term.kind = RowTerm::Kind::SizeAtMost;
        // The term holds a double, which is exact for byte counts up to 2^53.
        term.number = double(*criteria.atMost);
        base.rows.terms.push_back(term);
    }
    return base;
}

// The lower bound is included and the upper one is not, so ranges that share a bound do not
// overlap.
SearchCondition withDateCriteria(SearchCondition base, const DateCriteria& criteria) {
    if (criteria.newer) {
        RowTerm term;
        term.kind = RowTerm::Kind::ModifiedFrom;
        term.seconds = *criteria.newer;
        base.rows.terms.push_back(term);
    }
    if (criteria.older) {
        RowTerm term;
        term.kind = RowTerm::Kind::ModifiedBefore;
        term.seconds = *criteria.older;
        base.rows.terms.push_back(term);
    }
    return base;
}

SearchCondition withDetailsCriteria(SearchCondition base, const DetailsCriteria& criteria) {
    if (criteria.text) {
        RowTerm term;
        term.kind = RowTerm::Kind::DetailsContain;
        // As the stored search text: folded, blanks as the fields keep them.
        term.text = criteria.text->simplified().toCaseFolded();
        base.rows.terms.push_back(term);
    }
    if (criteria.takenFrom) {
        RowTerm term;
        term.kind = RowTerm::Kind::TakenFrom;
        term.seconds = *criteria.takenFrom;
        base.rows.terms.push_back(term);
    }
    if (criteria.takenBefore) {
        RowTerm term;
        term.kind = RowTerm::Kind::TakenBefore;
        term.seconds = *criteria.takenBefore;
        base.rows.terms.push_back(term);
    }
    return base;
}

}  // namespace kadrix
