/*
 * Makes a fixed table of predicates callable from SQL while the logic behind them is installed
 * separately. Registration hands SQLite the address of a table slot, and a call loads the compile
 * pointer through it, so an installation also reaches connections registered earlier. The first
 * row that needs it compiles the leading arguments; later rows reuse the cached result and only
 * test their value. The table is shared by the whole process: names and arities stay as written,
 * and the pointers are atomic.
 */
#include "store/SqlFunctions.h"

#include "store/Database.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <string>

namespace kadrix {

namespace {

struct PredicateSlot {
    const char* name;
    int arity;  // the value included
    std::atomic<CompilePredicate> compile{nullptr};
};

// The order must follow the SqlPredicate enumerators, whose values index this array: WildcardMatch
// is 0 and finds kadrix_match.
std::array<PredicateSlot, 2> g_predicates{{
    {"kadrix_match", 2},
    {"kadrix_regex", 3},
}};

PredicateSlot& slotOf(SqlPredicate predicate) {
    return g_predicates[std::size_t(predicate)];
}

// Borrows SQLite's argument array, which lives only for the call, so a compiled predicate must
// copy what it keeps.
class ValueArguments : public SqlArguments {
public:
    explicit ValueArguments(sqlite3_value** argv) : m_argv(argv) {}
    QString text(int i) const override {
        // The text call comes first because it may convert the value to UTF-8; the byte count then
        // measures that form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(m_argv[i]));
        return QString::fromUtf8(p, sqlite3_value_bytes(m_argv[i]));
    }
    std::int64_t integer(int i) const override { return sqlite3_value_int64(m_argv[i]); }

private:
    sqlite3_value** m_argv;
};

// One call: null for a null first argument or value; the compiled arguments
// are cached on the statement, so a search compiles them once, not per row.
void callPredicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto& slot = *static_cast<const PredicateSlot*>(sqlite3_user_data(ctx));
    if (argc != slot.arity || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[argc - 1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The cache hangs on argument 0 alone, so it relies on the other leading arguments staying the
    // same through the statement too.
    auto* compiled = static_cast<CompiledPredicate*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const CompilePredicate compile = slot.compile.load(std::memory_order_acquire);
        if (!compile) {
            const std::string message = std::string(slot.name) + " is not available";
            sqlite3_result_error(ctx, message.c_str(), int(message.size()));
            return;
        }
        QString error;
        std::unique_ptr<CompiledPredicate> owned = compile(ValueArguments(argv), error);
        if (!owned) {
            const QByteArray message = error.toUtf8();
            sqlite3_result_error(ctx, message.constData(), int(message.size()));
            return;
        }
        // SQLite owns the object from here and deletes it through the callback when it drops the
        // cache entry.
        sqlite3_set_auxdata(ctx, 0, owned.release(),
                            [](void* ptr) { delete static_cast<CompiledPredicate*>(ptr); });
        // set_auxdata may free at once (out of memory); read it back.
        compiled = static_cast<CompiledPredicate*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[argc - 1]));
    const int n = sqlite3_value_bytes(argv[argc - 1]);
    sqlite3_result_int(ctx, compiled->test(QByteArrayView(v, n)) ? 1 : 0);
}

}  // namespace

void installSqlPredicate(SqlPredicate predicate, CompilePredicate compile) {
    slotOf(predicate).compile.store(compile, std::memory_order_release);
}

const char* sqlName(SqlPredicate predicate) noexcept {
    return slotOf(predicate).name;
}

namespace detail {

void registerSqlPredicates(sqlite3* db) {
    for (PredicateSlot& slot : g_predicates) {
        // A slot is registered even while its compile pointer is null: the query still prepares,
        // and the error comes from the call itself.
        const int rc = sqlite3_create_function_v2(db, slot.name, slot.arity,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC, &slot,
                                                  &callPredicate, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            throw DbError(std::string("cannot register SQL functions: ") + sqlite3_errmsg(db), rc);
        }
    }
}

}  // namespace detail

}  // namespace kadrix
