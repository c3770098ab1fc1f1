/*
 * Supplies the two predicates behind the SQL functions kadrix_match and kadrix_regex. For each, a
 * factory compiles the leading arguments into an object whose test() then takes only the value, so
 * the pattern is not parsed again for each value that object tests.
 */
#include "search/SearchFunctions.h"

#include "search/Pattern.h"
#include "store/SqlFunctions.h"

#include <QRegularExpression>

namespace kadrix {

namespace {

class CompiledPattern : public CompiledPredicate {
public:
    explicit CompiledPattern(const QString& pattern) : m_pattern(Pattern::compile(pattern)) {}
    // The bytes go to the pattern as they are, without the QString conversion the regular
    // expression needs.
    bool test(QByteArrayView utf8) const override { return m_pattern.matches(utf8); }

private:
    Pattern m_pattern;
};

// kadrix_match(pattern, value).
std::unique_ptr<CompiledPredicate> compilePattern(const SqlArguments& arguments, QString&) {
    return std::make_unique<CompiledPattern>(arguments.text(0));
}

class CompiledRegex : public CompiledPredicate {
public:
    explicit CompiledRegex(QRegularExpression expression) : m_expression(std::move(expression)) {}
    bool test(QByteArrayView utf8) const override {
        return m_expression.match(QString::fromUtf8(utf8)).hasMatch();
    }

private:
    QRegularExpression m_expression;
};

// kadrix_regex(expression, case_sensitive, value): found anywhere in the
// value; an invalid expression is an error with the engine's message.
std::unique_ptr<CompiledPredicate> compileRegex(const SqlArguments& arguments, QString& error) {
    // With this option \w and \d also match letters and digits outside ASCII.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    // Only 0 ignores case: "abc" then finds "xABCx", while any other number needs the exact case.
    if (arguments.integer(1) == 0)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(arguments.text(0), options);
    // Null goes back only together with a filled error text.
    if (!expression.isValid()) {
        error = expression.errorString();
        return nullptr;
    }
    expression.optimize();
    return std::make_unique<CompiledRegex>(std::move(expression));
}

}  // namespace

void installSearchFunctions() {
    installSqlPredicate(SqlPredicate::WildcardMatch, &compilePattern);
    installSqlPredicate(SqlPredicate::RegexMatch, &compileRegex);
}

}  // namespace kadrix
