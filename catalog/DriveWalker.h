#pragma once

#include "catalog/ArchiveListing.h"
#include "catalog/FolderExclusion.h"
#include "catalog/RunStatus.h"
#include "store/VolumeRows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kadrix {

class Progress;

struct WalkResult {
    RunStatus status = RunStatus::Completed;
    QString message;           // why a walk failed
    std::int64_t entries = 0;  // lines written, the root line included
    // Folders that could not be read in full (not opened, not listed to the
    // end, or an entry's size not readable), as listing paths, sorted.
    QStringList unreadable;
    std::int64_t excluded = 0;  // folders left out by Options::exclude
};

// A walked entry whose time could not be read carries kNoModificationTime.

// One entry of a walk as the walker found it: the fields of its listing line
// and what the line does not carry. Its views are valid while its batch is.
struct WalkedEntry {
    // The line's path field: "x:\A\B\" for a folder, "x:\A\f.txt" for a
    // file, "x:\" for the root, names escaped as in the listing.
    std::string_view path;
    // A file's bytes. A folder's are known only at its WalkedFolderEnd.
    std::int64_t size = 0;
    bool sizeUnknown = false;  // the size could not be read (the line's unknown marker)
    bool folder = false;
    // The entry's modification time (st_mtim seconds) from the walker's own
    // stat; a folder's comes with its WalkedFolderEnd.
    std::int64_t mtime = kNoModificationTime;
};

// The end of the innermost folder still open (the root's comes last): what
// its listing line was patched to, and its own modification time.
struct WalkedFolderEnd {
    std::int64_t size = 0;
    bool sizeUnknown = false;
    std::int64_t mtime = kNoModificationTime;
};

// Entries and folder ends in listing order, as the walker hands them on.
class WalkBatch {
public:
    void addEntry(std::string_view path, std::int64_t size, bool unknown, bool folder,
                  std::int64_t mtime);
    void addFolderEnd(const WalkedFolderEnd& end);
    [[nodiscard]] std::size_t size() const { return m_records.size(); }
    [[nodiscard]] std::size_t textBytes() const { return m_text.size(); }
    [[nodiscard]] bool empty() const { return m_records.empty(); }

    // Calls entry(const WalkedEntry&) or folderEnd(const WalkedFolderEnd&)
    // for each record in order; stops at the first that returns false.
    template <class OnEntry, class OnEnd>
    bool forEach(OnEntry&& entry, OnEnd&& folderEnd) const {
        for (const Record& r : m_records) {
            const bool go =
                r.end ? folderEnd(WalkedFolderEnd{r.size, r.unknown, r.mtime})
                      : entry(WalkedEntry{std::string_view(m_text).substr(r.offset, r.length),
                                          r.size, r.unknown, r.folder, r.mtime});
            if (!go)
                return false;
        }
        return true;
    }

private:
    struct Record {
        std::size_t offset = 0, length = 0;
        std::int64_t size = 0;
        std::int64_t mtime = kNoModificationTime;
        bool unknown = false, folder = false, end = false;
    };
    std::string m_text;  // the paths, back to back
    std::vector<Record> m_records;
};

// Receives a walk's entries while it runs, on the walk's writer thread, each
// batch once its lines are in the listing file. Returning false stops the
// walk (Failed, with the sink's message).
class WalkSink {
public:
    virtual ~WalkSink() = default;
    [[nodiscard]] virtual bool take(WalkBatch&& batch) = 0;
    [[nodiscard]] virtual QString failure() const = 0;
};

// Lists a folder's tree into a listing file (docs/listing-format.md): the
// root line, then one line per folder and file in depth-first pre-order.
// Never follows a symbolic link (listed as a file of its own size), stays on
// the root's file system (a mount point inside is an empty folder), lists
// hidden entries, lists an unreadable folder without contents, never opens a
// device, socket or FIFO. A folder's size is the total size of the files
// beneath it; a size that could not be read in full is marked unknown. Folders are read in
// parallel; the output keeps its order and memory stays bounded by the tree's depth and folder
// count.
namespace DriveWalker {

struct Options {
    int threads = 0;  // folder readers besides the writer; 0: four, or the cores if fewer
    // Folders neither listed nor walked; none when unset.
    std::shared_ptr<const FolderExclusion> exclude;
    // Also hands every entry on, in listing order, while the walk runs.
    WalkSink* sink = nullptr;
    // The import's: archives looked inside once the tree is in (the walk
    // itself lists every archive as the file it is).
    ArchiveOptions archives;
};

// Walks `folder` (its bytes as the system names it) and appends to the
// listing file at listingPath, writing `root` ("x:\") as the root path.
// Runs on the calling thread until done, `cancel` is set (Aborted) or a
// resource runs out (Failed: descriptors, disk). `entries` counts lines.
[[nodiscard]] WalkResult walk(const QByteArray& folder, const QString& root,
                              const QString& listingPath, const std::atomic<bool>& cancel,
                              std::atomic<std::int64_t>& entries, const Options& options);
[[nodiscard]] WalkResult walk(const QByteArray& folder, const QString& root,
                              const QString& listingPath, const Options& options);

}  // namespace DriveWalker

// The walk of a catalogue run: caption "Recursing drive tree...", the walk on
// a thread of its own while this thread keeps pumping events, reporting the
// entries walked and honouring the abort flag (Aborted, flag cleared).
[[nodiscard]] WalkResult WalkDrive(const QString& root, const QString& folder,
                                   const QString& listingPath, Progress& progress,
                                   const DriveWalker::Options& options = {});

}  // namespace kadrix
