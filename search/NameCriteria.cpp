#include "search/NameCriteria.h"

#include <QRegularExpression>

namespace kadrix {

QString regexProblem(const QString& expression) {
    const QRegularExpression re(expression);
    return re.isValid() ? QString() : re.errorString();
}

SearchCondition withNameCriteria(SearchCondition base, const NameCriteria& criteria) {
    std::vector<RowTerm>& terms = base.rows.terms;
    if (criteria.glob) {
        RowTerm term;
        term.kind = RowTerm::Kind::WholeNameMatches;
        term.text = *criteria.glob;
        terms.push_back(term);
    }
    if (criteria.regex) {
        RowTerm term;
        term.kind = RowTerm::Kind::WholeNameRegex;
        term.text = *criteria.regex;
        term.caseSensitive = criteria.caseSensitive;
        terms.push_back(term);
    }
    if (criteria.kind == NameCriteria::Kind::FilesOnly)
        terms.push_back(RowTerm{RowTerm::Kind::FilesOnly});
    if (criteria.kind == NameCriteria::Kind::FoldersOnly)
        terms.push_back(RowTerm{RowTerm::Kind::FoldersOnly});
    return base;
}

}  // namespace kadrix
