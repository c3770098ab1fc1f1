#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <utility>

namespace kadrix {

// The outcome of a command that changes the catalog or its file: ok when it
// was done whole (nothing of it is left when not), error a text naming the
// problem (for a message or the command line) when not ok, rows the rows it
// touched where it counts them.
struct [[nodiscard]] Outcome {
    bool ok = false;
    QString error;
    std::int64_t rows = 0;

    [[nodiscard]] explicit operator bool() const noexcept { return ok; }
    [[nodiscard]] static Outcome success(std::int64_t rows = 0) { return {true, {}, rows}; }
    [[nodiscard]] static Outcome failure(QString error) { return {false, std::move(error), 0}; }
};

// Runs body in one transaction on db: committed when the outcome it returns
// is ok, rolled back when not. A DbError (of the body or of the commit)
// becomes a failed outcome carrying its message. The body returns Outcome or
// a type derived from it. On a catalog opened read-only the body never runs.
template <class Body>
[[nodiscard]] auto inTransaction(Database& db, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if (db.isReadOnly()) {
        // Said before anything runs: some removals ignore their errors and
        // would leave only a puzzling "could not be removed".
        Result result;
        result.ok = false;
        // A newer format says why it is only read.
        result.error = db.warning().isEmpty()
                           ? QStringLiteral("the catalog \"%1\" is read-only").arg(db.path())
                           : db.warning().chopped(1) + QStringLiteral(": nothing was changed.");
        return result;
    }
    try {
        Transaction tx(db);
        Result result = body();
        if (result.ok)
            tx.commit();
        return result;
    } catch (const DbError& e) {
        Result result;
        result.ok = false;
        result.error = e.message();
        return result;
    }
}

}  // namespace kadrix
