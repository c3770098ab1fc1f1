/*
 * Pairs the catalog lock with a database connection, so that a change runs under the lock from
 * before the open until after the close.
 */
#include "store/CatalogWriter.h"

#include <sqlite3.h>

namespace kadrix {

std::unique_ptr<CatalogLock> lockCatalogForWriting(const QString& path) {
    auto lock = std::make_unique<CatalogLock>(path);
    if (lock->wait() || lock->placeUnwritable())
        return lock;
    const QString why = lock->refusal();
    throw DbError(why.toStdString(), lock->busy() ? SQLITE_BUSY : SQLITE_CANTOPEN, why);
}

CatalogWriter CatalogWriter::open(const QString& path, const Database::OpenOptions& options) {
    // Locking first means the file cannot be replaced between the open and the lock.
    std::unique_ptr<CatalogLock> lock = lockCatalogForWriting(path);
    Database db = Database::open(path, options);
    return CatalogWriter(std::move(lock), std::move(db));
}

}  // namespace kadrix
