#pragma once

#include "store/Database.h"
#include "store/VolumeSearch.h"
#include "store/VolumeTable.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kadrix {

// A stored PATH taken apart: the one reading of the text the import builds.
// The listing path comes first, its names joined by "\" (a real backslash
// in a name is escaped, so every one separates; a doubled one counts once),
// each name listing-escaped; then the size text, from the last " . . . ("
// on (no size text holds one, whatever the names hold).
struct StoredPath {
    QByteArrayView listed;     // the listing path
    QByteArrayView sizeText;   // " . . . (size)" as stored; empty when there is none
    bool hasSizeText = false;  // PATH holds a " . . . ("

    // The names in order, still escaped; the root's is the empty one before
    // the first separator.
    [[nodiscard]] std::vector<QByteArrayView> names() const;
    // The last name, its escape undone.
    [[nodiscard]] QByteArray lastName() const;
};
[[nodiscard]] StoredPath parseStoredPath(QByteArrayView stored);

// A catalogued name (NAME, EXTENSION, a name with its extension) as people
// are shown it, the one spelling of every window and report: valid UTF-8 as
// it is; control characters (a tab, a line break), U+2028, U+2029 and every
// byte that is not UTF-8 as "\xHH" per byte, as the export writes them, so a
// name never breaks a line and no byte of it goes unseen.
[[nodiscard]] QString nameForDisplay(QByteArrayView name);

// A stored PATH as people are shown it: the listing path with its doubled
// backslashes single, each name's listing escape undone and then spelled by
// nameForDisplay, followed by " . . . (size)" as stored. PATH itself stays
// as the import stores it (descriptions are carried over by it).
// "\\odd\\percent%2520.txt . . . (3 bytes)" shows "\odd\percent%20.txt . . . (3 bytes)".
[[nodiscard]] QString pathForDisplay(QByteArrayView storedPath);
// The UTF-8 of pathForDisplay(storedPath) appended to out: the same text
// without a string per name, for outputs of many paths.
void appendPathForDisplay(std::string& out, QByteArrayView storedPath);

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

    // Both as the medium gave the bytes (a name need not be UTF-8), from one
    // look-up of the entry; the root's name is empty.
    struct Location {
        QByteArray path;
        QByteArray name;
    };
    [[nodiscard]] std::optional<Location> locate(std::int64_t indexKey);
    // The same for a row already read (a search hit), read off its PATH
    // when PATH agrees with the row's name and parent (the listing's escape
    // keeps every name whole); otherwise the folders above it are looked
    // up, each once.
    [[nodiscard]] std::optional<Location> locate(const HitRow& row);

private:
    struct Entry {
        QByteArray name;
        std::int64_t parent = 0;
    };
    static constexpr int kMaxDepth = 4096;
    [[nodiscard]] static Entry entryOf(std::int64_t parent, bool isDir, const QByteArray& name,
                                       const std::optional<QByteArray>& extension,
                                       const QByteArray& path);
    [[nodiscard]] std::optional<Entry> load(std::int64_t indexKey);
    [[nodiscard]] std::optional<QByteArray> pathAt(std::int64_t indexKey, int depth);
    [[nodiscard]] std::optional<QByteArray> pathBelow(std::int64_t parent, const QByteArray& name,
                                                      int depth);

    VolumeEntryLookup m_rows;
    // The few columns a folder's place takes: the paths above the hits of a
    // search look up thousands of folders, and each column read costs.
    VolumePlaceLookup m_places;
    std::unordered_map<std::int64_t, QByteArray> m_folders;
};

}  // namespace kadrix
