#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// One entry of a volume table as the contents tree shows it.
struct ContentsNode {
    std::int64_t indexKey = 0;
    std::int64_t parent = 0;
    bool isDir = false;
    bool hasChildren = false;  // HASCHILDREN is 1: a folder holding sub-folders
    QString name;
    QString extension;        // as stored, folded to lower case; empty when missing
    QString listedExtension;  // as the medium spelled it; empty when missing
    QString description;      // empty when missing
    std::int64_t fileSize = 0;
    // Modified, whole seconds since 1970 UTC; nothing where the catalogue took no date.
    std::optional<std::int64_t> mtime;
    QString key;            // "m" + INDEXKEY
    QString text;           // the node text
    QString image;          // "parent", "closed" or "leaf"
    QString expandedImage;  // "open" for folders, empty for files

    // A file whose members were catalogued below it (docs/archives.md): the
    // only kind of file row with HASCHILDREN 1.
    [[nodiscard]] bool isArchive() const { return !isDir && hasChildren; }
    // Holds rows below it: a folder, or an archive opened.
    [[nodiscard]] bool holdsEntries() const { return isDir || isArchive(); }
};

// The sort modes: 0..5 of the contents toolbar's buttons, and 6 and 7 by
// the entries' dates, newest and oldest first (folders first, as in every
// mode; entries without a date last, ties by name); another value counts as 0.
inline constexpr int kSortModeCount = 8;
inline constexpr int kSortDateNewest = 6;
inline constexpr int kSortDateOldest = 7;

// The toolbar's sort modes by their names: the one the command line's
// --sort takes and the key of the toolbar button that picks it.
struct ContentsSortMode {
    const char* name;
    const char* buttonKey;
    int mode;
};
inline constexpr ContentsSortMode kContentsSortModes[6] = {
    {"name-az", "sort_name_az", 0},           {"name-za", "sort_name_za", 1},
    {"size-az", "sort_size_az", 2},           {"size-za", "sort_size_za", 3},
    {"extension-az", "sort_extension_az", 4}, {"extension-za", "sort_extension_za", 5},
};

// An entry's modified date and time in the locale's short form, in the
// local time zone; empty when it has none (a volume catalogued without dates).
[[nodiscard]] QString entryDateText(const std::optional<std::int64_t>& mtime,
                                    const QLocale& locale = QLocale());

// "m" followed by INDEXKEY in decimal.
[[nodiscard]] QString contentsNodeKey(std::int64_t indexKey);
// INDEXKEY of a node key ("m17" gives 17); nothing for a key that is not one.
[[nodiscard]] std::optional<std::int64_t> indexKeyFromNodeKey(const QString& key);

// NAME, "." + EXTENSION when there is one (left out when withExtension is
// false, as for the root), " -- " + DESCRIPTION when there is one, then
// " -- (" + FormatSize(FILESIZE) + ")". The texts are spelled as the export
// writes them (exportText): a tab or a line break shows as "\x09", "\x0A".
[[nodiscard]] QString contentsNodeText(QByteArrayView name, QByteArrayView extension,
                                       QByteArrayView description, std::int64_t fileSize,
                                       bool withExtension = true,
                                       const QLocale& locale = QLocale());

// A file's extension as the medium spelled it. EXTENSION is stored folded to
// lower case (the copy the sort and the search match); the name as listed
// lives on in PATH, as its last name before the size text. Nothing when PATH
// does not tell: no PATH, or its last name is not NAME + "." + an extension
// that folds to the stored one.
[[nodiscard]] std::optional<QByteArray> listedExtension(QByteArrayView name,
                                                        QByteArrayView extension,
                                                        QByteArrayView path);

// Image keys: the root and folders with sub-folders "parent", other folders
// "closed", files "leaf", archives with members below them "archive";
// folders expand to "open", files to nothing.
[[nodiscard]] QString contentsNodeImage(bool isDir, bool hasChildren, bool isRoot);
[[nodiscard]] QString contentsNodeExpandedImage(bool isDir);

// The root folder and the root's own entries in the order of the sort mode:
// element 0 is the root (its text without the extension step, image "parent",
// key "m1"), then the root's folders, then its files. Empty for a table with
// no rows. Throws DbError (a reserved name is refused).
[[nodiscard]] std::vector<ContentsNode> loadTopLevel(Database& db, const QString& tableName,
                                                     int sortMode);

// The entries of one folder, selected by PARENT, folders first, in the order
// of the sort mode. Throws DbError.
[[nodiscard]] std::vector<ContentsNode> loadChildren(Database& db, const QString& tableName,
                                                     std::int64_t parentKey, int sortMode);

// One entry by INDEXKEY, text built with the extension step; nothing when
// there is no such row. Throws DbError.
[[nodiscard]] std::optional<ContentsNode> loadEntry(Database& db, const QString& tableName,
                                                    std::int64_t indexKey);

// The entry at a path below the root: names joined by "\" or "/" (a file
// by NAME + "." + EXTENSION, or NAME alone when it has none); "", "\" or "/"
// is the root. A path that holds a "/" is split at "/" alone, so a "\" in it
// belongs to a name ("/a\b/c" is c in the folder named a\b): no name holds
// a "/", so every entry can be named. Each name is matched exactly first, then without regard to
// case when that fits one entry alone. Nothing when no entry fits.
[[nodiscard]] std::optional<ContentsNode> findEntryByPath(Database& db, const QString& tableName,
                                                          const QString& path);

// Index.name of a volume table (ShownVolumeName); nothing when no row has it.
[[nodiscard]] std::optional<QString> loadShownVolumeName(Database& db, const QString& tableName);

}  // namespace kadrix
