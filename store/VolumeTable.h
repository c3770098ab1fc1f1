#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kadrix {

// The marker file every catalogued volume but a CD-ROM holds in its root.
inline const QString kMarkerFileName = QStringLiteral("Kadrix.cat");

// One entry row of a volume table (docs/catalog-schema.md), texts as stored.
struct VolumeEntryRow {
    std::int64_t indexKey = 0;
    std::int64_t parent = 0;
    bool isDir = false;
    bool hasChildren = false;  // HASCHILDREN is 1
    QByteArray name;
    QByteArray extension;       // folded to lower case
    bool hasExtension = false;  // EXTENSION is not NULL
    QByteArray description;
    std::int64_t fileSize = 0;
    QByteArray path;  // the listing path with its size text
    // MTIME (whole seconds since 1970, UTC); nothing when the catalogue took
    // none or the table has no such column.
    std::optional<std::int64_t> mtime;
};

// The orders of a folder's entries: folders first, then the order's keys,
// INDEXKEY last (listing order) for the ties. An entry without an extension
// comes before every extension ascending and after every one descending.
// By date, entries without one come last both ways, and ties go by
// name ascending; a table without dates orders by name.
enum class EntryOrder {
    NameAscending,
    NameDescending,
    SizeAscending,
    SizeDescending,
    ExtensionAscending,
    ExtensionDescending,
    DateNewest,
    DateOldest,
};

// The rows of one volume table. The caller refuses reserved names
// (isReservedTableName) before it asks; the name is quoted, never spliced.
// Every read throws DbError.
class VolumeTable {
public:
    VolumeTable(Database& db, const QString& tableName);

    // The root and the root's own entries (PARENT < 2), the root first.
    [[nodiscard]] std::vector<VolumeEntryRow> topLevel(EntryOrder order);
    // The entries of one folder.
    [[nodiscard]] std::vector<VolumeEntryRow> children(std::int64_t parent, EntryOrder order);
    [[nodiscard]] std::optional<VolumeEntryRow> entry(std::int64_t indexKey);

    // Removes the entry and everything beneath it, at every depth; the rows
    // removed. A loop of PARENT links in a damaged table ends the walk.
    [[nodiscard]] std::int64_t deleteSubtree(std::int64_t indexKey);
    // Stores DESCRIPTION (bound); the rows changed.
    [[nodiscard]] std::int64_t setDescription(std::int64_t indexKey, const QString& description);

    // max(INDEXKEY) and min(INDEXKEY); nothing for an empty table. Each is
    // one step down the table's tree.
    [[nodiscard]] std::optional<std::int64_t> largestKey();
    [[nodiscard]] std::optional<std::int64_t> smallestKey();

    [[nodiscard]] const QString& quotedName() const { return m_quoted; }

private:
    [[nodiscard]] std::vector<VolumeEntryRow> rows(const QString& where, std::int64_t key,
                                                   bool bind, const char* orderBy);

    [[nodiscard]] bool hasDates();

    Database& m_db;
    QString m_name;
    QString m_quoted;
    std::optional<bool> m_hasDates;  // asked once, on the first read
};

// The entries of a volume table looked up by key over one prepared
// statement: the pattern for many look-ups (paths up the PARENT links).
class VolumeEntryLookup {
public:
    VolumeEntryLookup(Database& db, const QString& tableName);
    [[nodiscard]] std::optional<VolumeEntryRow> find(std::int64_t indexKey);

private:
    Statement m_select;
};

// The little a path needs of an entry: its parent, its name, and whether the
// name is whole (a folder, or a file without an extension to spell); one
// prepared statement for every look-up.
struct VolumePlace {
    std::int64_t parent = 0;
    QByteArray name;
    bool nameIsWhole = false;
};
class VolumePlaceLookup {
public:
    VolumePlaceLookup(Database& db, const QString& tableName);
    [[nodiscard]] std::optional<VolumePlace> find(std::int64_t indexKey);

private:
    Statement m_select;
};

// The children of folders, in INDEXKEY order, over one prepared statement.
class VolumeChildrenLookup {
public:
    VolumeChildrenLookup(Database& db, const QString& tableName);
    [[nodiscard]] std::vector<VolumeEntryRow> of(std::int64_t parent);

private:
    Statement m_select;
};

// Whether folders hold any entry at all (HASCHILDREN tells sub-folders
// alone), one step down the PARENT index each; the root's entries are
// those of PARENT < 2 but the root.
class VolumeChildProbe {
public:
    VolumeChildProbe(Database& db, const QString& tableName);
    [[nodiscard]] bool any(std::int64_t parent);

private:
    Statement m_below;
    Statement m_belowRoot;
};

