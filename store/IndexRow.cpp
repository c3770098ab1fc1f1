/*
 * Reads and writes Index rows, with one SELECT column list that rowOf() decodes by position.
 * Single look-ups go through IndexRowLookup, which prepares its statement once and rewinds it for
 * each name. Full reads go through forEachIndexRow(), which hands over one row at a time.
 */
#include "store/IndexRow.h"

namespace kadrix {

namespace {

// rowOf() reads these columns by number from 0, so a change of order here must be made there too.
const QString kColumns = QStringLiteral(
    "SELECT tablename, name, date, size, free, used, dirs, files, volumetype, version "
    "FROM \"Index\" ");

IndexRow rowOf(const Statement& st) {
    IndexRow r;
    r.tableName = st.toString(0);
    // An empty stored name stays an empty text, told apart from NULL.
    if (!st.isNull(1)) {
        r.name = st.toString(1);
        if (r.name.isNull())
            r.name = QStringLiteral("");
    }
    r.date = st.toBytes(2);
    r.size = st.toDouble(3);
    r.free = st.toDouble(4);
    r.used = st.toDouble(5);
    r.dirs = st.toInt64(6);
    r.files = st.toInt64(7);
    r.volumeType = int(st.toInt64(8));
    r.version = st.toDouble(9);
    return r;
}

Statement selectByTable(Database& db) {
    // Without an order the engine may answer from the tablename index in any
    // order; rowid order makes "the first row" the same every time.
    return db.prepare(kColumns + QStringLiteral("WHERE tablename = ? ORDER BY rowid LIMIT 1"));
}

}  // namespace

std::optional<IndexRow> readIndexRow(Database& db, const QString& tableName) {
    return IndexRowLookup(db).find(tableName);
}

void forEachIndexRow(Database& db, const std::function<void(IndexRow&&)>& visit) {
    // Table order is rowid order; saying so keeps it whatever the planner picks.
    Statement st = db.query(kColumns + QStringLiteral("ORDER BY rowid"));
    // query() has already stepped to the first row, so atEnd() is tested before the first next();
    // an empty table gives no visit.
    for (; !st.atEnd(); st.next())
        visit(rowOf(st));
}

std::vector<IndexRow> readIndexRows(Database& db) {
    std::vector<IndexRow> rows;
    forEachIndexRow(db, [&](IndexRow&& r) { rows.push_back(std::move(r)); });
    return rows;
}

std::int64_t countIndexRows(Database& db, const QString& tableName) {
    Statement st =
        db.query(QStringLiteral("SELECT count(*) FROM \"Index\" WHERE tablename = ?"), {tableName});
    // count(*) gives one row even when nothing matches, so no atEnd() test is needed.
    return st.toInt64(0);
}

void insertIndexRow(Database& db, const IndexRow& row) {
    db.execute(QStringLiteral("INSERT INTO \"Index\" (tablename, name, date, size, free, used, "
                              "dirs, files, volumetype, version) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {row.tableName, row.name, row.date, row.size, row.free, row.used, row.dirs,
                row.files, std::int64_t(row.volumeType), row.version});
}

std::int64_t renameIndexRow(Database& db, const QString& tableName, const QString& newName) {
    db.execute(QStringLiteral("UPDATE \"Index\" SET name = ? WHERE tablename = ?"),
               {newName, tableName});
    // Read straight after the UPDATE, before another write replaces the count. Rows that already
    // had the new name count too.
    return db.changes();
}

IndexRowLookup::IndexRowLookup(Database& db) : m_select(selectByTable(db)) {}

std::optional<IndexRow> IndexRowLookup::find(const QString& tableName) {
    // SQLite refuses new bindings on a statement that was stepped and not reset.
    m_select.reset();
    m_select.bind(1, tableName);
    std::optional<IndexRow> row;
    if (m_select.step())
        row = rowOf(m_select);
    // Ends the read, which would otherwise stay open until the next look-up.
    m_select.reset();
    return row;
}

}  // namespace kadrix
