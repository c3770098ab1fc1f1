/*
 * Lists, looks up, edits and deletes the entries of a volume's table. VolumeTable builds its SQL
 * per call; the Lookup and Probe classes prepare theirs once and rebind it for many keys; the
 * Cursor classes hold a running query. Full entries pass through entryColumns and entryOf, which
 * must agree on column positions. Prepared statements are reset before a bind, since SQLite
 * refuses to bind on one that is still on a row. Tables without MTIME are accepted, and their
 * dates read as unknown.
 */
#include "store/VolumeTable.h"

#include "store/CatalogSchema.h"

#include <array>

namespace kadrix {

namespace {

// ORDER BY per order, for the root's entries and a folder's: folders first,
// then the order's keys. NULL sorts lowest in SQLite.
struct SortOrder {
    const char* topLevel;
    const char* folder;
};

// Indexed by the numeric value of EntryOrder, so the pairs must stay in the enum's order. MTIME IS
// NULL is 0 for a dated row and 1 for an undated one, which puts undated rows last both ways;
// under MTIME ASC alone they would come first.
constexpr std::array<SortOrder, 8> kOrders{{
    {"isdir DESC, INDENTLEVEL ASC, NAME ASC", "isdir DESC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, NAME DESC", "isdir DESC, NAME DESC"},
    {"isdir DESC, INDENTLEVEL ASC, filesize ASC, NAME ASC", "isdir DESC, filesize ASC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, filesize DESC, NAME ASC", "isdir DESC, filesize DESC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, EXTENSION ASC, NAME ASC", "isdir DESC, EXTENSION ASC, NAME ASC"},
    {"isdir DESC, INDENTLEVEL ASC, EXTENSION DESC, NAME ASC",
     "isdir DESC, EXTENSION DESC, NAME ASC"},
    // The root (PARENT 0) first whatever its date.
    {"PARENT ASC, isdir DESC, MTIME IS NULL, MTIME DESC, NAME ASC",
     "isdir DESC, MTIME IS NULL, MTIME DESC, NAME ASC"},
    {"PARENT ASC, isdir DESC, MTIME IS NULL, MTIME ASC, NAME ASC",
     "isdir DESC, MTIME IS NULL, MTIME ASC, NAME ASC"},
}};

bool byDate(EntryOrder order) {
    return order == EntryOrder::DateNewest || order == EntryOrder::DateOldest;
}

const SortOrder& orderOf(EntryOrder order) {
    return kOrders[std::size_t(order)];
}

// A table made before MTIME reads NULL in its place.
QString entryColumns(bool withDates) {
    // entryOf reads these columns by number, with the date at 9 in either case, so it needs no
    // flag. The text ends after FROM; the caller adds the quoted table name.
    return QStringLiteral(
               "SELECT INDEXKEY, PARENT, ISDIR, HASCHILDREN, NAME, EXTENSION, DESCRIPTION, "
               "FILESIZE, PATH, %1 FROM ")
        .arg(withDates ? QStringLiteral("MTIME") : QStringLiteral("NULL"));
}

VolumeEntryRow entryOf(const Statement& st) {
    VolumeEntryRow r;
    r.indexKey = st.toInt64(0);
    r.parent = st.toInt64(1);
    r.isDir = st.toInt64(2) != 0;
    // Only a stored 1 counts as a mark; NULL or another value reads as no children.
    r.hasChildren = !st.isNull(3) && st.toInt64(3) == 1;
    r.name = st.toBytes(4);
    r.hasExtension = !st.isNull(5);
    r.extension = st.toBytes(5);
    r.description = st.toBytes(6);
    r.fileSize = st.toInt64(7);
    r.path = st.toBytes(8);
    if (!st.isNull(9))
        r.mtime = st.toInt64(9);
    return r;
}

// Expects the statement on its first row already, as Database::query leaves it. A prepared one
// needs a step first, as in VolumeChildrenLookup::of.
std::vector<VolumeEntryRow> entriesOf(Statement& st) {
    std::vector<VolumeEntryRow> out;
    for (; !st.atEnd(); st.next())
        out.push_back(entryOf(st));
    return out;
}

std::optional<std::int64_t> keyOf(Statement st) {
    // max and min over an empty table still return one row, holding NULL, so isNull is the test
    // that catches it.
    if (st.atEnd() || st.isNull(0))
        return std::nullopt;
    return st.toInt64(0);
}

}  // namespace

VolumeTable::VolumeTable(Database& db, const QString& tableName)
    : m_db(db), m_name(tableName), m_quoted(quoteIdentifier(tableName)) {}

bool VolumeTable::hasDates() {
    if (!m_hasDates)
        m_hasDates = hasDateColumn(m_db, m_name);
    return *m_hasDates;
}

// where and orderBy become SQL text, so pass fixed strings and let only key carry a value. With
// bind true, where needs one placeholder; otherwise key is ignored.
std::vector<VolumeEntryRow> VolumeTable::rows(const QString& where, std::int64_t key, bool bind,
                                              const char* orderBy) {
    QString sql = entryColumns(hasDates()) + m_quoted + QStringLiteral(" WHERE ") + where;
    // INDEXKEY as the last sort key gives rows that tie on the others a fixed order.
    if (orderBy != nullptr)
        sql += QStringLiteral(" ORDER BY ") + QLatin1String(orderBy) +
               QStringLiteral(", INDEXKEY ASC");
    Statement st = bind ? m_db.query(sql, {key}) : m_db.query(sql);
    return entriesOf(st);
}

std::vector<VolumeEntryRow> VolumeTable::topLevel(EntryOrder order) {
    // Without MTIME all dates are NULL and could not order anything, so names do.
    if (byDate(order) && !hasDates())
        order = EntryOrder::NameAscending;
    return rows(QStringLiteral("PARENT<2"), 0, false, orderOf(order).topLevel);
}

std::vector<VolumeEntryRow> VolumeTable::children(std::int64_t parent, EntryOrder order) {
    if (byDate(order) && !hasDates())
        order = EntryOrder::NameAscending;
    // Parent 1 gives the root's entries without the root, whose own PARENT is 0; topLevel gives
    // both.
    return rows(QStringLiteral("PARENT=?"), parent, true, orderOf(order).folder);
}

std::optional<VolumeEntryRow> VolumeTable::entry(std::int64_t indexKey) {
    std::vector<VolumeEntryRow> found = rows(QStringLiteral("INDEXKEY=?"), indexKey, true, nullptr);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

// The seed ?1 is the entry itself, so it is deleted too. With 7 below 5 and 9 below 7, key 5
// collects 5, 7 and 9, and the result is 3. Rows naming the key as PARENT go even when the key has
// no row.
std::int64_t VolumeTable::deleteSubtree(std::int64_t indexKey) {
    // Walked down the PARENT index. UNION (not UNION ALL) stops at a key
    // already seen, so PARENT links that form a loop cannot make it endless.
    m_db.execute(QStringLiteral("WITH RECURSIVE subtree(k) AS (SELECT ?1 UNION "
                                "SELECT e.INDEXKEY FROM %1 AS e JOIN subtree ON e.PARENT = "
                                "subtree.k) DELETE FROM %1 WHERE INDEXKEY IN subtree")
                     .arg(m_quoted),
                 {indexKey});
    return m_db.changes();
}

// Returns 1 when the row exists, even if its text stays the same, and 0 when it does not: SQLite
// counts matched rows.
std::int64_t VolumeTable::setDescription(std::int64_t indexKey, const QString& description) {
    m_db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = ? WHERE INDEXKEY = ?").arg(m_quoted),
                 {description, indexKey});
    return m_db.changes();
}

std::optional<std::int64_t> VolumeTable::largestKey() {
    return keyOf(m_db.query(QStringLiteral("SELECT max(INDEXKEY) FROM %1").arg(m_quoted)));
}

std::optional<std::int64_t> VolumeTable::smallestKey() {
    return keyOf(m_db.query(QStringLiteral("SELECT min(INDEXKEY) FROM %1").arg(m_quoted)));
}

VolumeEntryLookup::VolumeEntryLookup(Database& db, const QString& tableName)
    : m_select(db.prepare(entryColumns(hasDateColumn(db, tableName)) + quoteIdentifier(tableName) +
                          QStringLiteral(" WHERE INDEXKEY = ?"))) {}

std::optional<VolumeEntryRow> VolumeEntryLookup::find(std::int64_t indexKey) {
    m_select.reset();
    m_select.bind(1, indexKey);
    std::optional<VolumeEntryRow> row;
    if (m_select.step())
        row = entryOf(m_select);
    // Left on its row, the SELECT would keep a read transaction open until the next find.
    m_select.reset();
    return row;
}

VolumePlaceLookup::VolumePlaceLookup(Database& db, const QString& tableName)
    : m_select(db.prepare(QStringLiteral("SELECT PARENT, ISDIR, NAME, EXTENSION IS NULL FROM %1 "
                                         "WHERE INDEXKEY = ?")
                              .arg(quoteIdentifier(tableName)))) {}

std::optional<VolumePlace> VolumePlaceLookup::find(std::int64_t indexKey) {
    m_select.reset();
    m_select.bindInt64(1, indexKey);
    std::optional<VolumePlace> place;
    if (m_select.step()) {
        // The last value is true when NAME is the whole name: a folder, or a file whose EXTENSION
        // is NULL. SQL makes that test, so the extension itself is not fetched.
        place = VolumePlace{m_select.toInt64(0), m_select.toBytes(2),
                            m_select.toInt64(1) != 0 || m_select.toInt64(3) != 0};
    }
    m_select.reset();
    return place;
}

VolumeChildrenLookup::VolumeChildrenLookup(Database& db, const QString& tableName)
    : m_select(db.prepare(entryColumns(hasDateColumn(db, tableName)) + quoteIdentifier(tableName) +
                          QStringLiteral(" WHERE PARENT=? ORDER BY INDEXKEY"))) {}

std::vector<VolumeEntryRow> VolumeChildrenLookup::of(std::int64_t parent) {
    m_select.reset();
    m_select.bind(1, parent);
    m_select.step();
    std::vector<VolumeEntryRow> out = entriesOf(m_select);
    m_select.reset();
    return out;
}

// The root's probe accepts PARENT 0 as well as 1, and leaves out key 1 so that the root does not
// count as its own child. LIMIT 1 stops at the first match.
VolumeChildProbe::VolumeChildProbe(Database& db, const QString& tableName)
    : m_below(db.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE PARENT = ? LIMIT 1")
                             .arg(quoteIdentifier(tableName)))),
      m_belowRoot(
          db.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE PARENT < 2 AND INDEXKEY <> 1 LIMIT 1")
                         .arg(quoteIdentifier(tableName)))) {}

