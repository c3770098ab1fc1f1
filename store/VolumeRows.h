#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace kadrix {

// The MTIME of an entry whose modification time is not known: stored as null.
inline constexpr std::int64_t kNoModificationTime = std::numeric_limits<std::int64_t>::min();

// A volume's table of entries, as cataloguing reads and writes it. Every
// statement on it is named here; callers see rows as structs.

// One row as the import writes it, bound straight from the caller's buffers.
struct VolumeRowIn {
    std::int64_t key = 0, size = 0, indent = 0, parent = 0, isDir = 0;
    bool hasChildren = false;
    std::string_view name, path;
    std::optional<std::string_view> extension;
    const QByteArray* description = nullptr;
    std::int64_t mtime = kNoModificationTime;  // none
};

// The import's writes into a new volume table: the one prepared insert and
// the later changes of folder rows whose marks or size are known only after
// their line, each statement prepared once for the whole import.
class VolumeTableWriter {
public:
    VolumeTableWriter(Database& db, const QString& tableName);

    void insert(const VolumeRowIn& row);
    // A stored folder turns out to hold a sub-folder.
    void markHasChildren(std::int64_t key);
    // A stored folder's size, PATH, description and mark, known at its end.
    void finishFolder(std::int64_t key, std::int64_t size, std::string_view path,
                      const QByteArray* description, bool hasChildren, std::int64_t mtime);

private:
    Statement m_insert;
    Statement m_mark;
    Statement m_finish;
};

// A row that carries a description (ISDIR, NAME, EXTENSION, FILESIZE may be
// null in a table not made by this program).
struct DescribedRow {
    QByteArray path, description;
    std::optional<std::int64_t> isDir;
    QByteArray name;
    std::optional<QByteArray> extension;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> mtime;  // only where the table keeps dates
};

// A file row as the search for moved files reads it.
struct FileRow {
    std::int64_t key = 0;
    QByteArray name;
    std::optional<QByteArray> extension;
    std::int64_t size = 0;
    QByteArray path;
    bool described = false;
    std::optional<std::int64_t> mtime;  // only where the table keeps dates
};

// A row as the comparison with a walk reads it (the root excluded).
struct DiffRow {
    std::int64_t key = 0, parent = 0;
    bool isDir = false;
    std::optional<std::int64_t> size;
    QByteArray path;
    std::optional<std::int64_t> mtime;  // only where the table keeps dates
};

// The names of the catalog's tables and views, read from the schema in one
// query: for a question asked once per volume (is its table there?), each
// answered from memory instead of a scan of the whole schema. Names compare
// as the engine compares them: ASCII letters without regard to case, every
// other character exactly.
class SchemaTableNames {
public:
    explicit SchemaTableNames(Database& db);
    [[nodiscard]] bool contains(const QString& name) const;

private:
    QSet<QString> m_folded;
};

namespace VolumeRows {

// The rows with a non-empty description, in INDEXKEY order.
void forEachDescribed(Database& db, const QString& tableName,
                      const std::function<void(const DescribedRow&)>& visit);
// Every file row (ISDIR = 0).
void forEachFile(Database& db, const QString& tableName,
                 const std::function<void(const FileRow&)>& visit);
// The rows below the root in INDEXKEY order, with MTIME when withTimes.
void forEachBelowRoot(Database& db, const QString& tableName, bool withTimes,
                      const std::function<void(const DiffRow&)>& visit);
// The descriptions given to rows by INDEXKEY, through one prepared update.
class DescriptionWriter {
public:
    DescriptionWriter(Database& db, const QString& tableName);
    void set(std::int64_t key, const QByteArray& description);

private:
    Statement m_update;
};

[[nodiscard]] std::int64_t rowCount(Database& db, const QString& tableName);
// How many rows carry a non-empty description; 0 when there is no such table.
[[nodiscard]] std::int64_t describedCount(Database& db, const QString& tableName);
// The root row's NAME ("x:\"); nullopt when there is no table or no root.
[[nodiscard]] std::optional<QString> rootName(Database& db, const QString& tableName);
// The same for many volumes, the tables known from one read of the schema.
[[nodiscard]] std::optional<QString> rootName(Database& db, const SchemaTableNames& tables,
                                              const QString& tableName);
// The root row's FILESIZE; nullopt when there is no table or no root.
[[nodiscard]] std::optional<std::int64_t> rootSize(Database& db, const QString& tableName);

// A connection's settings for one bulk import: a larger page cache (cheap
// index builds for a big volume) and up to `threads` sorter threads.
void tuneForBulkImport(Database& db, unsigned threads);

}  // namespace VolumeRows

}  // namespace kadrix
