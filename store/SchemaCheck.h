#pragma once

// A catalog file may come from anyone: before it is used, its schema is
// checked to hold only what this program makes, so that nothing a stranger
// put into it (a trigger, a view in place of a volume table, a virtual
// table) ever runs on our reads and writes.
#include "store/Database.h"

#include <QString>

#include <vector>

struct sqlite3;

namespace kadrix {

// The largest text or blob a catalog connection reads or writes. What the
// program writes stays far below it: a description is at most what the
// window's input box (32,767 characters) or one command-line argument
// (128 kB) holds, a PATH a few kilobytes, and the largest value, a name
// index blob, the names of 65,536 files (some 17 MB). A value past it is
// refused ("string or blob too big") instead of being read into memory.
inline constexpr int kMaxValueBytes = 64 * 1024 * 1024;
// The longest statement: ours are short, with a table name or two in them.
inline constexpr int kMaxStatementBytes = 1024 * 1024;

namespace detail {

// Sets up a connection before anything of its file is read: defensive mode
// (no writing of the schema, no shadow tables), functions and virtual tables
// of the schema untrusted, and the length limits above.
void guardConnection(sqlite3* db) noexcept;

// Checks the schema of a catalog just opened (its Index exists): throws the
// plain refusal when it holds anything this program does not make, and
// returns the warning for a catalog of a newer format (empty when none).
[[nodiscard]] QString vetCatalogSchema(Database& db);

}  // namespace detail

// One object of the schema this program does not make.
struct SchemaFinding {
    QString kind;  // "trigger", "view", "virtual table", "index", "table", "object"
    QString name;
    QString text;  // the finding in plain words: "a trigger "x" that this program does not make"
};

struct SchemaReport {
    std::vector<SchemaFinding> strangers;
    // Plain tables of other names than ours: a volume table whose Index row
    // is gone, or a stranger's table (harmless: nothing of it runs).
    std::vector<QString> tablesWithoutIndexRow;
    // Index rows whose table is missing (or is not a plain table).
    std::vector<QString> indexRowsWithoutTable;
    double newestVersion = 0;   // the highest Index.version
    bool newerVersion = false;  // newestVersion is past kVersionNumber

    [[nodiscard]] bool accepted() const noexcept { return strangers.empty(); }
};

// Reads the schema (and the table names and versions of Index) and compares
// it with what this program makes. Reads nothing else; runs nothing of the
// schema. Throws DbError when the schema cannot be read.
[[nodiscard]] SchemaReport checkCatalogSchema(Database& db);

// The plain tables of the schema that are none of ours (Index, Description
// Temp, the auxiliary and the engine's tables): the volume tables, listed in
// Index or not. Reads the schema alone.
[[nodiscard]] std::vector<QString> volumeTableCandidates(Database& db);

// Whether name is a plain table of the file's schema, by its own text (a
// view or a virtual table is not): reading it runs nothing.
[[nodiscard]] bool isPlainTable(Database& db, const QString& name);

// "The catalog "PATH" holds a trigger "x" that this program does not make;
// it was not opened." (with the number of further objects, when there are).
[[nodiscard]] QString schemaRefusal(const QString& path, const SchemaReport& report);

// The warning for a catalog written by a newer version.
[[nodiscard]] QString newerVersionWarning(const QString& path, double version);

// The warning Database::open gives for the catalog at path (a newer format:
// opened read-only); empty when none, or when it does not open at all (the
// command's own open says why).
[[nodiscard]] QString catalogOpenWarning(const QString& path) noexcept;

}  // namespace kadrix
