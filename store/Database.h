#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kadrix {

// The one error type of the store: carries SQLite's extended result code.
class DbError : public std::runtime_error {
public:
    // `what` is the developer's text (the statement and the engine's words);
    // `plain`, when given, the user's: the file and the reason in plain words.
    DbError(const std::string& what, int code, QString plain = {})
        : std::runtime_error(what), m_code(code), m_plain(std::move(plain)) {}
    [[nodiscard]] int code() const noexcept { return m_code; }
    // The text for a message or the command line: never the statement's text.
    [[nodiscard]] QString message() const {
        return m_plain.isEmpty() ? QString::fromUtf8(what()) : m_plain;
    }

private:
    int m_code;
    QString m_plain;
};

// A value bound to a statement parameter. QByteArray binds as TEXT with its
// bytes kept as they are (file names need not be UTF-8); QString as UTF-8.
using Param = std::variant<std::nullptr_t, std::int64_t, double, QString, QByteArray>;

// Quotes a name as an SQL identifier: double quotes, an inner quote doubled.
[[nodiscard]] QString quoteIdentifier(const QString& name);

class Statement;

// One read-write connection to a catalog database file. Owns its handle.
class Database {
public:
    // Opens an existing catalog database. A missing file, or one that is not a
    // catalog, is a DbError, and such a file is left exactly as it was;
    // nothing is ever created here. A catalog whose file or folder cannot be
    // written is opened read-only: reads work, writes fail saying so.
    [[nodiscard]] static Database open(const QString& path);
    // As open, but read-only whatever the file's rights: the file is not
    // written (only a log that a killed run left is recovered, as open
    // would). For commands that only look.
    [[nodiscard]] static Database openForReading(const QString& path);
    struct OpenOptions {
        // A bulk load: writes go through the rollback journal instead of the
        // write-ahead log, so its new pages are written once, into the file;
        // the catalog's own mode is put back at close. When another handle
        // keeps the catalog in write-ahead mode, it stays so.
        bool rollbackJournal = false;
        // Only one thread ever uses the handle: no per-call mutex.
        bool singleThread = false;
        // Read-only whatever the file's rights (openForReading).
        bool lookOnly = false;
    };
    [[nodiscard]] static Database open(const QString& path, const OpenOptions& options);
    // Creates (or opens) a database file and puts it into the mode a catalog
    // rests in: for new catalogs, templates, compacted copies and tests.
    [[nodiscard]] static Database create(const QString& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    void close() noexcept;
    [[nodiscard]] bool isOpen() const noexcept { return m_db != nullptr; }
    [[nodiscard]] const QString& path() const noexcept { return m_path; }
    [[nodiscard]] bool isReadOnly() const noexcept { return m_readOnly; }

    // Runs a statement (or several, separated by ";") that returns no rows.
    void execute(const QString& sql);
    void execute(const QString& sql, std::initializer_list<Param> params);
    // The noexcept twin for cleanup paths: returns false instead of throwing.
    bool tryExecute(const QString& sql, std::initializer_list<Param> params = {}) noexcept;

    [[nodiscard]] Statement prepare(const QString& sql);
    // Prepares, binds and returns the statement positioned on its first row.
    [[nodiscard]] Statement query(const QString& sql, std::initializer_list<Param> params = {});

    [[nodiscard]] bool tableExists(const QString& name);
    [[nodiscard]] std::int64_t changes() const noexcept;
    [[nodiscard]] std::int64_t lastInsertRowId() const noexcept;
    // Makes a statement running on this connection (from any thread) stop
    // with SQLITE_INTERRUPT as soon as it can; a no-op when none runs.
    void interrupt() const noexcept;
    // How long a statement waits for another connection's lock before failing.
    void setBusyTimeout(int milliseconds) noexcept;

private:
    Database(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}
    // shownPath: the file as messages and path() name it, when path is the
    // engine's URI of it.
    static Database openWith(const QString& path, int flags, bool singleThread = false,
                             const QString& shownPath = {});
    static Database openReadOnly(const QString& path);
    void startWriting(bool rollbackJournal = false);
    [[nodiscard]] QString journalMode();
    [[noreturn]] void fail(const QString& context) const;

    sqlite3* m_db = nullptr;
    QString m_path;
    bool m_readOnly = false;
    bool m_backToWal = false;  // a bulk load switched a write-ahead catalog to the journal
};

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
    // Runs one step: true when a row is current, false at the end.
    bool step();
    // Resets for another run with the same bindings (clearBindings() drops them).
    void reset() noexcept;
    void clearBindings() noexcept;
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

// Begins a transaction on construction; rolls back on destruction unless
// commit() ran. Changes that belong together go through one of these.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

// A deferred transaction around a run of reads: one snapshot and one lock for
// all of them instead of one per statement (a look-up per row otherwise pays
// for the locking each time). Inside a transaction already, it does nothing.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    // Neither copied nor moved: it ends once.
    ReadTransaction(ReadTransaction&&) = delete;

private:
    Database* m_db = nullptr;  // null when a transaction was open already
};

// Milliseconds that a connection waits for another one holding a lock.
inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace kadrix
