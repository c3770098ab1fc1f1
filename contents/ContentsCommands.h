#pragma once

#include "contents/ContentsTree.h"
#include "store/Database.h"
#include "store/Outcome.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

// The outcome of a change to a volume table: rows the rows it changed or
// removed, node the entry as it reads afterwards (EditDescription).
struct [[nodiscard]] EntryChange : Outcome {
    std::optional<ContentsNode> node;
};

// An entry of a volume table: what the window's selected node and the
// command line's path name.
struct DeleteEntryRequest {
    QString tableName;
    std::int64_t indexKey = 0;
};

struct DescribeRequest {
    QString tableName;
    std::int64_t indexKey = 0;
    QString description;  // the empty text deletes it
};

// Removes the entry and everything beneath it, at every depth, in one
// transaction. The root folder (INDEXKEY 1) is refused with the text
// "Cannot delete the root directory!". A key with no row is ok with rows 0.
[[nodiscard]] EntryChange DeleteEntry(Database& db, const DeleteEntryRequest& request);

// Stores the description as the entry's DESCRIPTION (a bound parameter; the
// empty text deletes the description and is stored as the empty text) and
// returns the entry with its node text rebuilt. A key with no row is not ok.
[[nodiscard]] EntryChange EditDescription(Database& db, const DescribeRequest& request);

}  // namespace kadrix
