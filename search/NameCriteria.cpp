#include "search/NameCriteria.h"

#include "store/SqlFunctions.h"

#include <QRegularExpression>

namespace kadrix {

namespace {

// The name as on the medium: files keep their extension apart (a name
// without a dot has none; "a." has an empty one), folders have none.
const QString kWholeName =
    QStringLiteral("(CASE WHEN EXTENSION IS NULL THEN NAME ELSE NAME || '.' || EXTENSION END)");

}  // namespace

QString regexProblem(const QString& expression) {
    const QRegularExpression re(expression);
    return re.isValid() ? QString() : re.errorString();
}

SearchCondition withNameCriteria(SearchCondition base, const NameCriteria& criteria) {
    QStringList terms;
    if (!base.isEmpty())
        terms << base.sql;
    if (criteria.glob) {
        terms << QStringLiteral("%1(?, %2)")
                     .arg(QLatin1String(sqlName(SqlPredicate::WildcardMatch)), kWholeName);
        base.params.emplace_back(*criteria.glob);
    }
    if (criteria.regex) {
        terms << QStringLiteral("%1(?, ?, %2)")
                     .arg(QLatin1String(sqlName(SqlPredicate::RegexMatch)), kWholeName);
        base.params.emplace_back(*criteria.regex);
        base.params.emplace_back(std::int64_t(criteria.caseSensitive ? 1 : 0));
    }
    if (criteria.kind == NameCriteria::Kind::FilesOnly)
        terms << QStringLiteral("ISDIR = 0");
    if (criteria.kind == NameCriteria::Kind::FoldersOnly)
        terms << QStringLiteral("ISDIR <> 0");
    if (!terms.isEmpty())
        base.sql = QStringLiteral("(") + terms.join(QStringLiteral(" AND ")) + QStringLiteral(")");
    return base;
}

}  // namespace kadrix
