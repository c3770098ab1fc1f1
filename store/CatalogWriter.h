#pragma once

#include "store/CatalogLock.h"
#include "store/Database.h"

#include <QString>

#include <memory>

namespace kadrix {

// The catalog's lock for a change, taken as every writer takes it: waited
// for kCatalogLockWaitMs at most. A DbError (SQLITE_BUSY) saying which run
// holds it when it stays busy, or why it cannot be taken. Where the folder
// is missing or cannot be written no lock is made (nobody can change a
// catalog there) and the writer goes on to find the catalog missing or
// read-only, as its open says.
[[nodiscard]] std::unique_ptr<CatalogLock> lockCatalogForWriting(const QString& path);

// A connection for one change of the catalog, opened under its lock and
// holding it until closed: no compaction or new catalog can replace the file
// meanwhile, and no other writer interleaves. Every writer that is not a
// catalogue, a compaction or a new catalog (which hold the lock over their
// whole run) opens the catalog this way.
class CatalogWriter {
public:
    // Takes the lock (lockCatalogForWriting), then opens the catalog for
    // writing (Database::open). Throws DbError.
    [[nodiscard]] static CatalogWriter open(const QString& path,
                                            const Database::OpenOptions& options = {});

    [[nodiscard]] Database& db() noexcept { return m_db; }

private:
    CatalogWriter(std::unique_ptr<CatalogLock> lock, Database db)
        : m_lock(std::move(lock)), m_db(std::move(db)) {}
    // Declared first, so the connection closes before the lock goes.
    std::unique_ptr<CatalogLock> m_lock;
    Database m_db;
};

}  // namespace kadrix
