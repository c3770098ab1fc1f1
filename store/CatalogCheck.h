#pragma once

// The health of a catalog file: the engine's integrity check, the schema
// check and the rows that lost their partner.
#include "store/Database.h"
#include "store/SchemaCheck.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kadrix {

struct CatalogCheckReport {
    QString path;
    // The check could not run (no such file, not a database): exit 2.
    QString trouble;
    // The integrity check's findings, or why the file could not be read as a
    // database; empty when it passed.
    QStringList damage;
    SchemaReport schema;
    bool schemaRead = false;
    // Descriptions left waiting (#Orphan Descriptions) for a volume the
    // Index no longer lists.
    std::int64_t waitingWithoutVolume = 0;
    // Rows of Description Temp: a re-catalogue's leftovers, kept by design.
    std::int64_t descriptionTempRows = 0;

    [[nodiscard]] bool damaged() const noexcept { return !damage.isEmpty(); }
    // Nothing found: no damage, nothing of a stranger's, no orphan rows.
    [[nodiscard]] bool clean() const noexcept {
        return trouble.isEmpty() && damage.isEmpty() && schema.accepted() &&
               schema.tablesWithoutIndexRow.empty() && schema.indexRowsWithoutTable.empty() &&
               waitingWithoutVolume == 0;
    }
};

// Checks the catalog at path, reading only (nothing of its schema runs).
// quick: the engine's quick check (no comparison of indexes with tables).
[[nodiscard]] CatalogCheckReport checkCatalog(const QString& path, bool quick = false);

// The engine's integrity check alone: its findings (at most 100), empty when
// the file passed. Throws DbError when it cannot run.
[[nodiscard]] QStringList integrityProblems(Database& db, bool quick = false);

// Each finding of the report as one line in plain words, damage first.
[[nodiscard]] QStringList checkFindings(const CatalogCheckReport& report);

}  // namespace kadrix
