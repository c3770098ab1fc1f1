#include "store/SqliteErrors.h"

#include "store/DbError.h"
#include "store/SchemaCheck.h"
#include "store/Version.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kadrix {

// A write refused because the catalog (or its folder) cannot be written:
// said plainly, naming the file, for every writing command.
void throwIfReadOnly(sqlite3* db, int code) {
    if (!db || (code & 0xff) != SQLITE_READONLY)
        return;
    const char* file = sqlite3_db_filename(db, "main");
    // A catalog of a newer format is opened read-only although its file could be written.
    double version = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT max(version) FROM \"Index\" WHERE typeof(version) IN "
                           "('real', 'integer')",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        version = sqlite3_column_double(st, 0);
    }
    sqlite3_finalize(st);
    if (version > kVersionNumber + 1e-9) {
        const QString text = newerVersionWarning(QString::fromUtf8(file ? file : ""), version);
        throw DbError(text.toStdString(), code,
                      text.left(text.size() - 1) + QStringLiteral(": nothing was changed."));
    }
    throw DbError("the catalog \"" + std::string(file ? file : "") + "\" is read-only", code);
}

namespace {

// A volume's table missing or changed by another program: what the user can do
// is to catalogue that volume afresh or to turn to another catalog.
constexpr const char* kTablesUnlike =
    "the catalog's tables are not as this program keeps them; catalogue the volume "
    "again, or open another catalog database";

// The engine's result code in the user's words, with the system's reason
// where the engine kept one.
QString plainReason(sqlite3* db, int code, int callErrno) {
    struct Reason {
        int code;
        const char* text;
    };
    static constexpr Reason kReasons[] = {
        {SQLITE_FULL, "the disk is full"},
        {SQLITE_READONLY, "the catalog is read-only"},
        {SQLITE_BUSY, "the catalog is in use by another program"},
        {SQLITE_LOCKED, "the catalog is in use by another program"},
        {SQLITE_CORRUPT, "the catalog file is damaged; open another catalog database"},
        {SQLITE_NOTADB, "the file is not a catalog database"},
        {SQLITE_CANTOPEN, "the file cannot be opened"},
        {SQLITE_PERM, "permission denied"},
        {SQLITE_AUTH, "permission denied"},
        {SQLITE_IOERR, "a read or write failed"},
        {SQLITE_NOMEM, "out of memory"},
        {SQLITE_INTERRUPT, "interrupted"},
        {SQLITE_ERROR, kTablesUnlike},
        {SQLITE_SCHEMA, kTablesUnlike},
        {SQLITE_CONSTRAINT, kTablesUnlike},
        {SQLITE_MISMATCH, kTablesUnlike},
        {SQLITE_TOOBIG,
         "the catalog holds a value larger than this program reads (64 MB); it was not read"},
    };
    const int primary = code & 0xff;
    QString reason = QStringLiteral("the catalog could not be used (error %1)").arg(code);
    for (const Reason& r : kReasons) {
        if (r.code == primary)
            reason = QString::fromLatin1(r.text);
    }
    int system = db ? sqlite3_system_errno(db) : 0;
    // A flush that fails at a commit (of the log, say) leaves no system
    // error on the connection; the one the call left is the flush's.
    if (system == 0 && primary == SQLITE_IOERR && meansDiskFull(callErrno))
        system = callErrno;
    if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                        primary == SQLITE_FULL || primary == SQLITE_READONLY)) {
        // A flush, a log or a journal that found no room fails as a read or
        // write error; what the user must know is that the disk is full.
        if (meansDiskFull(system))
            return systemReason(system);
        reason += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(system)));
    }
    return reason;
}

}  // namespace

QString plainError(sqlite3* db, const QString& path, int code) {
    // Read first: nothing below may overwrite what the failed call left.
    const int callErrno = errno;
    const int primary = code & 0xff;
    if (primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE)
        return {};  // our own misuse, no engine failure: the developer's text
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    const QString shown = path.isEmpty() && file ? QString::fromUtf8(file) : path;
    const QString reason = plainReason(db, code, callErrno);
    return shown.isEmpty() ? reason : QStringLiteral("%1: %2").arg(shown, reason);
}

}  // namespace kadrix
