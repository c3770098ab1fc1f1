/*
 * Stores one row per volume and path with the file's hash, the size, time and inode kept with it,
 * and any error. The table is optional: the static readers check that it exists and treat its
 * absence as no hashes, while a Writer prepares its statements against it at once and so needs
 * ensureTable to have run. The head column is optional too, so reads and writes test for it and
 * shape their SQL to match. Table names are lower-cased on every path in.
 */
#include "store/ContentHashes.h"

namespace kadrix {

namespace {

QString table() {
    return quoteIdentifier(QString::fromLatin1(kHashesTable));
}

// Tables made before heads were kept lack the column; they are read and
// written without it until a hash pass adds it.
bool hasHeadColumn(Database& db) {
    Statement column = db.query(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = "
                                               "'head' COLLATE NOCASE"),
                                {QString::fromLatin1(kHashesTable)});
    return !column.atEnd();
}

// QByteArray copies the bytes, so the result does not depend on the statement staying on this row.
QByteArray bytesAt(const Statement& s, int column) {
    const std::string_view bytes = s.viewBytes(column);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The column numbers follow the SELECT list in forVolume; a change of order there must be made
// here as well. Column 9 exists only when withHead is true, so that flag is tested before the
// column is touched.
StoredHash rowOf(const Statement& s, bool withHead) {
    StoredHash h;
    h.path = s.toBytes(0);
    h.size = s.toInt64(1);
    h.mtimeNs = s.toInt64(2);
    h.inode = s.toInt64(3);
    h.algorithm = int(s.toInt64(4));
    h.hash = bytesAt(s, 5);
    h.taken = s.toInt64(6);
    h.error = s.toString(7);
    if (!s.isNull(8))
        h.verified = s.toInt64(8);
    if (withHead && !s.isNull(9))
        h.head = bytesAt(s, 9);
    return h;
}

}  // namespace

bool ContentHashes::exist(Database& db) {
    return db.tableExists(QString::fromLatin1(kHashesTable));
}

void ContentHashes::ensureTable(Database& db) {
    // The path compares byte for byte (BINARY): names on the medium differ
    // by case; the volume's table name as Index keeps it (NOCASE).
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT COLLATE NOCASE NOT "
                              "NULL, path TEXT NOT NULL, size INTEGER, mtime INTEGER, inode "
                              "INTEGER, algorithm INTEGER, hash BLOB, taken INTEGER, error TEXT, "
                              "verified INTEGER, head BLOB);"
                              "CREATE UNIQUE INDEX IF NOT EXISTS %2 ON %1 (tablename, path)")
                   .arg(table(), quoteIdentifier(QString::fromLatin1(kHashesIndex))));
    // Additive: the rows already stored keep a null head (read whole).
    if (!hasHeadColumn(db))
        db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN head BLOB").arg(table()));
}

std::vector<StoredHash> ContentHashes::forVolume(Database& db, const QString& tableName) {
    std::vector<StoredHash> out;
    if (!exist(db))
        return out;
    const bool heads = hasHeadColumn(db);
    Statement s =
        db.query(QStringLiteral("SELECT path, size, mtime, inode, algorithm, hash, taken, "
                                "error, verified%2 FROM %1 WHERE tablename = ? "
                                "ORDER BY path")
                     .arg(table(), heads ? QStringLiteral(", head") : QString()),
                 {tableName.toLower()});
    for (; !s.atEnd(); s.next())
        out.push_back(rowOf(s, heads));
    return out;
}

std::int64_t ContentHashes::hashedCount(Database& db, const QString& tableName) {
    if (!exist(db))
        return 0;
    // Counting by IS NOT NULL and IS NULL works because put stores an empty hash and an empty
    // error as null. A row that has a hash and also an error is not counted.
    Statement s = db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE tablename = ? AND hash "
                                          "IS NOT NULL AND error IS NULL")
                               .arg(table()),
                           {tableName.toLower()});
    return s.atEnd() ? 0 : s.toInt64(0);
}

void ContentHashes::forgetVolume(Database& db, const QString& tableName) {
    if (!exist(db))
        return;
    db.execute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(table()),
               {tableName.toLower()});
}

// m_heads is used while m_put is being prepared, so the class must declare it before m_put:
// members are initialised in declaration order. The column test is made once, so a head column
// added later is not used by this Writer.
ContentHashes::Writer::Writer(Database& db, const QString& tableName)
    : m_tableName(tableName.toLower()),
      m_heads(hasHeadColumn(db)),
      m_put(db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (tablename, path, size, mtime, "
                                      "inode, algorithm, hash, taken, error, verified%2) VALUES "
                                      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?%3)")
                           .arg(table(), m_heads ? QStringLiteral(", head") : QString(),
                                m_heads ? QStringLiteral(", ?") : QString()))),
      m_remove(db.prepare(
          QStringLiteral("DELETE FROM %1 WHERE tablename = ? AND path = ?").arg(table()))),
      m_verified(
          db.prepare(QStringLiteral("UPDATE %1 SET verified = ? WHERE tablename = ? AND path = ?")
                         .arg(table()))) {}

// The unique index on table name and path makes this replace the whole earlier row. Nothing is
// merged: a row passed without a verified time clears the one stored before.
void ContentHashes::Writer::put(const StoredHash& row) {
    m_put.bind(1, m_tableName).bind(2, row.path);
    m_put.bindInt64(3, row.size).bindInt64(4, row.mtimeNs).bindInt64(5, row.inode);
    m_put.bindInt64(6, row.algorithm);
    if (row.hash.isEmpty())
        m_put.bindNull(7);
    else
        m_put.bindBlob(7, std::string_view(row.hash.constData(), std::size_t(row.hash.size())));
    m_put.bindInt64(8, row.taken);
    if (row.error.isEmpty())
        m_put.bindNull(9);
    else
        m_put.bind(9, row.error);
    if (row.verified)
        m_put.bindInt64(10, *row.verified);
    else
        m_put.bindNull(10);
    // Parameter 11 is in the statement only when the head column was found, so binding it must
    // depend on the same flag.
    if (m_heads) {
        if (row.head.isEmpty())
            m_put.bindNull(11);
        else
            m_put.bindBlob(11,
                           std::string_view(row.head.constData(), std::size_t(row.head.size())));
    }
    m_put.run();
}

void ContentHashes::Writer::remove(const QByteArray& path) {
    m_remove.run({m_tableName, path});
}

// This is a plain update: a path without a stored row stays without one, and the hash and other
// columns are left as they are.
void ContentHashes::Writer::setVerified(const QByteArray& path, std::int64_t when) {
    m_verified.run({when, m_tableName, path});
}

}  // namespace kadrix
