#pragma once

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/Version.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kadrix {

// One row of the Index table: a catalogued volume's table name, its name and
// the figures of its catalogue (docs/catalog-schema.md). Every room reads and
// writes Index rows through these functions, never with its own SQL.
struct IndexRow {
    QString tableName;  // Index.tablename, the volume table
    QString name;       // null when the stored name is NULL
    QByteArray date;    // "mm/dd/yy" as stored, bytes kept
    double size = 0;
    double free = 0;
    double used = 0;
    std::int64_t dirs = 0;
    std::int64_t files = 0;
    int volumeType = kDriveUnknown;  // a DriveTypeCode
    double version = kVersionNumber;
};

// The first row (in rowid order) of a table name, compared without regard to
// case as the column's collation does; nullopt when there is none.
[[nodiscard]] std::optional<IndexRow> readIndexRow(Database& db, const QString& tableName);

// Calls visit with every row in table (rowid) order. Throws DbError.
void forEachIndexRow(Database& db, const std::function<void(IndexRow&&)>& visit);
// Every row in table order.
[[nodiscard]] std::vector<IndexRow> readIndexRows(Database& db);

// The number of rows of a table name.
[[nodiscard]] std::int64_t countIndexRows(Database& db, const QString& tableName);

// Appends a row with every column bound (a null name is stored as the empty text).
void insertIndexRow(Database& db, const IndexRow& row);

// Sets the name of the rows of a table name (bound, exactly as given) and
// returns how many rows changed.
[[nodiscard]] std::int64_t renameIndexRow(Database& db, const QString& tableName,
                                          const QString& newName);

// Looks rows up by table name over one prepared statement: the pattern for a
// check run once per candidate (an id being taken, the volumes of a search).
class IndexRowLookup {
public:
    explicit IndexRowLookup(Database& db);
    [[nodiscard]] std::optional<IndexRow> find(const QString& tableName);

private:
    Statement m_select;
};

}  // namespace kadrix
