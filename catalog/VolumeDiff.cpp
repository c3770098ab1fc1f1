/*
 * Tells how a folder's files and folders now differ from what the catalogue holds of that volume.
 * The volume is found by the id read from the folder; its rows are loaded into memory while a
 * second thread walks the folder and writes a listing. Each listing line is then looked up among
 * the loaded entries, which marks the ones found and reports additions and changes; a last pass
 * over the unmarked entries reports removals. The unreadable folders and the exclusion have to be
 * set before these passes, or entries the walk could not see would count as removed. Two further
 * entry points prepare the request first, and one of them keeps a progress window alive meanwhile.
 */
#include "catalog/VolumeDiff.h"

#include "catalog/LineReader.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/ListingFormat.h"
#include "catalog/VolumeIdentification.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/Progress.h"
#include "store/VolumeRows.h"
#include "store/VolumeTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fcntl.h>

namespace kadrix {

namespace {

// Marks an entry without a date in m_times, which holds plain integers rather than optionals.
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// Mixes the parent's index into the name's hash, so that one name found in many folders does not
// pile up in one run of slots.
std::uint64_t slotHash(std::uint32_t parent, std::string_view name) {
    const std::uint64_t h = std::hash<std::string_view>{}(name);
    return (h ^ (std::uint64_t(parent) * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
}

// The listing path of a PATH text: the text before its last " . . . (",
// every doubled backslash made single. Empty when it is not of that form.
std::string listingPathOf(QByteArrayView stored) {
    // The last match counts, since a name may hold the same characters itself. For "\\Docs\\a.txt
    // . . . (" the result is "\Docs\a.txt".
    const qsizetype end = stored.lastIndexOf(QByteArrayView(" . . . ("));
    std::string path;
    if (end < 2)
        return path;
    path.reserve(std::size_t(end) / 2 + 1);
    for (qsizetype i = 0; i < end; ++i) {
        path += stored[i];
        if (stored[i] == '\\') {
            // A lone backslash means the text is not a stored path; an empty result makes load()
            // leave the row out rather than use half a path.
            if (i + 1 >= end || stored[i + 1] != '\\')
                return {};
            // Passes over the second backslash of the pair; the loop's own step then goes on to
            // the next character.
            ++i;
        }
    }
    return path;
}

// A listing path from its first backslash as the real path: names
// unescaped, "/" between them, none after a folder.
QByteArray realPathOf(QByteArrayView listingPath) {
    std::string out;
    out.reserve(std::size_t(listingPath.size()));
    listing::appendUnescaped(out, listingPath);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    // "/Docs/" becomes "/Docs"; the length test keeps a lone "/" whole.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The position of the last backslash before `end`, -1 when none.
qsizetype lastBackslash(QByteArrayView p, qsizetype end) {
    // `end` itself is not looked at, so a caller can pass the position of a folder's closing
    // backslash and get the one before its name.
    for (qsizetype i = end - 1; i >= 0; --i) {
        if (p[i] == '\\')
            return i;
    }
    return -1;
}

// The walk's file times in listing order, the one thing its listing does
// not carry. A folder's time is left out: it changes with any entry in it.
class WalkTimes : public WalkSink {
public:
    bool take(WalkBatch&& batch) override {
        return batch.forEach(
            [&](const WalkedEntry& e) {
                // A folder gets a placeholder rather than nothing: compareListing() finds a line's
                // time by the line's position, so each entry must add exactly one value.
                m_times.push_back(e.folder ? kNoModificationTime : e.mtime);
                return true;
            },
            [](const WalkedFolderEnd&) { return true; });
    }
    [[nodiscard]] QString failure() const override { return {}; }
    [[nodiscard]] const std::vector<std::int64_t>& times() const { return m_times; }

private:
    // Filled while the walk runs; run() reads it only after the walker thread has been joined.
    std::vector<std::int64_t> m_times;
};

}  // namespace

// Builds three things in turn: the entries with their names in one shared string, a hash table
// over parent and name for find(), and the folder levels walked() starts from.
CataloguedVolume CataloguedVolume::load(Database& db, const QString& tableName) {
    const bool hasTimes = hasDateColumn(db, tableName);
    CataloguedVolume v;
    // Sized once: a vector that doubles holds both copies for a moment.
    const auto rowCount =
        std::size_t(std::max<std::int64_t>(0, VolumeRows::rowCount(db, tableName)));
    v.m_entries.reserve(rowCount + 1);
    if (hasTimes)
        v.m_times.reserve(rowCount + 1);
    // The root is entry 0, without a name. The end of the climb in realPath(), the loops that
    // start at 1 and the first folder level all count on that place.
    v.m_entries.push_back(Entry{0, 0, kNone, 0, kDir});
    // m_times runs parallel to m_entries, or stays empty when the table has no dates; its users
    // test for empty before they index it.
    if (hasTimes)
        v.m_times.push_back(kNoTime);
    // Folders by INDEXKEY: only they are parents, and a parent always
    // comes before what it holds. An archive's row is a file, so the members
    // below it (docs/archives.md) are never reached: the walk lists no
    // members, and an archive that changed shows as that file changed.
    std::unordered_map<std::int64_t, std::uint32_t> folders{{1, 0}};
    VolumeRows::forEachBelowRoot(db, tableName, hasTimes, [&](const DiffRow& row) {
        // A row below a folder that was left out is left out as well, since that folder's key was
        // not entered. Whatever the medium has there is then reported as added.
        const auto parent = folders.find(row.parent);
        if (parent == folders.end())
            return;
        const bool isDir = row.isDir;
        const std::string path = listingPathOf(row.path);
        const QByteArrayView p(path.data(), qsizetype(path.size()));
        // For "\Docs\" end is 5 and the name starts at 1, giving "Docs"; for "\Docs\a.txt" end is
        // 11 and the name starts at 6. With an empty path end can be -1, which the next test
        // catches before it is used.
        const qsizetype end = isDir ? p.size() - 1 : p.size();
        if (p.isEmpty() || p[0] != '\\' || (isDir && !p.endsWith('\\')))
            return;
        const qsizetype start = lastBackslash(p, end) + 1;
        if (start >= end)
            return;
        const auto index = std::uint32_t(v.m_entries.size());
        Entry e;
        e.nameOffset = v.m_names.size();
        e.nameLength = std::uint32_t(end - start);
        e.parent = parent->second;
        e.size = row.size.value_or(kUnknownSize);
        e.flags = isDir ? kDir : 0;
        // Names stay escaped as in the listing, so walked() can compare bytes directly; they are
        // unescaped only for reported paths and the exclusion.
        v.m_names.append(path, std::size_t(start), e.nameLength);
        v.m_entries.push_back(e);
        if (hasTimes)
            v.m_times.push_back(row.mtime.value_or(kNoTime));
        if (isDir)
            folders.emplace(row.key, index);
    });
    // The slot count is a power of two, so that the mask can stand for a modulo, and at least
    // twice the entries: 20 entries need 40 and get 64. The table is thus at most half full, and
    // each probe is sure to meet an empty slot.
    std::size_t slots = 16;
    while (slots < v.m_entries.size() * 2)
        slots *= 2;
    v.m_slots.assign(slots, 0);
    v.m_mask = slots - 1;
    for (std::uint32_t i = 1; i < v.m_entries.size(); ++i)
        v.insert(i);
    // The index is the number of backslashes in a folder's path, the root's "\" being level 1.
    // Level 0 is a filler that walked() refuses as a parent.
    v.m_levels = {kNone, 0};
    return v;
}

// Linear probing from the hashed slot. Of two entries with the same parent and name, find()
// returns the one inserted first.
void CataloguedVolume::insert(std::uint32_t index) {
    const Entry& e = m_entries[index];
    std::size_t at = std::size_t(slotHash(e.parent, nameOf(e))) & m_mask;
    while (m_slots[at] != 0)
        at = (at + 1) & m_mask;
    // Stored one higher, because 0 marks an empty slot; find() takes the one off again.
    m_slots[at] = index + 1;
}

// Slots are not emptied once filled, so the first empty one proves that the name is absent. Both
// parent and name are compared, as different entries can share a run of slots.
std::uint32_t CataloguedVolume::find(std::uint32_t parent, std::string_view name) const {
    for (std::size_t at = std::size_t(slotHash(parent, name)) & m_mask; m_slots[at] != 0;
         at = (at + 1) & m_mask) {
        const std::uint32_t index = m_slots[at] - 1;
        const Entry& e = m_entries[index];
        if (e.parent == parent && nameOf(e) == name)
            return index;
    }
    return kNone;
}

// Must run before the lines go through walked(), which looks each folder up in this list.
void CataloguedVolume::setUnreadable(const QStringList& listingPaths) {
    m_unreadable.clear();
    for (const QString& path : listingPaths) {
        const QByteArray bytes = path.toUtf8();
        // Drops the two characters of the drive ("x:"), leaving the form walked() is given:
        // "x:\Docs\" becomes "\Docs\". A shorter text holds no path after the drive.
        if (bytes.size() >= 3)
            m_unreadable.push_back(bytes.sliced(2).toStdString());
    }
    // Sorted for the binary searches here and in walked().
    std::sort(m_unreadable.begin(), m_unreadable.end());
    // The root is flagged here because its line is not passed to walked(). With the flag set,
    // removed() reports nothing at all.
    if (std::binary_search(m_unreadable.begin(), m_unreadable.end(), std::string("\\")))
        m_entries[0].flags |= kUnreadable;
}

// May be null. It is used only by removed(), so it has to be set before that call.
void CataloguedVolume::setExclusion(std::shared_ptr<const FolderExclusion> exclusion) {
    m_exclusion = std::move(exclusion);
}

// Takes one path of the listing, in listing order: a folder's line must come before the lines of
// what it holds. False means the path does not fit there, which compareListing() reports as
// damage.
bool CataloguedVolume::walked(QByteArrayView p, std::optional<std::int64_t> size,
                              std::optional<std::int64_t> time, std::vector<VolumeChange>& out) {
    if (p.isEmpty() || p[0] != '\\')
        return false;
    const bool isDir = p.endsWith('\\');
    const qsizetype end = isDir ? p.size() - 1 : p.size();
    const qsizetype start = lastBackslash(p, end) + 1;
    // Refuses an empty name, as in "\A\\", and the root "\" itself, for which start is 0.
    if (start <= 0 || start >= end)
        return false;
    // "\A\B\" has level 3 and its parent level 2; the file "\A\b.txt" has level 2 and lies in the
    // folder at level 2.
    const auto level = std::size_t(std::count(p.begin(), p.end(), '\\'));
    // A folder at level k lies in the one at k - 1; a file at level k in the one at k.
    const std::size_t parentLevel = isDir ? level - 1 : level;
    // A level beyond the vector's end belongs to a folder that has not been listed.
    if (parentLevel == 0 || parentLevel >= m_levels.size())
        return false;
    const std::uint32_t parent = m_levels[parentLevel];
    const std::string_view name(p.data() + start, std::size_t(end - start));
    // Below a folder the catalogue does not know, nothing is looked up and each entry counts as
    // added.
    std::uint32_t index = parent == kNone ? kNone : find(parent, name);
    // The catalogued entry stays unmarked, so the one path is reported twice: added here, and
    // removed by removed().
    if (index != kNone && ((m_entries[index].flags & kDir) != 0) != isDir)
        index = kNone;  // a file where a folder was, or the other way round
    if (isDir) {
        // Also cuts off the deeper levels of the folder just left. After "\A\B\" the line "\C\"
        // leaves levels 0 to 2, so "\C\B\x" is refused until "\C\B\" has been listed. An unknown
        // folder is stored as kNone for its contents to find.
        m_levels.resize(level + 1);
        m_levels[level] = index;
    }
    if (index == kNone) {
        VolumeChange c;
        c.kind = VolumeChange::Kind::Added;
        c.path = realPathOf(p);
        c.isDir = isDir;
        c.newSize = size.value_or(kUnknownSize);
        c.newTime = time;
        out.push_back(std::move(c));
        return true;
    }
    Entry& e = m_entries[index];
    // Keeps removed() from reporting this entry.
    e.flags |= kSeen;
    if (isDir) {
        // The folder itself is there, but its contents could not be listed. The flag makes
        // removed() pass over what the catalogue has below it.
        if (!m_unreadable.empty() &&
            std::binary_search(m_unreadable.begin(), m_unreadable.end(),
                               std::string(p.data(), std::size_t(p.size())))) {
            e.flags |= kUnreadable;
        }
        return true;
    }
    const std::optional<std::int64_t> oldTime = m_times.empty() || m_times[index] == kNoTime
                                                    ? std::nullopt
                                                    : std::optional<std::int64_t>(m_times[index]);
    // A size unknown on either side is not a change.
    const bool sizeChanged = size && e.size >= 0 && *size != e.size;
    // Counts equal times too: run() only wants to know whether any dates could be compared.
    if (time && oldTime)
        ++m_timesCompared;
    const bool timeChanged = time && oldTime && *time != *oldTime;
    if (sizeChanged || timeChanged) {
        VolumeChange c;
        c.kind = VolumeChange::Kind::Changed;
        c.path = realPathOf(p);
        c.oldSize = e.size;
        c.newSize = size.value_or(kUnknownSize);
        // Times are handed over as a pair or not at all, also when only the size changed;
        // changedParts() works out later which of the two differs.
        if (time && oldTime) {
            c.oldTime = oldTime;
            c.newTime = time;
        }
        out.push_back(std::move(c));
    }
    return true;
}

// Climbs from the entry to the root and joins the names in reverse. The climb ends because a
// parent's index is lower than its child's.
QByteArray CataloguedVolume::realPath(std::uint32_t index) const {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = index; i != 0 && i != kNone; i = m_entries[i].parent)
        chain.push_back(i);
    std::string escaped;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        escaped += '\\';
        escaped += nameOf(m_entries[*it]);
    }
    return realPathOf(QByteArrayView(escaped.data(), qsizetype(escaped.size())));
}

// To be called once, after the whole listing has gone through walked(); an entry still unmarked
// then is missing from the medium, unless it is out of sight.
void CataloguedVolume::removed(std::vector<VolumeChange>& out) {
    const bool excluding = m_exclusion && !m_exclusion->empty();
    // Parents come before what they hold, so one pass settles what is out of sight.
    for (std::uint32_t i = 1; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        const Entry& parent = m_entries[e.parent];
        // kHidden passes from parent to child, so one unreadable or excluded folder covers
        // everything below it.
        if ((parent.flags & (kHidden | kUnreadable)) != 0)
            e.flags |= kHidden;
        if ((e.flags & (kSeen | kHidden)) != 0)
            continue;
        QByteArray path = realPath(i);
        if (excluding && (e.flags & kDir) != 0) {
            const QByteArray name =
                listing::unescaped(QByteArrayView(nameOf(e).data(), qsizetype(e.nameLength)));
            // The walk left an excluded folder out, so its absence proves nothing. The path is
            // given without its leading "/", relative to the root.
            if (m_exclusion->excludes(name.constData(), path.constData() + 1)) {
                e.flags |= kHidden;
                continue;
            }
        }
        // A removed folder does not hide its contents: what the catalogue has below it is reported
        // entry by entry as well.
        VolumeChange c;
        c.kind = VolumeChange::Kind::Removed;
        c.path = std::move(path);
        c.isDir = (e.flags & kDir) != 0;
        c.oldSize = e.size;
        if (!m_times.empty() && m_times[i] != kNoTime)
            c.oldTime = m_times[i];
        out.push_back(std::move(c));
    }
}

// Feeds the listing to walked() line by line. An empty `times` means that no dates are compared.
// When it returns false, `out` may already hold changes from the lines before the damage.
bool VolumeDiff::compareListing(CataloguedVolume& catalogued, const QString& listingPath,
                                const std::vector<std::int64_t>& times,
                                std::vector<VolumeChange>& out, QString& error,
                                bool leaveOutMarker) {
    // With the leading backslash it matches only in the root; a file of the same name in a deeper
    // folder is compared like any other.
    static const QByteArray marker = '\\' + QFile::encodeName(kMarkerFileName);
    LineReader lines(listingPath);
    if (!lines.isOpen()) {
        error = QStringLiteral("Can't read the listing file %1: %2")
                    .arg(listingPath, lines.openReason());
        return false;
    }
    const QString damaged = QStringLiteral("The walk's listing is damaged at line %1.");
    QByteArrayView line;
    std::size_t number = 0;
    while (lines.next(line)) {
        // `index` counts from 0 and finds the line's time; `number` counts from 1 and goes into
        // the messages.
        const std::size_t index = number++;
        const auto colon = listing::separatorColon(line);
        // Besides the line's form this checks that a time exists for it, which the lookup below
        // relies on.
        const bool ok = colon.has_value() && listing::sizeOf(line, *colon).has_value() &&
                        (times.empty() || index < times.size());
        if (!ok) {
            error = damaged.arg(number);
            return false;
        }
        if (index == 0)
            continue;  // the root
        // Skipped only after the count has moved on, so the times of later lines still match.
        if (leaveOutMarker && line.sliced(2, *colon - 2) == marker)
            continue;
        const std::optional<std::int64_t> size =
            listing::sizeUnknown(line, *colon) ? std::nullopt : listing::sizeOf(line, *colon);
        const std::optional<std::int64_t> time =
            times.empty() || times[index] == kNoModificationTime
                ? std::nullopt
                : std::optional<std::int64_t>(times[index]);
        if (!catalogued.walked(line.sliced(2, *colon - 2), size, time, out)) {
            error = damaged.arg(number);
            return false;
        }
    }
    // The loop ends alike at the end of the file, on a read error and at an overlong line, so
    // these are told apart here.
    if (lines.error() != 0) {
        error = QStringLiteral("Can't read the listing file %1: %2")
                    .arg(listingPath, QString::fromLocal8Bit(std::strerror(lines.error())));
        return false;
    }
    if (lines.lineTooLong()) {
        error = damaged.arg(number + 1);
        return false;
    }
    if (!times.empty() && number != times.size()) {
        error = damaged.arg(number + 1);
        return false;
    }
    return true;
}

void VolumeDiff::sortChanges(std::vector<VolumeChange>& changes) {
    // "/" sorts before every other byte, so "/A/x" comes before "/A.b".
    auto key = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)) + 1; };
    // One path twice (a file that became a folder): what went before what came.
    auto rank = [](VolumeChange::Kind k) {
        return k == VolumeChange::Kind::Removed ? 0 : k == VolumeChange::Kind::Changed ? 1 : 2;
    };
    std::sort(changes.begin(), changes.end(), [&](const VolumeChange& a, const VolumeChange& b) {
        // Without the key "." (46) would sort before "/" (47) and "/A.b" would come between "/A"
        // and "/A/x". Bytes are taken as unsigned, so those from 128 up follow ASCII.
        const auto order = std::lexicographical_compare_three_way(
            a.path.begin(), a.path.end(), b.path.begin(), b.path.end(),
            [&](char x, char y) { return key(x) <=> key(y); });
        return order != 0 ? order < 0 : rank(a.kind) < rank(b.kind);
    });
}

