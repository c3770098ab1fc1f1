#pragma once

#include "search/SearchCriteria.h"
#include "store/Database.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// The row condition a search applies to every volume table: SQL text over the
// volume table's columns with "?" placeholders, and the values for them in
// order. The user's texts live only in the values, never in the text.
struct SearchCondition {
    // "(term AND term ...)", or empty when no term applies (every row matches).
    QString sql;
    std::vector<Param> params;
    // The patterns of the file-name and extension terms, for the name index.
    // Each term is one conjunct of sql, so a row the index rules out for them
    // is never a hit; whoever adds terms keeps them joined by AND.
    std::optional<QString> fileNamePattern;
    std::optional<QString> extensionPattern;
    // A term reads MTIME: a table made before that column matches nothing.
    bool readsDates = false;

    [[nodiscard]] bool isEmpty() const noexcept { return sql.isEmpty(); }
};

// The conjunction of the checked criteria, in the order file name, extension,
// description, size. Patterns are "*" + text + "*" for kadrix_match; the file
// name term also requires ISDIR = 0; the size term compares FILESIZE with the
// number times 1,024,000 (<= for AtMost, >= otherwise; an unknown size, -1,
// is never at most a number) and is left out when the size text is not a number.
[[nodiscard]] SearchCondition BuildSearchCondition(const SearchCriteria& criteria,
                                                   const QLocale& locale = QLocale());

// Criteria on the entries' modification times, beside the window's four:
// at or after `newer`, before `older` (seconds since 1970, UTC). An entry
// whose time is not known matches neither.
struct DateCriteria {
    std::optional<std::int64_t> newer;
    std::optional<std::int64_t> older;

    [[nodiscard]] bool any() const noexcept { return newer || older; }
};

// A date as YYYY-MM-DD (its first second) or a full ISO 8601 time
// (YYYY-MM-DDTHH:MM[:SS[.fff]], then Z or an offset); without a zone in UTC.
// Nothing when the text is no such date.
[[nodiscard]] std::optional<std::int64_t> parseSearchDate(const QString& text);

// base with the date terms added to its conjunction (times as parameters).
[[nodiscard]] SearchCondition withDateCriteria(SearchCondition base, const DateCriteria& criteria);

}  // namespace kadrix
