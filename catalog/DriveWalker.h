#pragma once

#include "catalog/FolderExclusion.h"
#include "catalog/RunStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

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
    int threads = 0;  // folder readers besides the writer; 0: as the machine has cores
    // Folders neither listed nor walked; none when unset.
    std::shared_ptr<const FolderExclusion> exclude;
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
