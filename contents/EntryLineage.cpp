/*
 * Climbs from an entry towards the root, loading one row per step and following its parent, then
 * reverses the collected keys so the root comes first.
 */
#include "contents/EntryLineage.h"

#include "contents/ContentsTree.h"

#include <algorithm>
#include <unordered_set>

namespace kadrix {

std::vector<std::int64_t> entryLineage(Database& db, const QString& tableName,
                                       std::int64_t indexKey) {
    std::vector<std::int64_t> keys;
    std::unordered_set<std::int64_t> seen;
    for (std::int64_t key = indexKey;;) {
        // A key met a second time means the parents form a loop, and without this test the climb
        // would never end.
        if (!seen.insert(key).second)
            return {};
        const std::optional<ContentsNode> entry = loadEntry(db, tableName, key);
        if (!entry)
            return {};
        keys.push_back(key);
        // The root is its own parent's end: PARENT 0 (or itself).
        if (entry->parent == 0 || entry->parent == key)
            break;
        key = entry->parent;
    }
    std::reverse(keys.begin(), keys.end());
    return keys;
}

}  // namespace kadrix
