/*
 * Keeps the archive marks in one table shared by all volumes of a catalog. The two lookups and
 * forgetVolume ask exist first, because a statement naming a missing table would fail. Writer does
 * not ask, so ensureTable has to run before its constructor prepares the insert. Writes and
 * lookups both use the volume's table name in lower case.
 */
#include "store/ArchiveRows.h"

namespace kadrix {

namespace {

QString table() {
    return quoteIdentifier(QString::fromLatin1(kArchivesTable));
}

}  // namespace

bool ArchiveRows::exist(Database& db) {
    return db.tableExists(QString::fromLatin1(kArchivesTable));
}

void ArchiveRows::ensureTable(Database& db) {
    // The unique index on (tablename, indexkey) gives the INSERT OR REPLACE of Writer its
    // conflict: a second mark for the same row takes the place of the first.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT COLLATE NOCASE NOT "
                              "NULL, indexkey INTEGER NOT NULL, members INTEGER NOT NULL, "
                              "listed INTEGER NOT NULL, note TEXT);"
                              "CREATE UNIQUE INDEX IF NOT EXISTS %2 ON %1 (tablename, indexkey)")
                   .arg(table(), quoteIdentifier(QStringLiteral("#Archives volume"))));
}

std::map<std::int64_t, ArchiveMark> ArchiveRows::forVolume(Database& db, const QString& tableName) {
    std::map<std::int64_t, ArchiveMark> out;
    if (!exist(db))
        return out;
    Statement s = db.query(
        QStringLiteral("SELECT indexkey, members, listed, note FROM %1 WHERE tablename = ?")
            .arg(table()),
        {tableName.toLower()});
    for (; !s.atEnd(); s.next())
        out[s.toInt64(0)] = ArchiveMark{s.toInt64(1), s.toInt64(2) != 0, s.toString(3)};
    return out;
}

bool ArchiveRows::anyForVolume(Database& db, const QString& tableName) {
    if (!exist(db))
        return false;
    Statement s =
        db.query(QStringLiteral("SELECT 1 FROM %1 WHERE tablename = ? LIMIT 1").arg(table()),
                 {tableName.toLower()});
    return !s.atEnd();
}

void ArchiveRows::forgetVolume(Database& db, const QString& tableName) {
    if (!exist(db))
        return;
    db.execute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(table()),
               {tableName.toLower()});
}

ArchiveRows::Writer::Writer(Database& db, const QString& tableName)
    : m_tableName(tableName.toLower()),
      m_put(db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (tablename, indexkey, members, "
                                      "listed, note) VALUES (?, ?, ?, ?, ?)")
                           .arg(table()))) {}

void ArchiveRows::Writer::put(std::int64_t key, const ArchiveMark& mark) {
    m_put.bind(1, m_tableName).bindInt64(2, key).bindInt64(3, mark.members);
    m_put.bindInt64(4, mark.listed ? 1 : 0);
    // The statement is reused for each mark, so the note is bound on both branches; otherwise an
    // empty note would inherit the one before it.
    if (mark.note.isEmpty())
        m_put.bindNull(5);
    else
        m_put.bind(5, mark.note);
    m_put.run();
}

}  // namespace kadrix
