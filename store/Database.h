#pragma once

// A connection to a catalog database with what it hands out: its statements,
// its transactions and its one error type.
#include "store/DbError.h"
#include "store/ReadTransaction.h"
#include "store/Statement.h"
#include "store/Transaction.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

struct sqlite3;

namespace kadrix {

// Quotes a name as an SQL identifier: double quotes, an inner quote doubled.
[[nodiscard]] QString quoteIdentifier(const QString& name);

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
        // Read-only, and the schema is not checked: for the check and the
        // salvage of a catalog, which read its schema and plain tables alone.
        bool inspect = false;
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
    // What the open has to say about the catalog: a newer format, opened
    // read-only (open refuses, with DbError, a schema it does not make).
    [[nodiscard]] const QString& warning() const noexcept { return m_warning; }

    // Runs a statement (or several, separated by ";") that returns no rows.
    void execute(const QString& sql);
    void execute(const QString& sql, std::initializer_list<Param> params);
    // The noexcept twin for cleanup paths: returns false instead of throwing.
    // A failure that made the engine roll back the transaction it ran in (a
    // full disk, a failed write) is not left at that: every statement after
    // it throws that failure until the transaction ends, so nothing runs
    // outside the transaction and its commit says what went wrong.
    bool tryExecute(const QString& sql, std::initializer_list<Param> params = {}) noexcept;
    // The user's words for the last failure tryExecute passed over; empty
    // when none did. For a check that finds a change not done to say why.
    [[nodiscard]] const QString& lastIgnoredFailure() const noexcept { return m_ignored; }

    [[nodiscard]] Statement prepare(const QString& sql);
    // Prepares, binds and returns the statement positioned on its first row.
    [[nodiscard]] Statement query(const QString& sql, std::initializer_list<Param> params = {});

    [[nodiscard]] bool tableExists(const QString& name);
    [[nodiscard]] std::int64_t changes() const noexcept;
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
    void throwIfTransactionLost() const;
    friend class Transaction;

    sqlite3* m_db = nullptr;
    QString m_path;
    bool m_readOnly = false;
    QString m_warning;
    bool m_backToWal = false;  // a bulk load switched a write-ahead catalog to the journal
    QString m_ignored;
    // The failure that ended the open transaction behind its owner's back.
    std::optional<DbError> m_lostTransaction;
};

// Milliseconds that a connection waits for another one holding a lock.
inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace kadrix