bool VolumeChildProbe::any(std::int64_t parent) {
    Statement& st = parent == 1 ? m_belowRoot : m_below;
    st.reset();
    if (parent != 1)
        st.bind(1, parent);
    const bool found = st.step();
    st.reset();
    return found;
}

VolumeDateLookup::VolumeDateLookup(Database& db, const QString& tableName) {
    if (hasDateColumn(db, tableName)) {
        m_select.emplace(db.prepare(QStringLiteral("SELECT MTIME FROM %1 WHERE INDEXKEY = ?")
                                        .arg(quoteIdentifier(tableName))));
    }
}

std::optional<std::int64_t> VolumeDateLookup::find(std::int64_t indexKey) {
    if (!m_select)
        return std::nullopt;
    m_select->reset();
    m_select->bind(1, indexKey);
    std::optional<std::int64_t> mtime;
    // Nothing is returned alike for a missing row, a NULL date and, above, a table without MTIME.
    if (m_select->step() && !m_select->isNull(0))
        mtime = m_select->toInt64(0);
    m_select->reset();
    return mtime;
}

VolumeListingCursor::VolumeListingCursor(Database& db, const QString& tableName)
    // isdir=1 and isdir=0 as the two kinds' own conditions: a row that is
    // neither belongs nowhere.
    : m_st(db.query(QStringLiteral("SELECT INDEXKEY, PARENT, isdir=1, NAME, EXTENSION, "
                                   "DESCRIPTION, FILESIZE, PATH FROM %1 "
                                   "WHERE isdir=1 OR isdir=0 ORDER BY INDEXKEY")
                        .arg(quoteIdentifier(tableName)))) {}

