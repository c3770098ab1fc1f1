/*
 * Stores and retrieves the descriptions that found no entry, one row each in a single table shared
 * by all volumes. A Writer adds rows through one prepared insert, list() reads them back, and
 * remove() deletes by the row ids that list() handed out. Volume names are lowered both on writing
 * and on looking up, so the two sides meet on the same text. Reading and removing treat a catalog
 * without the table as one with no rows.
 */
#include "store/OrphanDescriptions.h"

namespace kadrix {

namespace {

QString table() {
    return quoteIdentifier(QString::fromLatin1(kOrphanDescriptionsTable));
}

}  // namespace

OrphanDescriptions::Writer::Writer(Database& db, const QString& tableName, std::int64_t since)
    : m_db(db), m_tableName(tableName.toLower()), m_since(since) {}

void OrphanDescriptions::Writer::add(const QByteArray& path, const QByteArray& description) {
    // The table must exist before the insert can be prepared, so both wait for the first
    // description; a run that adds none leaves the schema as it was.
    if (!m_insert) {
        m_db.execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT COLLATE NOCASE NOT "
                           "NULL, path TEXT COLLATE NOCASE, description TEXT COLLATE NOCASE, "
                           "since INTEGER);"
                           "CREATE INDEX IF NOT EXISTS %2 ON %1 (tablename)")
                .arg(table(), quoteIdentifier(QStringLiteral("#OrphanVolume"))));
        m_insert =
            m_db.prepare(QStringLiteral("INSERT INTO %1 (tablename, path, description, since) "
                                        "VALUES (?, ?, ?, ?)")
                             .arg(table()));
    }
    m_insert->run({m_tableName, path, description, m_since});
}

std::vector<OrphanDescription> OrphanDescriptions::list(Database& db, const QString& tableName) {
    std::vector<OrphanDescription> out;
    if (!db.tableExists(QString::fromLatin1(kOrphanDescriptionsTable)))
        return out;
    const QString select = QStringLiteral(
                               "SELECT rowid, tablename, path, description, since "
                               "FROM %1 ")
                               .arg(table());
    // Within one volume the rowid stands for the order of insertion.
    const QString order = QStringLiteral(" ORDER BY tablename, rowid");
    Statement s = tableName.isEmpty()
                      ? db.query(select + order)
                      : db.query(select + QStringLiteral("WHERE tablename = ?") + order,
                                 {tableName.toLower()});
    for (; !s.atEnd(); s.next()) {
        OrphanDescription o;
        o.id = s.toInt64(0);
        o.tableName = s.toString(1);
        o.path = s.toBytes(2);
        o.description = s.toBytes(3);
        // A null time reads as 0, the same value as the field's default.
        o.since = s.isNull(4) ? 0 : s.toInt64(4);
        out.push_back(std::move(o));
    }
    return out;
}

std::int64_t OrphanDescriptions::remove(Database& db, const std::vector<std::int64_t>& ids) {
    if (ids.empty() || !db.tableExists(QString::fromLatin1(kOrphanDescriptionsTable)))
        return 0;
    Statement drop = db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(table()));
    std::int64_t removed = 0;
    for (const std::int64_t id : ids) {
        drop.run({id});
        // The count comes from the rows deleted, not from the ids given: an id already gone, or
        // listed twice, adds 0 the second time.
        removed += db.changes();
    }
    return removed;
}

}  // namespace kadrix
