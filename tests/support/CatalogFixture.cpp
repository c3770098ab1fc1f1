/*
 * Fills catalog databases for tests in layers. addIndexedVolume puts a root row before the
 * caller's entries and passes them to addVolume and addIndexRow inside one transaction, while
 * addLargeVolume starts from such a volume and adds its file rows in SQL. addVolume and
 * addIndexRow open no transaction here, so the caller decides what is committed together.
 */
#include "tests/support/CatalogFixture.h"

#include "store/IndexRow.h"

namespace kadrix::test {

namespace {

Param textOrNull(const std::optional<QByteArray>& text) {
    // A null QByteArray, such as an Entry's untouched name, becomes NULL; an empty one that is not
    // null goes on as text.
    if (!text || text->isNull())
        return nullptr;
    return *text;
}

}  // namespace

Database newCatalog(const QString& path) {
    Database db = Database::create(path);
    createCatalogSchema(db);
    return db;
}

void addIndexRow(Database& db, const IndexRow& row) {
    kadrix::IndexRow stored;
    stored.tableName = row.tableName;
    stored.name = row.name;
    stored.date = row.date.toUtf8();
    stored.size = row.size;
    stored.free = row.free;
    // Size 100 and free 30 with no used store 70; a given used of 0 is kept.
    stored.used = row.used.value_or(row.size - row.free);
    stored.dirs = row.dirs;
    stored.files = row.files;
    stored.volumeType = row.volumetype;
    insertIndexRow(db, stored);
}

void addIndexRows(const QString& databasePath, const std::vector<IndexRow>& rows) {
    Database db = Database::open(databasePath);
    for (const IndexRow& row : rows)
        addIndexRow(db, row);
}

void addVolume(Database& db, const QString& table, const std::vector<Entry>& rows) {
    createVolumeTable(db, table);
    Statement insert = db.prepare(
        QStringLiteral(
            "INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, HASCHILDREN, "
            "EXTENSION, DESCRIPTION, PATH, MTIME) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
            .arg(quoteIdentifier(table)));
    for (const Entry& r : rows) {
        // ISDIR is written as 0 or 1, but HASCHILDREN as 1 or NULL, never 0.
        insert.run({r.key, textOrNull(r.name), r.size, r.indent, r.parent,
                    std::int64_t{r.isDir ? 1 : 0},
                    r.hasChildren ? Param{std::int64_t{1}} : Param{nullptr},
                    textOrNull(r.extension), textOrNull(r.description), textOrNull(r.path),
                    r.mtime ? Param{*r.mtime} : Param{nullptr}});
    }
    createVolumeIndexes(db, table);
}

void addIndexedVolume(Database& db, const QString& table, const QString& name,
                      const std::vector<Entry>& entries) {
    Transaction tx(db);
    Entry root;
    root.key = 1;
    root.name = "c:\\";
    root.isDir = true;
    root.hasChildren = true;
    root.path = "\\\\";
    std::vector<Entry> rows{root};
    for (Entry e : entries) {
        // Overwrites the parent in a copy, so each entry hangs directly under the root's key 1.
        e.parent = 1;
        rows.push_back(std::move(e));
    }
    addVolume(db, table, rows);
    IndexRow index;
    index.tableName = table;
    index.name = name;
    index.date = QStringLiteral("01/02/03");
    index.dirs = 1;
    addIndexRow(db, index);
    tx.commit();
}

void addLargeVolume(Database& db, const QString& table, const QString& name, std::int64_t files) {
    addIndexedVolume(db, table, name, {});
    // The count starts at 2, as the root has key 1, and steps on while i <= files: files = 3 gives
    // keys 2, 3 and 4. The first row comes whatever the bound, so files must be at least 1.
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i <= ?) "
                              "INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                              "ISDIR, EXTENSION, DESCRIPTION, PATH) "
                              "SELECT i, 'file' || i, 1000 + i % 977, 1, 1, 0, 'txt', "
                              "'note ' || i, '\\file' || i || '.txt . . . (1 KB)' FROM n")
                   .arg(quoteIdentifier(table)),
               {files});
    db.execute(QStringLiteral("UPDATE \"Index\" SET files = ? WHERE tablename = ?"),
               {files, table});
}

}  // namespace kadrix::test