// The modification times (MTIME, whole seconds since 1970, UTC) by key. A
// table made before the column holds none and is never asked for it.
class VolumeDateLookup {
public:
    VolumeDateLookup(Database& db, const QString& tableName);
    // Nothing when the entry has no time (or the table no such entry or column).
    [[nodiscard]] std::optional<std::int64_t> find(std::int64_t indexKey);

private:
    std::optional<Statement> m_select;
};

// A text column's bytes as stored, without a copy: valid until the
// statement steps, resets or ends.
[[nodiscard]] inline QByteArrayView columnView(const Statement& st, int column) {
    const std::string_view v = st.viewBytes(column);
    return QByteArrayView(v.data(), qsizetype(v.size()));
}

// The rows of a whole volume in INDEXKEY order, folders (ISDIR 1) and files
// (ISDIR 0) alike, a row that is neither left out: one sequential pass, its
// texts read without a copy. A view is valid until next().
class VolumeListingCursor {
public:
    VolumeListingCursor(Database& db, const QString& tableName);
    [[nodiscard]] bool atEnd() const noexcept { return m_st.atEnd(); }
    void next() { m_st.next(); }
    [[nodiscard]] std::int64_t indexKey() const { return m_st.toInt64(0); }
    [[nodiscard]] std::int64_t parent() const { return m_st.toInt64(1); }
    [[nodiscard]] bool isDir() const { return m_st.toInt64(2) != 0; }
    [[nodiscard]] QByteArrayView name() const { return view(3); }
    [[nodiscard]] QByteArrayView extension() const { return view(4); }
    [[nodiscard]] QByteArrayView description() const { return view(5); }
    [[nodiscard]] std::int64_t fileSize() const { return m_st.toInt64(6); }
    [[nodiscard]] QByteArrayView path() const { return view(7); }

private:
    [[nodiscard]] QByteArrayView view(int column) const { return columnView(m_st, column); }
    Statement m_st;
};

// The files of a volume of a size above zero and at least minBytes, our
// marker file in the root left out (each volume's holds an id of its own:
// alike in name and size, never the same file). One sequential pass; a view
// is valid until next().
class VolumeSizedFileCursor {
public:
    VolumeSizedFileCursor(Database& db, const QString& tableName, double minBytes);
    [[nodiscard]] bool atEnd() const noexcept { return m_st.atEnd(); }
    void next() { m_st.next(); }
    [[nodiscard]] std::int64_t indexKey() const { return m_st.toInt64(0); }
    [[nodiscard]] QByteArrayView name() const { return view(1); }
    [[nodiscard]] bool hasExtension() const { return !m_st.isNull(2); }
    [[nodiscard]] QByteArrayView extension() const { return view(2); }
    [[nodiscard]] std::int64_t fileSize() const { return m_st.toInt64(3); }

private:
    [[nodiscard]] QByteArrayView view(int column) const { return columnView(m_st, column); }
    Statement m_st;
};

// A file's name, extension and date by key over one prepared statement; the
// date is nothing in a table without the MTIME column. The views of find's
// answer are valid until the next find.
class VolumeNameDateLookup {
public:
    struct Row {
        QByteArrayView name;
        bool hasExtension = false;
        QByteArrayView extension;
        std::optional<std::int64_t> mtime;
    };
    VolumeNameDateLookup(Database& db, const QString& tableName);
    [[nodiscard]] std::optional<Row> find(std::int64_t indexKey);

private:
    Statement m_select;
};

// Every row's name, extension and date in key order, from `fromKey` on: the
// answers of VolumeNameDateLookup for many keys of a volume in one
// sequential pass. A view is valid until next().
class VolumeNameDateCursor {
public:
    VolumeNameDateCursor(Database& db, const QString& tableName, std::int64_t fromKey);
    [[nodiscard]] bool atEnd() const noexcept { return m_st.atEnd(); }
    void next() { m_st.next(); }
    [[nodiscard]] std::int64_t indexKey() const { return m_st.toInt64(0); }
    [[nodiscard]] QByteArrayView name() const { return columnView(m_st, 1); }
    [[nodiscard]] bool hasExtension() const { return !m_st.isNull(2); }
    [[nodiscard]] QByteArrayView extension() const { return columnView(m_st, 2); }
    [[nodiscard]] std::optional<std::int64_t> mtime() const {
        return m_st.isNull(3) ? std::nullopt : std::optional<std::int64_t>(m_st.toInt64(3));
    }

private:
    Statement m_st;
};

// Whether a table of that name (without regard to case) is in the catalog.
[[nodiscard]] bool volumeTableExists(Database& db, const QString& tableName);

}  // namespace kadrix