QString VolumeDiff::countsText(const VolumeDiffResult& result) {
    return QStringLiteral("%1 added, %2 removed, %3 changed")
        .arg(result.added)
        .arg(result.removed)
        .arg(result.changed);
}

// Needed because walked() fills in both sizes even when only the date differs. Both parts stay
// unset for anything added or removed.
VolumeDiff::ChangedParts VolumeDiff::changedParts(const VolumeChange& change) {
    ChangedParts parts;
    if (change.kind != VolumeChange::Kind::Changed)
        return parts;
    parts.size = change.oldSize >= 0 && change.newSize >= 0 && change.oldSize != change.newSize;
    parts.date = change.oldTime && change.newTime && *change.oldTime != *change.newTime;
    return parts;
}

VolumeDiffResult VolumeDiff::run(const VolumeDiffRequest& request,
                                 const std::atomic<bool>& cancel) {
    using End = VolumeDiffResult::End;
    VolumeDiffResult result;
    result.driveType = request.driveType;
    result.volumeId = readVolumeId(request.folder, request.driveType, request.serial);
    if (result.volumeId.isEmpty()) {
        result.end = End::NoId;
        return result;
    }
    result.tableName = volumeTableName(result.volumeId);
    // The name is fixed, so two runs at the same time need different listing folders.
    const QString listingPath = request.listingFolder + QStringLiteral("/walk.tmp");
    try {
        Database db = Database::openForReading(request.databasePath);
        const std::optional<IndexRow> row = readIndexRow(db, result.tableName);
        // Both the Index row and the volume's own table have to be there.
        if (!row || !db.tableExists(result.tableName)) {
            result.end = End::NotCatalogued;
            return result;
        }
        result.volumeName = row->name;
        // The walk runs while the catalogue is read: each waits on its own disk work.
        WalkResult walk;
        // Counts the walked entries when the caller has no counter. It is declared outside the
        // block below, so it outlives the walker.
        std::atomic<std::int64_t> ownCount{0};
        std::atomic<std::int64_t>& entries =
            request.walkedEntries ? *request.walkedEntries : ownCount;
        WalkTimes times;
        DriveWalker::Options walkOptions = request.walkOptions;
        walkOptions.sink = &times;
        std::optional<CataloguedVolume> catalogued;
        {
            // The jthread is joined at the end of the block, so `walk` and `times` are complete
            // when read. If load() throws, the join comes first too, and the handler below deletes
            // the listing only after the walker has stopped writing it.
            std::jthread walker([&] {
                // An exception that left the thread's function would end the program, so it is
                // turned into a failed walk.
                try {
                    walk =
                        DriveWalker::walk(QFile::encodeName(request.folder), QStringLiteral("x:\\"),
                                          listingPath, cancel, entries, walkOptions);
                } catch (const std::exception& e) {
                    walk.status = RunStatus::Failed;
                    walk.message = plainMessage(e);
                }
            });
            catalogued.emplace(CataloguedVolume::load(db, result.tableName));
        }
        db.close();
        if (walk.status != RunStatus::Completed) {
            QFile::remove(listingPath);
            result.end = walk.status == RunStatus::Aborted ? End::Aborted : End::Failed;
            result.message = walk.message;
            return result;
        }
        result.walked = walk.entries;
        result.excluded = walk.excluded;
        result.unreadable = walk.unreadable;
        catalogued->setUnreadable(walk.unreadable);
        catalogued->setExclusion(request.walkOptions.exclude);
        QString error;
        // On a CD-ROM drive the marker is compared like any other file; elsewhere it is left out.
        const bool compared =
            compareListing(*catalogued, listingPath, times.times(), result.changes, error,
                           request.driveType != kDriveCdRom);
        QFile::remove(listingPath);
        result.timesCompared = catalogued->timesCompared() > 0;
        if (!compared) {
            result.message = error;
            return result;
        }
        // Reached only when the whole listing was compared; after a partial one, entries merely
        // not read yet would count as removed.
        catalogued->removed(result.changes);
    } catch (const DbError& e) {
        QFile::remove(listingPath);
        result.message = QStringLiteral("Can't read the catalog: %1").arg(e.message());
        return result;
    }
    sortChanges(result.changes);
    for (const VolumeChange& c : result.changes) {
        switch (c.kind) {
            case VolumeChange::Kind::Added:
                ++result.added;
                break;
            case VolumeChange::Kind::Removed:
                ++result.removed;
                break;
            case VolumeChange::Kind::Changed:
                ++result.changed;
                break;
        }
    }
    // A cancel that comes after the walk has completed still makes the result an aborted one.
    result.end = cancel.load() ? End::Aborted : End::Compared;
    return result;
}

