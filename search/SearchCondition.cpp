#include "search/SearchCondition.h"

#include "store/Pattern.h"

#include <QStringList>

namespace kadrix {

namespace {

QString matchTerm(const char* column) {
    return QStringLiteral("%1(?, %2)").arg(QLatin1String(kMatchFunction), QLatin1String(column));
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
        condition.params.emplace_back(wildcardAround(c.extension));
        condition.extensionPattern = wildcardAround(c.extension);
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

}  // namespace kadrix
