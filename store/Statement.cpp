/*
 * Wraps one prepared SQLite statement: values are bound, step walks the rows, and the column
 * readers take from the current row. Two flags carry the state between them: m_hasRow admits the
 * readers, and m_done blocks a step past the end until a reset. Binding belongs before the first
 * step or after a reset, because SQLite refuses it on a statement in mid-walk. Engine failures in
 * binding and stepping go through fail, which turns the connection's last error into a DbError.
 */
#include "store/Statement.h"

#include "store/SqliteErrors.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace kadrix {

// The source gives up its handle, so only one object finalizes it.
Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_hasRow(std::exchange(other.m_hasRow, false)),
      m_done(std::exchange(other.m_done, false)),
      m_columnNames(std::move(other.m_columnNames)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-move would finalize the handle and then keep using it.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_hasRow = std::exchange(other.m_hasRow, false);
        m_done = std::exchange(other.m_done, false);
        m_columnNames = std::move(other.m_columnNames);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

// For any code but a read-only refusal, throwIfReadOnly returns before it touches the connection,
// so the error read below is still that of the failed call. The exception carries the SQL for the
// developer and plainError's wording for the user.
void Statement::fail(const char* context) const {
    throwIfReadOnly(m_db, m_db ? sqlite3_extended_errcode(m_db) : 0);
    const char* sql = m_stmt ? sqlite3_sql(m_stmt) : nullptr;
    const int code = sqlite3_extended_errcode(m_db);
    throw DbError(std::string(context) + " (" + (sql ? sql : "") + "): " + sqlite3_errmsg(m_db),
                  code, m_db ? plainError(m_db, QString(), code) : QString());
}

Statement& Statement::bind(int index, const Param& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(m_stmt, index, *d);
    } else if (auto* s = std::get_if<QString>(&value)) {
        // The converted bytes die with this branch, so SQLITE_TRANSIENT makes SQLite take its own
        // copy.
        const QByteArray b = s->toUtf8();
        rc = sqlite3_bind_text64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto* b = std::get_if<QByteArray>(&value)) {
        // A byte array is bound as text, not as a blob; bindBlob is the way to store a blob.
        rc = sqlite3_bind_text64(m_stmt, index, b->constData(), sqlite3_uint64(b->size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK)
        fail("bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail("bind");
    return *this;
}

Statement& Statement::bindInt64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail("bind");
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    // SQLite binds NULL for a null pointer, so an empty view passes "" and becomes a blob of
    // length zero.
    const int rc = sqlite3_bind_blob64(m_stmt, index, bytes.empty() ? "" : bytes.data(),
                                       sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail("bind");
    return *this;
}

// SQLITE_STATIC means the bytes are not copied: the caller must keep them alive and unchanged
// until the parameter is bound again or the statement is finalized.
Statement& Statement::bindText(int index, std::string_view bytes) {
    // An empty view may carry no pointer; SQLite reads a null pointer as NULL.
    const int rc = sqlite3_bind_text64(m_stmt, index, bytes.empty() ? "" : bytes.data(),
                                       sqlite3_uint64(bytes.size()), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        fail("bind");
    return *this;
}

Statement& Statement::bindAll(std::initializer_list<Param> values) {
    // SQLite numbers parameters from 1, so a list of two values fills parameters 1 and 2.
    // Parameters past the list keep their earlier values.
    int i = 1;
    for (const Param& v : values)
        bind(i++, v);
    return *this;
}

bool Statement::step() {
    // The engine would start the statement over silently: a walk that runs
    // past its end is a fault of the caller, not a second pass.
    if (m_done)
        throw DbError("step after the end without a reset", SQLITE_MISUSE);
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_hasRow = true;
        return true;
    }
    m_hasRow = false;
    // An error leaves this false, so after the engine's reset below the statement can be stepped
    // again without a call to reset().
    m_done = rc == SQLITE_DONE;
    if (rc != SQLITE_DONE) {
        // Reset so the statement can be used again; the error stays readable.
        sqlite3_reset(m_stmt);
        fail("step");
    }
    return false;
}

// The result is ignored because sqlite3_reset only repeats the error of the last step. Bindings
// survive a reset.
void Statement::reset() noexcept {
    sqlite3_reset(m_stmt);
    m_hasRow = false;
    m_done = false;
}

void Statement::run(std::initializer_list<Param> values) {
    reset();
    bindAll(values);
    run();
}

void Statement::run() {
    while (step()) {
    }
    // Ends the walk so that the statement can be bound and run again at once.
    reset();
}

int Statement::columnCount() const noexcept {
    return sqlite3_column_count(m_stmt);
}

// The names are read on the first call and kept for later ones. Case is ignored, the first of
// several equal names wins, and -1 means no match.
int Statement::columnIndex(const QString& name) const {
    if (m_columnNames.empty()) {
        const int n = sqlite3_column_count(m_stmt);
        m_columnNames.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const char* col = sqlite3_column_name(m_stmt, i);
            m_columnNames.push_back(col ? QString::fromUtf8(col) : QString());
        }
    }
    for (std::size_t i = 0; i < m_columnNames.size(); ++i) {
        if (m_columnNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int Statement::requireColumn(const QString& name) const {
    const int i = columnIndex(name);
    if (i < 0) {
        throw DbError("no column named " + name.toStdString(), SQLITE_ERROR);
    }
    return i;
}

void Statement::requireRow() const {
    if (!m_hasRow)
        throw DbError("no current row", SQLITE_MISUSE);
}

bool Statement::isNull(int column) const {
    requireRow();
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// SQLite reads NULL as 0 here, so a caller that must tell them apart asks isNull first.
std::int64_t Statement::toInt64(int column) const {
    requireRow();
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::toDouble(int column) const {
    requireRow();
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::toString(int column) const {
    requireRow();
    // Text before bytes, so the length is that of the UTF-8 form. An SQL NULL gives a null
    // QString, while empty text gives an empty one that is not null.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QString::fromUtf8(p, n) : QString();
}

// The view points into SQLite's own memory: it ends with the next step or reset, and reading the
// same column as text may invalidate it too. NULL and an empty blob both come back as an empty
// view.
std::string_view Statement::viewBytes(int column) const {
    requireRow();
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string_view(p, std::size_t(n)) : std::string_view();
}

// Unlike viewBytes this copies, so the result outlives the row. It reads the column as text: an
// integer 42 arrives as the two bytes "42".
QByteArray Statement::toBytes(int column) const {
    requireRow();
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QByteArray(p, n) : QByteArray();
}

}  // namespace kadrix