namespace {

// The folder's drive type (and a disc's serial) as the system reports them,
// and a folder of its own for the walk's listing where the request has none.
// Empty, or why no such folder could be made.
QString prepare(VolumeDiffRequest& request, LinuxDriveSystem& drives,
                std::optional<QTemporaryDir>& work) {
    request.driveType = drives.folderDriveType(request.folder);
    if (request.driveType == kDriveCdRom)
        request.serial = drives.folderSerial(request.folder);
    // The walk's listing lies where the catalogue's would, in a folder of its own.
    if (request.listingFolder.isEmpty()) {
        // Qt replaces the X's to get a unique name, and deletes the folder when `work` is
        // destroyed. The caller therefore owns `work` and keeps it until the comparison is over.
        work.emplace(QDir(request.dataFolder).filePath(QStringLiteral("kadrix-diff-XXXXXX")));
        if (!work->isValid()) {
            return QStringLiteral("cannot make a folder for the walk in %1: %2")
                .arg(request.dataFolder, work->errorString());
        }
        request.listingFolder = work->path();
    }
    return {};
}

VolumeDiffResult notPrepared(const VolumeDiffRequest& request, const QString& message) {
    VolumeDiffResult result;
    result.driveType = request.driveType;
    result.message = message;
    return result;
}

}  // namespace

