/*
 * Builds small catalog databases for tests. newCatalog comes first, as it creates the file and the
 * schema the other helpers write into; addVolume then makes and fills one volume table, and
 * addIndexRow enters a volume in the catalog's index. The last two are separate calls, so a test
 * can have a volume table with no index row. Rows are tied into a tree by each entry's parent,
 * which names the key of another row.
 */
#pragma once

// Small catalogs built by the tests themselves, straight through the schema
// functions and INSERTs, in a folder of the test's own.

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix::test {

struct EntrySpec {
    std::int64_t key = 0;
    QByteArray name;
    std::int64_t size = 0;
    std::int64_t parent = 0;
    bool isDir = false;
    std::optional<QByteArray> extension;
    std::optional<QByteArray> description;
    std::int64_t indent = 1;
    bool hasChildren = false;
};

struct IndexSpec {
    QString tableName;
    QString name;
    QString date = QStringLiteral("11/01/96");
    double size = 0;
    double free = 0;
    double used = 0;
    std::int64_t dirs = 0;
    std::int64_t files = 0;
    int volumetype = 3;
};

inline void addIndexRow(Database& db, const IndexSpec& ix) {
    IndexRow row;
    row.tableName = ix.tableName;
    row.name = ix.name;
    row.date = ix.date.toUtf8();
    row.size = ix.size;
    row.free = ix.free;
    row.used = ix.used;
    row.dirs = ix.dirs;
    row.files = ix.files;
    row.volumeType = ix.volumetype;
    insertIndexRow(db, row);
}

// Turns an absent value into a null parameter, so that the column holds NULL and not an empty
// text.
inline Param optionalText(const std::optional<QByteArray>& v) {
    if (!v)
        return nullptr;
    return *v;
}

// A volume table with its rows and both indexes.
inline void addVolume(Database& db, const QString& table, const std::vector<EntrySpec>& rows) {
    // The table must exist before the INSERT that names it can be prepared.
    createVolumeTable(db, table);
    Statement ins = db.prepare(
        QStringLiteral(
            "INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, HASCHILDREN, "
            "EXTENSION, DESCRIPTION, PATH) VALUES (?,?,?,?,?,?,?,?,?,NULL)")
            .arg(quoteIdentifier(table)));
    for (const EntrySpec& r : rows) {
        // The values follow the column list by position. A false hasChildren is stored as NULL,
        // while a false isDir is stored as 0.
        ins.run({r.key, r.name, r.size, r.indent, r.parent, std::int64_t{r.isDir ? 1 : 0},
                 r.hasChildren ? Param{std::int64_t{1}} : Param{nullptr}, optionalText(r.extension),
                 optionalText(r.description)});
    }
    createVolumeIndexes(db, table);
}

inline Database newCatalog(const QString& path) {
    Database db = Database::create(path);
    createCatalogSchema(db);
    return db;
}

}  // namespace kadrix::test
