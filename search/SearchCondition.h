#pragma once

#include "search/SearchCriteria.h"
#include "store/VolumeSearch.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// The row condition a search applies to every volume table (every row when
// it has no term).
struct SearchCondition {
    RowCondition rows;
    // The patterns of the file-name and extension terms, for the name index.
    // Each term is one conjunct of rows, so a row the index rules out for them
    // is never a hit.
    std::optional<QString> fileNamePattern;
    std::optional<QString> extensionPattern;

    [[nodiscard]] bool isEmpty() const noexcept { return rows.isEmpty(); }
};

// The conjunction of the checked criteria, in the order file name, extension,
// description, size. Patterns are "*" + text + "*" for the matcher; the file
// name term takes files alone; the size term compares the size with the
// number times 1,024,000 (at most for AtMost, at least otherwise) and is left
// out when the size text is not a number.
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

// Criteria on sizes in bytes, beside the window's size in mb: at least
// `atLeast`, at most `atMost` (an unknown size is at most nothing).
struct SizeCriteria {
    std::optional<std::int64_t> atLeast;
    std::optional<std::int64_t> atMost;

    [[nodiscard]] bool any() const noexcept { return atLeast || atMost; }
};

// A size as people type it: a number of bytes, or a number (a fraction with
// ".") with k, M, G or T after it, any case, counted in 1024s (1k = 1024,
// 1M = 1024 x 1024), a "B" or "iB" after it allowed ("1KiB", "2GB"). Nothing
// for any other text, a negative size or one beyond 8 EiB.
[[nodiscard]] std::optional<std::int64_t> parseByteSize(const QString& text);

// base with the size terms added to its conjunction.
[[nodiscard]] SearchCondition withSizeCriteria(SearchCondition base, const SizeCriteria& criteria);

// Criteria on the photo and music details that a catalogue with them read
// (docs/metadata.md): `text` found in any field, upper and lower case alike,
// blanks as the fields keep them (runs of blanks one, none at either end);
// photos taken at or after `takenFrom`, before `takenBefore` (seconds since
// 1970, the camera's clock taken as UTC). A row without details, or in a
// catalog that has none, matches none of them.
struct DetailsCriteria {
    std::optional<QString> text;
    std::optional<std::int64_t> takenFrom;
    std::optional<std::int64_t> takenBefore;

    [[nodiscard]] bool any() const noexcept { return text || takenFrom || takenBefore; }
};

// base with the details terms added to its conjunction.
[[nodiscard]] SearchCondition withDetailsCriteria(SearchCondition base,
                                                  const DetailsCriteria& criteria);

}  // namespace kadrix
