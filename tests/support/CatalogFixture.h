#pragma once

// Small catalogs built by the tests themselves, straight through the schema
// functions and INSERTs, in a folder of the test's own.

#include "store/CatalogSchema.h"
#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix::test {

// One Index row. used, when not given, is size - free, as cataloguing writes it.
struct IndexRow {
    QString tableName;
    QString name;
    QString date = QStringLiteral("11/01/96");
    double size = 0;
    double free = 0;
    int volumetype = 3;
    std::optional<double> used = std::nullopt;
    std::int64_t dirs = 0;
    std::int64_t files = 0;
};

// One row of a volume table. A missing or null text is stored as NULL.
struct Entry {
    std::int64_t key = 0;
    QByteArray name;
    bool isDir = false;
    std::int64_t size = 0;
    std::optional<QByteArray> extension;
    std::optional<QByteArray> description;
    QByteArray path;  // PATH as stored
    std::int64_t parent = 0;
    std::int64_t indent = 1;
    bool hasChildren = false;
    std::optional<std::int64_t> mtime;  // seconds since 1970 UTC; NULL when not given
};

// An empty catalog database made with the program's own schema.
Database newCatalog(const QString& path);

// The one place the tests write Index rows.
void addIndexRow(Database& db, const IndexRow& row);

// Index rows added to the catalog at databasePath.
void addIndexRows(const QString& databasePath, const std::vector<IndexRow>& rows);

// A volume table with its rows and both indexes; no Index row.
void addVolume(Database& db, const QString& table, const std::vector<Entry>& rows);

// A volume as cataloguing leaves it, in one transaction: its table with a root
// row (key 1, "c:\") and the entries under it, its indexes, and its Index row.
void addIndexedVolume(Database& db, const QString& table, const QString& name,
                      const std::vector<Entry>& entries);

// A volume as addIndexedVolume leaves it with `files` files under its root
// (keys 2 on, "file<key>.txt", described "note <key>"), made by a statement
// of its own: a catalog big enough for a run to be stopped in the middle.
void addLargeVolume(Database& db, const QString& table, const QString& name, std::int64_t files);

}  // namespace kadrix::test