namespace {

// COALESCE matters for a file in the root with the marker's NAME but a NULL EXTENSION: the AND
// gives NULL, NULL = 0 is not true, and the file would be lost. As 0 it is kept. FILESIZE > 0
// drops empty files and unknown sizes (-1) even when minBytes is 0 or less.
Statement sizedFiles(Database& db, const QString& tableName, double minBytes) {
    // Splits at the last dot to fit the two columns: "a.b.c" would give NAME "a.b" and EXTENSION
    // "c".
    const qsizetype dot = kMarkerFileName.lastIndexOf(QLatin1Char('.'));
    return db.query(QStringLiteral("SELECT INDEXKEY, NAME, EXTENSION, FILESIZE FROM %1 "
                                   "WHERE ISDIR = 0 AND FILESIZE > 0 AND FILESIZE >= ? "
                                   "AND COALESCE(PARENT = 1 AND NAME = ? "
                                   "AND EXTENSION = ?, 0) = 0")
                        .arg(quoteIdentifier(tableName)),
                    {minBytes, kMarkerFileName.left(dot), kMarkerFileName.mid(dot + 1)});
}

}  // namespace

VolumeSizedFileCursor::VolumeSizedFileCursor(Database& db, const QString& tableName,
                                             double minBytes)
    : m_st(sizedFiles(db, tableName, minBytes)) {}

