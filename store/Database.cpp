#include "store/Database.h"

#include "store/CatalogSchema.h"
#include "store/SchemaCheck.h"
#include "store/SqlFunctions.h"
#include "store/SqliteErrors.h"
#include "store/StatementStop.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

}  // namespace

QString quoteIdentifier(const QString& name) {
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : name) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

Database Database::openWith(const QString& uri, int flags, bool singleThread,
                            const QString& shownPath) {
    sqlite3* raw = nullptr;
    const QByteArray p = QFile::encodeName(uri);
    const QString path = shownPath.isEmpty() ? uri : shownPath;
    const int rc = sqlite3_open_v2(
        p.constData(), &raw, flags | (singleThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX),
        nullptr);
    // The handle is ours even when the open fails: wrap it first so it is closed.
    Database db(raw, path);
    if (rc != SQLITE_OK) {
        const std::string msg = raw ? sqlite3_errmsg(raw) : "out of memory";
        throw DbError("cannot open database \"" + path.toStdString() + "\": " + msg, rc,
                      plainError(raw, path, raw ? sqlite3_extended_errcode(raw) : rc));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // A catalog may come from anyone: guarded before its schema is read.
    detail::guardConnection(raw);
    // Every statement, the open's own included, stops when asked to.
    detail::watchStatements(raw);
    // Reading the schema is what tells a database from any other file.
    const int check =
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        throw DbError(
            "\"" + path.toStdString() + "\" is not a catalog database: " + sqlite3_errmsg(raw),
            check, plainError(raw, path, sqlite3_extended_errcode(raw)));
    }
    db.m_readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
    return db;
}

