#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace kadrix {

// The real paths of a volume's entries, for scripts: the names from the root
// down, joined by "/", with each file's extension in the case the medium
// gave it ("/2024/July/IMG.JPG"); the root is "/". Folder paths are
// remembered, so the entries of one folder cost one row each.
class EntryPaths {
public:
    EntryPaths(Database& db, const QString& tableName);

    // Nothing when the table has no such entry. Throws DbError.
    [[nodiscard]] std::optional<QString> pathOf(std::int64_t indexKey);
    // The entry's name with its extension, as on the medium.
    [[nodiscard]] std::optional<QString> nameOf(std::int64_t indexKey);

private:
    struct Entry {
        QString name;
        std::int64_t parent = 0;
    };
    static constexpr int kMaxDepth = 4096;
    [[nodiscard]] std::optional<Entry> load(std::int64_t indexKey);
    [[nodiscard]] std::optional<QString> pathAt(std::int64_t indexKey, int depth);

    Statement m_row;
    std::unordered_map<std::int64_t, QString> m_folders;
};

}  // namespace kadrix
