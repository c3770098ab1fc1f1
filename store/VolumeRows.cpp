/*
 * Writes a volume's table during an import and reads it back as structs. VolumeTableWriter inserts
 * rows and later corrects folder rows by INDEXKEY; the forEach readers run one SELECT and pass its
 * rows to a callback. Optional facts travel as SQL NULL: the bind helpers write it, and the OrNull
 * helpers turn it back into nullopt. Table names go into the SQL text as quoted identifiers,
 * because SQLite takes no bound parameter there. Key 1 is the root row, which the root queries
 * pick and forEachBelowRoot leaves out.
 */
#include "store/VolumeRows.h"

#include "store/CatalogSchema.h"

namespace kadrix {

namespace {

// A cleared mark is stored as NULL, not 0, so HASCHILDREN = 0 would match none of the rows written
// here.
void bindMark(Statement& st, int index, bool mark) {
    if (mark) {
        st.bindInt64(index, 1);
    } else {
        st.bindNull(index);
    }
}

void bindTime(Statement& st, int index, std::int64_t mtime) {
    if (mtime == kNoModificationTime) {
        st.bindNull(index);
    } else {
        st.bindInt64(index, mtime);
    }
}

// A null pointer stores NULL, a pointer to an empty array an empty text. The readers below treat
// both as undescribed.
void bindDescription(Statement& st, int index, const QByteArray* description) {
    if (description) {
        st.bindText(index,
                    std::string_view(description->constData(), std::size_t(description->size())));
    } else {
        st.bindNull(index);
    }
}

std::optional<QByteArray> bytesOrNull(const Statement& rows, int column) {
    if (rows.isNull(column))
        return std::nullopt;
    return rows.toBytes(column);
}

std::optional<std::int64_t> intOrNull(const Statement& rows, int column) {
    if (rows.isNull(column))
        return std::nullopt;
    return rows.toInt64(column);
}

}  // namespace

// Two of these statements name MTIME, so the table must already exist with that column; the
// readers below can do without it.
VolumeTableWriter::VolumeTableWriter(Database& db, const QString& tableName)
    : m_insert(db.prepare(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, "
                                         "INDENTLEVEL, PARENT, ISDIR, HASCHILDREN, "
                                         "EXTENSION, DESCRIPTION, PATH, MTIME) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                              .arg(quoteIdentifier(tableName)))),
      m_mark(db.prepare(QStringLiteral("UPDATE %1 SET HASCHILDREN = 1 WHERE INDEXKEY = ?")
                            .arg(quoteIdentifier(tableName)))),
      m_finish(db.prepare(QStringLiteral("UPDATE %1 SET FILESIZE = ?, PATH = ?, "
                                         "DESCRIPTION = ?, HASCHILDREN = ?, MTIME = ? "
                                         "WHERE INDEXKEY = ?")
                              .arg(quoteIdentifier(tableName)))) {}

// Each call sets all eleven parameters, NULLs included. SQLite keeps bindings from one run to the
// next, so a skipped one would give this row the previous row's value, say its extension.
void VolumeTableWriter::insert(const VolumeRowIn& r) {
    // Names keep their bytes as they are, UTF-8 or not.
    m_insert.bindInt64(1, r.key).bindText(2, r.name).bindInt64(3, r.size);
    m_insert.bindInt64(4, r.indent).bindInt64(5, r.parent).bindInt64(6, r.isDir);
    bindMark(m_insert, 7, r.hasChildren);
    if (r.extension) {
        m_insert.bindText(8, *r.extension);
    } else {
        m_insert.bindNull(8);
    }
    bindDescription(m_insert, 9, r.description);
    m_insert.bindText(10, r.path);
    bindTime(m_insert, 11, r.mtime);
    m_insert.run();
}

void VolumeTableWriter::markHasChildren(std::int64_t key) {
    m_mark.bindInt64(1, key);
    m_mark.run();
}

// Overwrites all five columns, so the values must be final: a null description erases the stored
// one, and hasChildren false puts NULL over a mark that markHasChildren set earlier.
void VolumeTableWriter::finishFolder(std::int64_t key, std::int64_t size, std::string_view path,
                                     const QByteArray* description, bool hasChildren,
                                     std::int64_t mtime) {
    m_finish.bindInt64(1, size).bindText(2, path);
    bindDescription(m_finish, 3, description);
    bindMark(m_finish, 4, hasChildren);
    bindTime(m_finish, 5, mtime);
    m_finish.bindInt64(6, key);
    m_finish.run();
}

void VolumeRows::forEachDescribed(Database& db, const QString& tableName,
                                  const std::function<void(const DescribedRow&)>& visit) {
    const bool withTimes = hasDateColumn(db, tableName);
    Statement rows = db.query(
        QStringLiteral("SELECT PATH, DESCRIPTION, ISDIR, NAME, "
                       "EXTENSION, FILESIZE%1 FROM %2 "
                       "WHERE DESCRIPTION IS NOT NULL AND "
                       "DESCRIPTION <> '' ORDER BY INDEXKEY")
            .arg(withTimes ? QStringLiteral(", MTIME") : QString(), quoteIdentifier(tableName)));
    // One row object is refilled for each visit, so a callback that keeps data past its return
    // must copy it.
    DescribedRow row;
    for (; !rows.atEnd(); rows.next()) {
        row.path = rows.toBytes(0);
        row.description = rows.toBytes(1);
        row.isDir = intOrNull(rows, 2);
        row.name = rows.toBytes(3);
        row.extension = bytesOrNull(rows, 4);
        row.size = intOrNull(rows, 5);
        // Column 6 is in the SELECT only when withTimes is true, so the same flag guards the read.
        row.mtime = withTimes ? intOrNull(rows, 6) : std::nullopt;
        visit(row);
    }
}

// Rows come in no promised order, as the query has no ORDER BY. A row whose ISDIR is NULL is not
// visited, since NULL = 0 is not true in SQL.
void VolumeRows::forEachFile(Database& db, const QString& tableName,
                             const std::function<void(const FileRow&)>& visit) {
    const bool withTimes = hasDateColumn(db, tableName);
    Statement rows = db.query(
        QStringLiteral("SELECT INDEXKEY, NAME, EXTENSION, FILESIZE, PATH, DESCRIPTION%1 "
                       "FROM %2 WHERE ISDIR = 0")
            .arg(withTimes ? QStringLiteral(", MTIME") : QString(), quoteIdentifier(tableName)));
    FileRow row;
    for (; !rows.atEnd(); rows.next()) {
        row.key = rows.toInt64(0);
        row.name = rows.toBytes(1);
        row.extension = bytesOrNull(rows, 2);
        row.size = rows.toInt64(3);
        row.path = rows.toBytes(4);
        // The same test as in the query of forEachDescribed: neither NULL nor empty.
        row.described = !rows.isNull(5) && !rows.toBytes(5).isEmpty();
        row.mtime = withTimes ? intOrNull(rows, 6) : std::nullopt;
        visit(row);
    }
}

// Takes withTimes from the caller instead of asking the schema, so true needs a table that has
// MTIME. The date is column 5 here, not 6 as in the two readers above.
void VolumeRows::forEachBelowRoot(Database& db, const QString& tableName, bool withTimes,
                                  const std::function<void(const DiffRow&)>& visit) {
    Statement rows = db.query(
        QStringLiteral("SELECT INDEXKEY, PARENT, ISDIR, FILESIZE, PATH%1 FROM %2 WHERE "
                       "INDEXKEY > 1 ORDER BY INDEXKEY")
            .arg(withTimes ? QStringLiteral(", MTIME") : QString(), quoteIdentifier(tableName)));
    DiffRow row;
    for (; !rows.atEnd(); rows.next()) {
        row.key = rows.toInt64(0);
        row.parent = rows.toInt64(1);
        row.isDir = rows.toInt64(2) != 0;
        row.size = intOrNull(rows, 3);
        row.path = rows.toBytes(4);
        row.mtime = withTimes ? intOrNull(rows, 5) : std::nullopt;
        visit(row);
    }
}

VolumeRows::DescriptionWriter::DescriptionWriter(Database& db, const QString& tableName)
    : m_update(db.prepare(QStringLiteral("UPDATE %1 SET DESCRIPTION = ? WHERE INDEXKEY = ?")
                              .arg(quoteIdentifier(tableName)))) {}

void VolumeRows::DescriptionWriter::set(std::int64_t key, const QByteArray& description) {
    m_update.run({description, key});
}

// count(*) yields one row even for an empty table, so the result is read without an atEnd check.
// The table must exist, unlike for describedCount.
std::int64_t VolumeRows::rowCount(Database& db, const QString& tableName) {
    return db.query(QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(tableName)))
        .toInt64(0);
}

std::int64_t VolumeRows::describedCount(Database& db, const QString& tableName) {
    if (!db.tableExists(tableName))
        return 0;
    Statement count =
        db.query(QStringLiteral(
                     "SELECT COUNT(*) FROM %1 WHERE DESCRIPTION IS NOT NULL AND DESCRIPTION <> ''")
                     .arg(quoteIdentifier(tableName)));
    return count.atEnd() ? 0 : count.toInt64(0);
}

namespace {

// What COLLATE NOCASE compares: A-Z folded, nothing else.
QString foldAsciiCase(QString name) {
    for (QChar& c : name) {
        // 'A' is 65 and 'a' is 97, so the step is 32: "Disk" and "DISK" both become "disk", while
        // an accented capital stays as it is.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return name;
}

// Queries the table without checking that it exists; both callers do that first.
std::optional<QString> rootNameOf(Database& db, const QString& tableName) {
    Statement root = db.query(
        QStringLiteral("SELECT NAME FROM %1 WHERE INDEXKEY = 1").arg(quoteIdentifier(tableName)));
    if (root.atEnd())
        return std::nullopt;
    return root.toString(0);
}

}  // namespace

// A snapshot: tables created or dropped afterwards are not noticed, so build a new object after
// such a change.
SchemaTableNames::SchemaTableNames(Database& db) {
    // The same objects as Database::tableExists looks for.
    for (Statement st = db.query(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view')"));
         !st.atEnd(); st.next())
        m_folded.insert(foldAsciiCase(st.toString(0)));
}

bool SchemaTableNames::contains(const QString& name) const {
    return m_folded.contains(foldAsciiCase(name));
}

std::optional<QString> VolumeRows::rootName(Database& db, const QString& tableName) {
    if (!db.tableExists(tableName))
        return std::nullopt;
    return rootNameOf(db, tableName);
}

std::optional<QString> VolumeRows::rootName(Database& db, const SchemaTableNames& tables,
                                            const QString& tableName) {
    if (!tables.contains(tableName))
        return std::nullopt;
    return rootNameOf(db, tableName);
}

std::optional<std::int64_t> VolumeRows::rootSize(Database& db, const QString& tableName) {
    if (!db.tableExists(tableName))
        return std::nullopt;
    Statement root = db.query(QStringLiteral("SELECT FILESIZE FROM %1 WHERE INDEXKEY = 1")
                                  .arg(quoteIdentifier(tableName)));
    if (root.atEnd())
        return std::nullopt;
    return root.toInt64(0);
}

void VolumeRows::tuneForBulkImport(Database& db, unsigned threads) {
    // A negative cache_size counts KiB rather than pages, so this asks for 32 MiB (32768 / 1024)
    // whatever the page size.
    db.tryExecute(QStringLiteral("PRAGMA cache_size = -32768"));
    db.tryExecute(QStringLiteral("PRAGMA threads = %1").arg(threads));
}

}  // namespace kadrix