VolumeNameDateLookup::VolumeNameDateLookup(Database& db, const QString& tableName)
    : m_select(db.prepare(
          QStringLiteral("SELECT NAME, EXTENSION, %1 FROM %2 WHERE INDEXKEY = ?")
              .arg(hasDateColumn(db, tableName) ? QStringLiteral("MTIME") : QStringLiteral("NULL"),
                   quoteIdentifier(tableName)))) {}

// Unlike the other lookups, this one does not reset before returning: the statement stays on the
// row while the caller reads what columnView gave. Finish with one Row before the next find, which
// moves the statement off it.
std::optional<VolumeNameDateLookup::Row> VolumeNameDateLookup::find(std::int64_t indexKey) {
    m_select.reset();
    m_select.bind(1, indexKey);
    if (!m_select.step())
        return std::nullopt;
    Row r;
    r.name = columnView(m_select, 0);
    r.hasExtension = !m_select.isNull(1);
    r.extension = columnView(m_select, 1);
    if (!m_select.isNull(2))
        r.mtime = m_select.toInt64(2);
    return r;
}

// fromKey is included; to go on after the last key seen, pass that key plus 1.
VolumeNameDateCursor::VolumeNameDateCursor(Database& db, const QString& tableName,
                                           std::int64_t fromKey)
    : m_st(db.query(
          QStringLiteral("SELECT INDEXKEY, NAME, EXTENSION, %1 FROM %2 WHERE INDEXKEY >= ? "
                         "ORDER BY INDEXKEY")
              .arg(hasDateColumn(db, tableName) ? QStringLiteral("MTIME") : QStringLiteral("NULL"),
                   quoteIdentifier(tableName)),
          {fromKey})) {}

// Counts tables but not views, unlike SchemaTableNames. NOCASE is needed because sqlite_master's
// name column compares exactly, while SQLite resolves table names without regard to ASCII case.
bool volumeTableExists(Database& db, const QString& tableName) {
    Statement st =
        db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? "
                                "COLLATE NOCASE"),
                 {tableName});
    return !st.atEnd();
}

}  // namespace kadrix
