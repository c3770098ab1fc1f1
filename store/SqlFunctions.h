#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>

struct sqlite3;

namespace kadrix {

// The SQL functions the store writes into its queries and offers on every
// connection, each a test of one value (its last argument) against
// arguments that stay the same through a statement. The store names them;
// the room that owns the logic installs what they compute, once per process,
// before its first query that uses them.
enum class SqlPredicate {
    WildcardMatch,  // kadrix_match(pattern, value)
    RegexMatch,     // kadrix_regex(expression, case_sensitive, value)
};

// The arguments before the value, as the query gave them.
class SqlArguments {
public:
    virtual ~SqlArguments() = default;
    [[nodiscard]] virtual QString text(int i) const = 0;
    [[nodiscard]] virtual std::int64_t integer(int i) const = 0;
};

// A predicate's arguments compiled once for a statement.
class CompiledPredicate {
public:
    virtual ~CompiledPredicate() = default;
    // The value as its UTF-8 bytes.
    [[nodiscard]] virtual bool test(QByteArrayView utf8) const = 0;
};

// Compiles the arguments; nothing, with error set, makes the call an SQL
// error that names it.
using CompilePredicate = std::unique_ptr<CompiledPredicate> (*)(const SqlArguments& arguments,
                                                                QString& error);

// Installs what a predicate computes for every connection, open or opened
// later. Until one is installed a query that calls it fails.
void installSqlPredicate(SqlPredicate predicate, CompilePredicate compile);

// The predicates' names in SQL text.
[[nodiscard]] const char* sqlName(SqlPredicate predicate) noexcept;

namespace detail {
// Registers every predicate on a new connection; throws DbError.
void registerSqlPredicates(sqlite3* db);
}  // namespace detail

}  // namespace kadrix
