#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

class Database;

// A file of the previous catalogue that had a description, as its row
// identified it: which saved description it holds, its NAME bytes, its
// EXTENSION (none when null), its FILESIZE and its MTIME (none where the
// table kept no dates, or the walk could not tell).
struct DescribedFile {
    std::size_t note = 0;
    QByteArray name;
    std::optional<QByteArray> extension;
    std::int64_t size = 0;
    std::optional<std::int64_t> mtime;
};

// The saved descriptions of a new catalogue: their PATH texts and texts, and
// which of them an entry has taken already.
struct SavedDescriptions {
    const std::vector<QByteArray>& paths;
    const std::vector<QByteArray>& descriptions;
    std::vector<bool>& taken;
};

// Lets the descriptions of moved files follow them into the new volume table.
// An unused description of a file whose place (its path without the size
// text, compared as NOCASE compares) holds no file any more goes to the one
// file of the new table with the same name (byte for byte), extension and
// size, and the same modification time where the old row has one (a copy
// of another date is another file), when exactly one such file exists, it has no description of its
// own, and no other such description would go to it. Those used are marked taken; returns how many
// followed. Runs on the import's connection and transaction.
[[nodiscard]] std::int64_t followMovedFiles(Database& db, const QString& tableName,
                                            const std::vector<DescribedFile>& files,
                                            SavedDescriptions saved);

}  // namespace kadrix
