#pragma once

#include "catalog/DriveWalker.h"
#include "catalog/RunStatus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kadrix {

class LinuxDriveSystem;
class Progress;

class Database;

// One difference between a medium and its catalogue.
struct VolumeChange {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Added;
    // The real path from the medium's root, names joined by "/" as the
    // system spells them ("/2024/July/IMG.JPG"); no "/" after a folder.
    QByteArray path;
    bool isDir = false;
    // Changed: the catalogued and the present size (and time, when both sides
    // have one). Removed: old ones alone; Added: new ones alone.
    std::int64_t oldSize = 0;
    std::int64_t newSize = 0;
    std::optional<std::int64_t> oldTime;  // seconds since 1970, UTC
    std::optional<std::int64_t> newTime;
};

// The catalogued side of a comparison: one volume table's entries, keyed by
// their folder and name as the listing spells them, in about 40 bytes and
// the name per entry. Walked entries are then fed in the listing's pre-order;
// whatever none of them met is what was removed.
class CataloguedVolume {
public:
    // Reads the table's rows (its MTIME too, when the table has that column).
    // Rows whose parent is no earlier folder row cannot be reached and are
    // left out; so are the members listed below an archive's row (a walk
    // sees the archive as the one file it is, compared by its size and
    // time). Throws DbError.
    [[nodiscard]] static CataloguedVolume load(Database& db, const QString& tableName);

    [[nodiscard]] std::int64_t size() const { return std::int64_t(m_entries.size()); }
    [[nodiscard]] bool hasTimes() const { return !m_times.empty(); }
    // Files walked so far whose time both sides knew, and so compared.
    [[nodiscard]] std::int64_t timesCompared() const { return m_timesCompared; }

    // Folders the walk could not read in full, as listing paths ("x:\A\"):
    // what the catalogue holds beneath them is not reported as removed.
    void setUnreadable(const QStringList& listingPaths);
    // Folders the walk left out: nothing the catalogue holds in them is
    // reported as removed either.
    void setExclusion(std::shared_ptr<const FolderExclusion> exclusion);

    // One walked entry: its listing path from the first backslash ("\A\" for
    // a folder, "\A\f.txt" for a file), its size (nullopt: not known) and
    // its modification time when the walk has one. False when the path does
    // not follow the walk's pre-order.
    [[nodiscard]] bool walked(QByteArrayView path, std::optional<std::int64_t> size,
                              std::optional<std::int64_t> time, std::vector<VolumeChange>& out);
    // After the last walked entry: the entries nothing met.
    void removed(std::vector<VolumeChange>& out);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Entry {
        std::uint64_t nameOffset = 0;  // in m_names, escaped as the listing writes it
        std::uint32_t nameLength = 0;
        std::uint32_t parent = kNone;
        std::int64_t size = 0;  // negative: not known
        std::uint8_t flags = 0;
    };
    enum Flag : std::uint8_t { kDir = 1, kSeen = 2, kUnreadable = 4, kHidden = 8 };

    [[nodiscard]] std::string_view nameOf(const Entry& e) const {
        return std::string_view(m_names).substr(std::size_t(e.nameOffset), e.nameLength);
    }
    [[nodiscard]] std::uint32_t find(std::uint32_t parent, std::string_view name) const;
    void insert(std::uint32_t index);
    [[nodiscard]] QByteArray realPath(std::uint32_t index) const;

    std::string m_names;
    std::vector<Entry> m_entries;        // 0 is the root
    std::vector<std::int64_t> m_times;   // per entry when the table has MTIME; INT64_MIN: none
    std::vector<std::uint32_t> m_slots;  // open addressing: entry index + 1, 0 empty
    std::size_t m_mask = 0;
    std::vector<std::uint32_t> m_levels;    // walked folder at each level: its entry, or kNone
    std::vector<std::string> m_unreadable;  // listing paths from the first backslash, sorted
    std::shared_ptr<const FolderExclusion> m_exclusion;
    std::int64_t m_timesCompared = 0;
};

struct VolumeDiffRequest {
    QString databasePath;
    QString folder;         // the medium's folder
    QString listingFolder;  // a private folder for the walk's listing
    // Where such a folder is made for the run when listingFolder is empty.
    QString dataFolder;
    int driveType = 0;
    std::optional<std::uint32_t> serial;  // for a CD-ROM
    DriveWalker::Options walkOptions;
    // Counts the entries walked so far, for a progress shown meanwhile.
    std::atomic<std::int64_t>* walkedEntries = nullptr;
};

struct VolumeDiffResult {
    enum class End { Compared, NoId, NotCatalogued, Aborted, Failed };
    End end = End::Failed;
    QString message;    // why it failed
    int driveType = 0;  // the medium's, as the volume was identified by
    QString volumeId;
    QString tableName;
    QString volumeName;
    // Sorted by path, a folder's entries right after it.
    std::vector<VolumeChange> changes;
    std::int64_t added = 0, removed = 0, changed = 0;
    std::int64_t walked = 0;    // entries walked, the root included
    std::int64_t excluded = 0;  // folders the walk left out
    QStringList unreadable;     // folders not read in full, as listing paths
    // Some file's time was known on both sides and compared; false for a
    // catalogue made before the dates, which compares sizes alone.
    bool timesCompared = false;
};

// What changed on a medium since its catalogue, writing nothing: the volume
// is identified read-only, the walk goes to a listing in the request's
// folder (removed afterwards), the catalog is opened for reading alone.
namespace VolumeDiff {

[[nodiscard]] VolumeDiffResult run(const VolumeDiffRequest& request,
                                   const std::atomic<bool>& cancel);
// The diff command on a folder: its drive type (and a disc's serial number)
// as the system reports them, the walk's listing in a folder of its own.
[[nodiscard]] VolumeDiffResult run(VolumeDiffRequest request, LinuxDriveSystem& drives,
                                   const std::atomic<bool>& cancel);
// The same on a thread of its own while this thread lets window events run
// through `progress`, reporting the entries walked and honouring its abort
// (Aborted, the abort cleared).
[[nodiscard]] VolumeDiffResult run(VolumeDiffRequest request, LinuxDriveSystem& drives,
                                   Progress& progress);

// Feeds a listing's entry lines (after the root line; a header is not
// expected) to the catalogued side. `times` holds the walk's modification
// time of each line, the root's first (kNoModificationTime: none), or is
// empty when the walk gave none. With leaveOutMarker the marker file in the
// root is passed over, as the catalogue leaves it out. False, with the reason, when the listing
// cannot be read, is not in the walker's form or has not one time a line.
[[nodiscard]] bool compareListing(CataloguedVolume& catalogued, const QString& listingPath,
                                  const std::vector<std::int64_t>& times,
                                  std::vector<VolumeChange>& out, QString& error,
                                  bool leaveOutMarker = false);

// Orders changes by path, a folder's contents right after the folder.
void sortChanges(std::vector<VolumeChange>& changes);

// "12 added, 3 removed, 5 changed": how a comparison's counts are said.
[[nodiscard]] QString countsText(const VolumeDiffResult& result);

// What of a changed file differs: the size (both sides know it), the date
// (both sides have one).
struct ChangedParts {
    bool size = false;
    bool date = false;
};
[[nodiscard]] ChangedParts changedParts(const VolumeChange& change);

// A volume table's PATH text as the real path from the medium's root
// ("/2024/July/IMG.JPG", as VolumeChange::path); empty when the text is not
// of the catalogue's form.
[[nodiscard]] QByteArray realPathOfStored(QByteArrayView storedPath);

}  // namespace VolumeDiff

}  // namespace kadrix
