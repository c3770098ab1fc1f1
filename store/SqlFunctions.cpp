#include "store/SqlFunctions.h"

#include "store/DbError.h"
#include "store/Pattern.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <sqlite3.h>

#include <memory>

namespace kadrix {

namespace {

// kadrix_match(pattern, value): the compiled pattern is cached on the
// statement, so a search compiles each pattern once, not once per row.
void matchFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* compiled = static_cast<Pattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const int n = sqlite3_value_bytes(argv[0]);
        auto owned = std::make_unique<Pattern>(Pattern::compile(QString::fromUtf8(p, n)));
        compiled = owned.get();
        sqlite3_set_auxdata(ctx, 0, owned.release(),
                            [](void* ptr) { delete static_cast<Pattern*>(ptr); });
        // set_auxdata may free at once (out of memory); read it back.
        compiled = static_cast<Pattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int n = sqlite3_value_bytes(argv[1]);
    sqlite3_result_int(ctx, compiled->matches(QByteArrayView(v, n)) ? 1 : 0);
}

// kadrix_regex(expression, case_sensitive, value): compiled once per
// statement, as the pattern is.
void regexFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* compiled = static_cast<QRegularExpression*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const int n = sqlite3_value_bytes(argv[0]);
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (sqlite3_value_int(argv[1]) == 0)
            options |= QRegularExpression::CaseInsensitiveOption;
        auto owned = std::make_unique<QRegularExpression>(QString::fromUtf8(p, n), options);
        if (!owned->isValid()) {
            const QByteArray message = owned->errorString().toUtf8();
            sqlite3_result_error(ctx, message.constData(), int(message.size()));
            return;
        }
        owned->optimize();
        sqlite3_set_auxdata(ctx, 0, owned.release(),
                            [](void* ptr) { delete static_cast<QRegularExpression*>(ptr); });
        compiled = static_cast<QRegularExpression*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    const int n = sqlite3_value_bytes(argv[2]);
    sqlite3_result_int(ctx, compiled->match(QString::fromUtf8(v, n)).hasMatch() ? 1 : 0);
}

}  // namespace

void registerFunctions(sqlite3* db) {
    int rc = sqlite3_create_function_v2(db, kMatchFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        nullptr, &matchFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db, kRegexFunction, 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        nullptr, &regexFunction, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        throw DbError(std::string("cannot register SQL functions: ") + sqlite3_errmsg(db), rc);
    }
}

}  // namespace kadrix
