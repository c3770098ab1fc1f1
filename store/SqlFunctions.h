#pragma once

struct sqlite3;

namespace kadrix {

// Registers the functions a search condition calls (kadrix_match, kadrix_regex)
// on a connection; throws DbError when the engine refuses them.
void registerFunctions(sqlite3* db);

}  // namespace kadrix