// The request is taken by value because prepare() fills in its drive type, serial and listing
// folder.
VolumeDiffResult VolumeDiff::run(VolumeDiffRequest request, LinuxDriveSystem& drives,
                                 const std::atomic<bool>& cancel) {
    std::optional<QTemporaryDir> work;
    if (const QString error = prepare(request, drives, work); !error.isEmpty())
        return notPrepared(request, error);
    return run(request, cancel);
}

// The comparison runs on a thread of its own, while the calling thread reports progress and passes
// an abort on through `cancel`.
VolumeDiffResult VolumeDiff::run(VolumeDiffRequest request, LinuxDriveSystem& drives,
                                 Progress& progress) {
    std::optional<QTemporaryDir> work;
    if (const QString error = prepare(request, drives, work); !error.isEmpty())
        return notPrepared(request, error);
    std::atomic<std::int64_t> entries{0};
    // A counter brought by the caller is kept, so the caller can go on watching it.
    if (request.walkedEntries == nullptr)
        request.walkedEntries = &entries;
    std::atomic<bool> cancel{false};
    VolumeDiffResult result;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    {
        std::jthread thread([&] {
            VolumeDiffResult r;
            try {
                r = run(request, cancel);
            } catch (const std::exception& e) {
                r.end = VolumeDiffResult::End::Failed;
                r.message = plainMessage(e);
            }
            // The lock is held only to hand the result over, not during the comparison.
            const std::lock_guard lock(mutex);
            result = std::move(r);
            done = true;
            cv.notify_all();
        });
        // This thread keeps the windows alive and carries the abort request over.
        std::unique_lock lock(mutex);
        while (!done) {
            // The timeout sets the pace of the progress updates; a finished comparison wakes the
            // wait at once.
            cv.wait_for(lock, std::chrono::milliseconds(25));
            if (done)
                break;
            // Released while events are handled, so the worker can deliver its result in the
            // meantime.
            lock.unlock();
            progress.walked(request.walkedEntries->load(std::memory_order_relaxed));
            progress.pumpEvents(1);
            // Only asks the worker to stop: the loop goes on until the worker has handed over a
            // result.
            if (progress.abortRequested())
                cancel = true;
            lock.lock();
        }
    }
    // Shows the final count, which may have grown since the last round of the loop.
    progress.walked(request.walkedEntries->load());
    // An abort too late to reach the worker still counts, but it replaces only a finished
    // comparison; a failure or a missing id keeps its own ending. The request is then cleared so
    // that it does not carry over to the next task.
    if (cancel.load() || progress.abortRequested()) {
        if (result.end == VolumeDiffResult::End::Compared)
            result.end = VolumeDiffResult::End::Aborted;
        progress.clearAbort();
    }
    return result;
}

QByteArray VolumeDiff::realPathOfStored(QByteArrayView storedPath) {
    const std::string path = listingPathOf(storedPath);
    if (path.empty() || path[0] != '\\')
        return {};
    // The separators first, then each name unescaped: a "\\" inside a name
    // (escaped as %5C) stays part of the name.
    std::string out;
    out.reserve(path.size());
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        // The empty piece after a folder's closing backslash adds nothing: "\Docs\" gives "/Docs",
        // and the root "\" gives an empty path.
        if (end > start) {
            out += '/';
            listing::appendUnescaped(out,
                                     QByteArrayView(path.data() + start, qsizetype(end - start)));
        }
        start = end + 1;
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

}  // namespace kadrix
