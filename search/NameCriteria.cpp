/*
 * Checks a whole-name pattern or regular expression for problems, and adds name criteria to a
 * search condition as further row terms. withNameCriteria runs neither check itself, so a caller
 * that wants bad input reported must call them first.
 */
#include "search/NameCriteria.h"

#include <QRegularExpression>

namespace kadrix {

QString regexProblem(const QString& expression) {
    const QRegularExpression re(expression);
    return re.isValid() ? QString() : re.errorString();
}

QString globProblem(const QString& pattern) {
    // Code points rather than UTF-16 units, so a character outside the BMP counts once in the
    // reported position and as one range bound.
    const QList<uint> chars = pattern.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] != u'[')
            continue;
        qsizetype end = chars.indexOf(uint(u']'), i + 1);
        if (end < 0)
            return QStringLiteral("the [ at character %1 has no ] to close it").arg(i + 1);
        qsizetype k = i + 1;
        if (k < end && chars[k] == u'!')
            ++k;
        while (k < end) {
            // The bound keeps a "-" just before the "]" a plain member: in "[a-]" end is 3, so at
            // k = 1 the test 3 < 3 fails.
            if (k + 2 < end && chars[k + 1] == u'-') {
                if (chars[k] > chars[k + 2]) {
                    return QStringLiteral("the range %1 is written high to low")
                        .arg(QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[k]), 3));
                }
                k += 3;
            } else {
                ++k;
            }
        }
        // Resuming past the "]" makes a "[" inside the list a member, not a new list.
        i = end;
    }
    return {};
}

SearchCondition withNameCriteria(SearchCondition base, const NameCriteria& criteria) {
    std::vector<RowTerm>& terms = base.rows.terms;
    if (criteria.kind == NameCriteria::Kind::FoldersOnly) {
        // Runs before the new terms are added, so only terms that came with base change kind.
        for (RowTerm& term : terms) {
            if (term.kind == RowTerm::Kind::FileNameMatches)
                term.kind = RowTerm::Kind::WholeNameMatches;
        }
        // The name index holds the names of files alone.
        base.fileNamePattern.reset();
    }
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