void Database::startWriting(bool rollbackJournal) {
    // The journal mode is chosen when a catalog is made (write-ahead: a
    // handle that is reading never blocks another handle's commit) and is
    // kept from then on: a switch rewrites the file's header, and every
    // window that watches the file would take our own open for another
    // program's change. A bulk load alone goes through the rollback journal
    // (its new pages lie past the end of the file, so they are written once
    // and never logged) and puts the mode back when it closes; it is itself
    // a change of the file. While another handle keeps the log in use, the
    // load runs through the log, as every other writer does.
    const QString mode = journalMode();
    if (!rollbackJournal && mode == QLatin1String("delete")) {
        // A catalog made before, or elsewhere, is put into write-ahead mode
        // once, by the first handle that writes; from then on it stays so.
        sqlite3_busy_timeout(m_db, 0);
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    }
    if (rollbackJournal && mode == QLatin1String("wal")) {
        sqlite3_busy_timeout(m_db, 0);
        sqlite3_exec(m_db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        m_backToWal = journalMode() == QLatin1String("delete");
    }
    detail::registerSqlPredicates(m_db);
}

QString Database::journalMode() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode", -1, &raw, nullptr) != SQLITE_OK)
        return {};
    QString mode;
    if (sqlite3_step(raw) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    sqlite3_finalize(raw);
    return mode.toLower();
}

namespace {

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writing needs the file and its folder (for the journal or the log).
bool canWrite(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0 &&
           ::access(folder.constData(), W_OK) == 0;
}

}  // namespace

Database Database::openReadOnly(const QString& path) {
    try {
        return openWith(path, SQLITE_OPEN_READONLY);
    } catch (const DbError& e) {
        if (canWrite(path)) {
            // A database left in write-ahead mode by a killed run: its log
            // must be recovered before it can be read, which a read-only
            // handle may not do. Where we may write, the check reads through
            // a writable handle; the recovery keeps every commit and switches
            // nothing.
            if ((e.code() & 0xff) == SQLITE_READONLY)
                return openWith(path, SQLITE_OPEN_READWRITE);
            throw;
        }
        // A rollback journal beside it: a run stopped in the middle of a
        // write, part of which is in the file, and only a handle that may
        // write can undo it. Read as it is, the file would show that half
        // change, so it is not read.
        if (QFileInfo(path + QStringLiteral("-journal")).size() > 0) {
            throw DbError("\"" + path.toStdString() + "\" has a hot journal and cannot be written",
                          e.code(),
                          QStringLiteral("%1: the catalog was left in the middle of a change; open "
                                         "it once where it can be written")
                              .arg(path));
        }
        // The same on media we cannot write: the log cannot be opened, but
        // its last close moved every commit into the file, which is read as
        // it is.
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        url.setQuery(QStringLiteral("immutable=1"));
        // Messages name the catalog, never the engine's URI of it.
        return openWith(QString::fromUtf8(url.toEncoded()), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        false, path);
    }
}

Database Database::open(const QString& path) {
    return open(path, OpenOptions{});
}

Database Database::openForReading(const QString& path) {
    OpenOptions options;
    options.lookOnly = true;
    return open(path, options);
}

Database Database::open(const QString& path, const OpenOptions& options) {
    // A FIFO or a device is not even handed to the engine (it would block
    // or read without end).
    if (!isRegularFile(path)) {
        throw DbError("cannot open database \"" + path.toStdString() + "\": " +
                          (QFileInfo::exists(path) ? "not a regular file" : "no such file"),
                      SQLITE_CANTOPEN);
    }
    // Look without writing first: another program's database, or an empty
    // file, is never written. Where the file may be written the look is a
    // handle that could write but never does: the last one out removes the
    // write-ahead log and its index, which a read-only handle leaves behind
    // (and a log left there reads as the catalog being in use).
    const bool writable = canWrite(path);
    Database db =
        writable ? openWith(path, SQLITE_OPEN_READWRITE, options.singleThread) : openReadOnly(path);
    if (writable) {
        sqlite3_exec(db.m_db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
        db.m_readOnly = true;
    }
    if (!db.tableExists(QString::fromLatin1(kIndexTable))) {
        throw DbError("\"" + path.toStdString() + "\" is not a catalog database", SQLITE_NOTADB);
    }
    // Refuses a schema of a stranger's; a newer format is only read.
    if (!options.inspect)
        db.m_warning = detail::vetCatalogSchema(db);
    if (!writable || options.lookOnly || options.inspect || !db.m_warning.isEmpty()) {
        detail::registerSqlPredicates(db.m_db);
        return db;
    }
    sqlite3_exec(db.m_db, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
    db.m_readOnly = false;
    db.startWriting(options.rollbackJournal);
    return db;
}

Database Database::create(const QString& path) {
    Database db = openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Made here: the one moment its journal mode is chosen.
    sqlite3_exec(db.m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    db.startWriting();
    return db;
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_path(std::move(other.m_path)),
      m_readOnly(other.m_readOnly),
      m_warning(std::move(other.m_warning)),
      m_backToWal(std::exchange(other.m_backToWal, false)),
      m_ignored(std::move(other.m_ignored)),
      m_lostTransaction(std::exchange(other.m_lostTransaction, std::nullopt)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_readOnly = other.m_readOnly;
        m_warning = std::move(other.m_warning);
        m_backToWal = std::exchange(other.m_backToWal, false);
        m_ignored = std::move(other.m_ignored);
        m_lostTransaction = std::exchange(other.m_lostTransaction, std::nullopt);
    }
    return *this;
}

Database::~Database() {
    close();
}

void Database::close() noexcept {
    if (m_db) {
        // A bulk load puts back the mode the catalog rests in; only the last
        // handle can switch, and the others must not wait for it.
        if (m_backToWal) {
            sqlite3_busy_timeout(m_db, 0);
            sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            m_backToWal = false;
        }
        // v2 defers the close until statements still alive are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Database::fail(const QString& context) const {
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    throwIfReadOnly(m_db, code);
    const std::string msg = m_db ? sqlite3_errmsg(m_db) : "database is closed";
    throw DbError(context.toStdString() + ": " + msg, code,
                  m_db ? plainError(m_db, m_path, code) : QString());
}

void Database::throwIfTransactionLost() const {
    if (m_lostTransaction)
        throw *m_lostTransaction;
}

void Database::execute(const QString& sql) {
    if (!m_db)
        fail(sql);
    throwIfTransactionLost();
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, utf8(sql).constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(m_db);
        sqlite3_free(err);
        const int code = sqlite3_extended_errcode(m_db);
        throwIfReadOnly(m_db, code);
        throw DbError(sql.toStdString() + ": " + msg, code, plainError(m_db, m_path, code));
    }
}

void Database::execute(const QString& sql, std::initializer_list<Param> params) {
    Statement st = prepare(sql);
    st.run(params);
}

bool Database::tryExecute(const QString& sql, std::initializer_list<Param> params) noexcept {
    // A cleanup runs to its end, also while an abort is asked for.
    detail::unwatchStatements(m_db);
    const auto watchAgain = qScopeGuard([this] { detail::watchStatements(m_db); });
    // Only a write transaction (a Transaction's) can be lost to a failed write.
    const bool inTransaction = m_db && sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE;
    try {
        if (params.size() == 0) {
            execute(sql);
        } else {
            execute(sql, params);
        }
        return true;
    } catch (const DbError& e) {
        try {
            m_ignored = e.message();
            // The engine rolls the whole transaction back on some failures;
            // the statements after it would each commit on their own.
            if (inTransaction && !m_lostTransaction && sqlite3_get_autocommit(m_db) != 0)
                m_lostTransaction = e;
        } catch (...) {
            // Out of memory for the text: the failure stays unsaid, nothing more.
        }
        return false;
    } catch (...) {
        return false;
    }
}

Statement Database::prepare(const QString& sql) {
    if (!m_db)
        fail(sql);
    throwIfTransactionLost();
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = utf8(sql);
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(sql);
    return Statement(m_db, stmt);
}

Statement Database::query(const QString& sql, std::initializer_list<Param> params) {
    Statement st = prepare(sql);
    st.bindAll(params);
    st.step();
    return st;
}

bool Database::tableExists(const QString& name) {
    Statement st =
        query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') "
                             "AND name = ? COLLATE NOCASE"),
              {name});
    return !st.atEnd();
}

std::int64_t Database::changes() const noexcept {
    return m_db ? sqlite3_changes64(m_db) : 0;
}

void Database::interrupt() const noexcept {
    if (m_db)
        sqlite3_interrupt(m_db);
}

void Database::setBusyTimeout(int milliseconds) noexcept {
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

}  // namespace kadrix
