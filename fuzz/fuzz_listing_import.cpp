// The listing file can be replaced by anyone: whatever it holds, the import
// leaves a sound catalog. A completed import holds one row per folder
// (the root among them) and file it counted, every row's parent is a folder of the same table, and
// the volume has its Index row; a failed one leaves the catalog as it was.
#include "catalog/ListingImport.h"
#include "fuzz/FuzzSupport.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/Progress.h"

#include <QDir>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

using namespace kadrix;

namespace {

// The SQL in catalogDump and in the checks spells this name out, so a change here has to be made
// there too.
const QString kTable = QStringLiteral("vol");

// The static lambda runs once per process, so the catalog is created for the first input and
// reused by the later ones. Rows left by a completed import are therefore present when the next
// input is imported.
QString catalogPath() {
    static const QString path = [] {
        const QString p = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("Kadrix.mdb"));
        Database db = Database::create(p);
        createCatalogSchema(db);
        return p;
    }();
    return path;
}

// Every row of every table the check needs, as one text: equal texts, equal catalogs.
QByteArray dumpOf(sqlite3* db, const char* sql) {
    QByteArray out;
    sqlite3_stmt* st = nullptr;
    // A missing table makes the prepare fail. The fixed text keeps that case apart from an empty
    // table, whose dump is an empty string.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return QByteArrayLiteral("<no table>");
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // The pointer is null for NULL and for a zero-length blob, hence the fallback to ""
            // below. The type number written before the bytes keeps a NULL ("5|") apart from an
            // empty text ("3|").
            const auto* v = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
            out += QByteArray::number(sqlite3_column_type(st, i));
            out += QByteArray(v ? v : "", sqlite3_column_bytes(st, i));
            out += '|';
        }
        out += '\n';
    }
    sqlite3_finalize(st);
    return out;
}

// First column of the first row, or -1 when the query fails or gives no row, so a broken query
// cannot pass a check that expects 0 or 1.
std::int64_t number(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Empty when the query fails, gives no row or yields NULL, so it never equals "ok" by accident.
QByteArray text(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    QByteArray t;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return t;
}

// Owns one read-only connection, separate from the import's own. Copying is deleted because two
// copies would close the same handle.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    // sqlite3_close refuses while a statement is still open, which is why the helpers above
    // finalize theirs on each path before returning.
    ~Raw() { sqlite3_close(db); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
};

// The rowid order makes two dumps of equal tables equal byte for byte, and the "--" lines keep
// rows of one table from being taken for rows of the next. The connection is closed again on
// return.
QByteArray catalogDump(const QString& path) {
    Raw raw(path);
    return dumpOf(raw.db, "SELECT * FROM \"Index\" ORDER BY rowid") + "--\n" +
           dumpOf(raw.db, "SELECT * FROM vol ORDER BY rowid") + "--\n" +
           dumpOf(raw.db, "SELECT * FROM \"Description Temp\" ORDER BY rowid");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const QString db = catalogPath();
    const QString listing = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("kadrix.tmp"));
    fuzz::check(
        fuzz::writeBytes(listing, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))),
        "cannot write the listing");
    // Taken anew for each input, since the catalog may already hold an earlier import.
    const QByteArray before = catalogDump(db);

    ImportRequest request;
    request.databasePath = db;
    request.listingPath = listing;
    request.tableName = kTable;
    request.volumeType = 2;
    request.carry = (size % 2) == 1;  // both ways, as the input decides
    NullProgress progress;
    const ImportResult result = ImportListing(request, progress);

    Raw raw(db);
    // Checked before the status is looked at, so it covers failed imports as well as completed
    // ones.
    fuzz::check(text(raw.db, "PRAGMA integrity_check") == "ok", "integrity check failed");
    if (result.status != RunStatus::Completed) {
        fuzz::check(catalogDump(db) == before, "a failed import changed the catalog",
                    result.message);
        return 0;
    }
    const std::int64_t rows = number(raw.db, "SELECT count(*) FROM vol");
    fuzz::check(rows == result.folders + result.files, "row count differs from the counts",
                QStringLiteral("%1 rows, %2 folders, %3 files")
                    .arg(rows)
                    .arg(result.folders)
                    .arg(result.files));
    // Counts the rows whose parent is missing or is not a folder: a row with PARENT 7 is counted
    // when no row has key 7, and also when row 7 is a file. PARENT 0 is left out here and counted
    // by the next check.
    fuzz::check(number(raw.db,
                       "SELECT count(*) FROM vol c WHERE c.PARENT <> 0 AND NOT EXISTS "
                       "(SELECT 1 FROM vol p WHERE p.INDEXKEY = c.PARENT AND p.ISDIR <> 0)") == 0,
                "a row has no parent folder");
    fuzz::check(number(raw.db, "SELECT count(*) FROM vol WHERE PARENT = 0") == 1,
                "not exactly one root");
    // The catalog outlives the input, so this also finds a second Index row left by importing the
    // same table again.
    fuzz::check(number(raw.db, "SELECT count(*) FROM \"Index\" WHERE TABLENAME = 'vol'") == 1,
                "the volume has no Index row");
    return 0;
}
