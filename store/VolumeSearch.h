#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// One test on a row of a volume table, as a search asks for it.
struct RowTerm {
    enum class Kind {
        FileNameMatches,     // a file (no folder) whose NAME matches the wildcard pattern text
        ExtensionMatches,    // EXTENSION matches the pattern text
        DescriptionMatches,  // DESCRIPTION matches the pattern text
        WholeNameMatches,    // the name with its extension, as on the medium, matches text
        WholeNameRegex,      // the regular expression text is found in the whole name
        FilesOnly,
        FoldersOnly,
        SizeAtMost,      // a known FILESIZE of at most number bytes
        SizeAtLeast,     // FILESIZE of at least number bytes
        ModifiedFrom,    // MTIME at or after seconds
        ModifiedBefore,  // MTIME before seconds
        // The row's photo or music details (store/MediaDetails.h):
        DetailsContain,  // a field holds text (case-folded)
        TakenFrom,       // a photo taken at or after seconds
        TakenBefore,     // a photo taken before seconds
    };
    Kind kind = Kind::FilesOnly;
    QString text;                // the pattern or expression
    bool caseSensitive = false;  // for WholeNameRegex
    double number = 0;           // for the sizes
    std::int64_t seconds = 0;    // for the times
};

// The conjunction of its terms, tested in their order; every row when empty.
// The user's texts and numbers are values of the query, never its text.
struct RowCondition {
    std::vector<RowTerm> terms;

    [[nodiscard]] bool isEmpty() const noexcept { return terms.empty(); }
    // A term reads MTIME: a table made before that column matches nothing.
    [[nodiscard]] bool readsDates() const noexcept;
    // A term reads the details: a catalog without them matches nothing.
    [[nodiscard]] bool readsDetails() const noexcept;
};

// The condition as the SQL engine takes it: text over the volume table's
// columns with "?" placeholders, "(term AND term ...)" or empty, and the
// values for them in order.
struct SqlCondition {
    QString sql;
    std::vector<Param> params;
    // The positions in params (from 0) that take the volume's table name.
    std::vector<std::size_t> tableParams;
};
[[nodiscard]] SqlCondition conditionSql(const RowCondition& condition);

// The rows of volume tables that satisfy one condition, on one connection.
// The root row (key 1) is never one of them. Throws DbError.
class MatchingRows {
public:
    MatchingRows(Database& db, const RowCondition& condition);

    // The keys of the table's rows that satisfy the condition, ascending.
    [[nodiscard]] std::vector<std::int64_t> keys(const QString& table);
    // The same among the candidate keys alone (looked up by key).
    [[nodiscard]] std::vector<std::int64_t> keysAmong(const QString& table,
                                                      const std::vector<std::int64_t>& candidates);

private:
    Database& m_db;
    SqlCondition m_sql;
};

// One row of a hit, with the columns the search reads. Texts are the bytes as
// stored; path is PATH as stored (backslashes doubled, then " . . . (size)").
// PARENT and MTIME come along so that printing a hit's real path and time
// needs no look-up of its row again.
struct HitRow {
    std::int64_t indexKey = 0;
    std::int64_t parent = 0;
    QByteArray name;
    QByteArray extension;
    bool hasExtension = false;  // EXTENSION is not NULL
    QByteArray description;
    bool isDir = false;
    std::int64_t fileSize = 0;
    QByteArray path;
    std::optional<std::int64_t> mtime;  // none when unknown or the table has no MTIME
};

// Reads hit rows of one volume table by key. Throws DbError.
class HitRows {
public:
    HitRows(Database& db, const QString& table);
    // Nothing for a key that holds no row (deleted since it was found).
    [[nodiscard]] std::optional<HitRow> find(std::int64_t key);

private:
    Statement m_row;
};

// Reads a volume table's hit rows in key order from a key on, in one
// sequential pass: HitRows' answers for many keys. Throws DbError.
class HitRowCursor {
public:
    HitRowCursor(Database& db, const QString& table, std::int64_t fromKey);
    [[nodiscard]] bool atEnd() const noexcept { return m_rows.atEnd(); }
    void next() { m_rows.next(); }
    [[nodiscard]] std::int64_t indexKey() const { return m_rows.toInt64(0); }
    // The row under the cursor, in full.
    [[nodiscard]] HitRow row() const;

private:
    Statement m_rows;
};

}  // namespace kadrix
