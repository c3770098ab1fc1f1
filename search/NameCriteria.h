#pragma once

#include "search/SearchCondition.h"

#include <QString>

#include <optional>

namespace kadrix {

// Criteria on an entry's whole name (the name with its extension, as on
// the medium), beside the search window's four: a pattern of the design's
// wildcards, a regular expression, and files or folders alone.
struct NameCriteria {
    enum class Kind { Any, FilesOnly, FoldersOnly };
    std::optional<QString> glob;   // "*", "?", "#", "[...]"; letters in any case
    std::optional<QString> regex;  // QRegularExpression syntax, found anywhere in the name
    bool caseSensitive = false;    // for the regular expression
    Kind kind = Kind::Any;

    [[nodiscard]] bool any() const noexcept { return glob || regex || kind != Kind::Any; }
};

// The engine's message for an invalid regular expression; empty when it is valid.
[[nodiscard]] QString regexProblem(const QString& expression);

// What makes a whole-name pattern unsearchable, in words; empty when it may be
// searched for. Stricter than the window's pattern, which reads a "[" that no
// "]" closes as itself: a script that typed one most likely meant a list.
[[nodiscard]] QString globProblem(const QString& pattern);

// base with the name criteria added to its conjunction (texts as parameters).
// With folders alone, the file-name term of base looks for folders of that
// name instead (a folder's name is whole, without an extension).
[[nodiscard]] SearchCondition withNameCriteria(SearchCondition base, const NameCriteria& criteria);

}  // namespace kadrix
