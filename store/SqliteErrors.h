#pragma once

#include <QString>

struct sqlite3;

namespace kadrix {

// How the connection and its statements turn the engine's failures into
// DbError: the store's own, not for other rooms.

// Throws the plain "read-only" DbError when code says the write was refused
// because the catalog (or its folder) cannot be written; returns otherwise.
void throwIfReadOnly(sqlite3* db, int code);

// The file (path, or the connection's own when empty) and the engine's
// result code in the user's words; empty for our own misuse.
[[nodiscard]] QString plainError(sqlite3* db, const QString& path, int code);

}  // namespace kadrix
