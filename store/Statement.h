#pragma once

#include "store/DbError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kadrix {

// A value bound to a statement parameter. QByteArray binds as TEXT with its
// bytes kept as they are (file names need not be UTF-8); QString as UTF-8.
using Param = std::variant<std::nullptr_t, std::int64_t, double, QString, QByteArray>;

// A prepared statement used as a forward row set: after query() or step() it
// sits on a row until atEnd(). Fields are found by name without regard to
// case (the names are read once per statement); a missing column, a read
// without a current row, or a step after the end without a reset throws.
class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, const Param& value);  // index from 1
    Statement& bindAll(std::initializer_list<Param> values);
    // The bulk-insert binds: no Param, no copy. bindText keeps the bytes as
    // they are and does not copy them: they must stay unchanged until the
    // statement has been stepped and reset.
    Statement& bindNull(int index);
    Statement& bindInt64(int index, std::int64_t value);
    Statement& bindText(int index, std::string_view bytes);
    // The same bytes as a BLOB (a digest), copied.
    Statement& bindBlob(int index, std::string_view bytes);
    // Runs one step: true when a row is current, false at the end.
    bool step();
    // Resets for another run with the same bindings.
    void reset() noexcept;
    // For INSERT/UPDATE/DELETE: bind, step to the end, reset. The pattern for
    // bulk inserts: one prepared statement, executed once per row.
    void run(std::initializer_list<Param> values);
    void run();

    [[nodiscard]] bool atEnd() const noexcept { return !m_hasRow; }
    bool next() { return step(); }  // the row-set walk

    [[nodiscard]] int columnCount() const noexcept;
    [[nodiscard]] int columnIndex(const QString& name) const;  // -1 when absent
    // columnIndex that throws for a missing column: resolve once, read by index.
    [[nodiscard]] int requireColumn(const QString& name) const;
    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] bool isNull(const QString& name) const { return isNull(requireColumn(name)); }
    [[nodiscard]] std::int64_t toInt64(int column) const;
    [[nodiscard]] std::int64_t toInt64(const QString& name) const {
        return toInt64(requireColumn(name));
    }
    [[nodiscard]] double toDouble(int column) const;
    [[nodiscard]] double toDouble(const QString& name) const {
        return toDouble(requireColumn(name));
    }
    [[nodiscard]] QString toString(int column) const;  // null gives an empty text
    [[nodiscard]] QString toString(const QString& name) const {
        return toString(requireColumn(name));
    }
    [[nodiscard]] QByteArray toBytes(int column) const;  // text bytes as stored
    [[nodiscard]] QByteArray toBytes(const QString& name) const {
        return toBytes(requireColumn(name));
    }
    // The bytes of a text or blob without a copy, valid until the statement
    // steps, resets or ends: for passes over millions of rows.
    [[nodiscard]] std::string_view viewBytes(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    void requireRow() const;
    [[noreturn]] void fail(const char* context) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_hasRow = false;
    bool m_done = false;                         // stepped to its end; only a reset runs it again
    mutable std::vector<QString> m_columnNames;  // read on the first lookup
};

}  // namespace kadrix
