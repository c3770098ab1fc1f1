#pragma once

// The walk of one tree: readers that read folders ahead in parallel, and the
// writer (the calling thread) that puts their lines into the listing in
// pre-order. Internal to the walker.
#include "catalog/DirectoryReader.h"
#include "catalog/DriveWalker.h"
#include "catalog/ListingOut.h"
#include "catalog/WalkNode.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kadrix::walking {

class Walk {
public:
    Walk(const std::atomic<bool>& cancel, std::atomic<std::int64_t>& entries, dev_t rootDev,
         int threads, const FolderExclusion* exclude, bool keepMarks)
        : m_cancel(cancel),
          m_entries(entries),
          m_rootDev(rootDev),
          m_threads(threads),
          m_exclude(exclude && !exclude->empty() ? exclude : nullptr),
          m_keepMarks(keepMarks) {}

    [[nodiscard]] WalkResult run(std::unique_ptr<Node> root, std::shared_ptr<DirFd> rootFd,
                                 ListingOut& out);

private:
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    // Folders read ahead of the writer, at most (see TreeWalk.cpp).
    static int readAhead();
    // The bytes the folders read ahead may hold, at most.
    static constexpr std::size_t kBufferedLimit = 32u << 20;
    // Waits end this often to see an abort that nobody signals.
    static constexpr std::chrono::milliseconds kPoll{50};

    // What the read of one folder has gathered and not yet handed on.
    struct Scan {
        Node& node;
        std::shared_ptr<DirFd> fd;
        ListingOut* out;
        Chunk chunk;
        std::vector<Node*> fresh;  // sub-folders found, not yet queued
        std::uint32_t ordinal = 0;
    };

    [[nodiscard]] bool cancelled() const {
        return m_cancel.load(std::memory_order_relaxed) || m_stop.load(std::memory_order_relaxed);
    }
    void fail(int error, const char* what);
    // True when the sub-folder `name` of `node` is left out (and counted);
    // else its relative path, when the patterns need it, is in `relative`.
    bool excluded(const Node& node, const char* name, std::string& relative);
    // The listing could not be written, or the sink refused the entries.
    void failWriting(const ListingOut& out);
    // Marks a folder as not read in full, and counts it once.
    void unreadable(Node& node);

    // The readers' side (FolderScan.cpp and TreeWalk.cpp).
    void worker();
    // Wakes as many idle readers as there are new folders, not all of them
    // for each (they would only contend for the lock and sleep again).
    void wakeReaders(std::size_t folders) {
        for (std::size_t i = 0; i < std::min<std::size_t>(folders, std::size_t(m_threads)); ++i)
            m_workCv.notify_one();
    }
    // Reads one folder. With `out` the lines go straight to the listing (the
    // writer reads the folder itself); otherwise they queue on the node.
    void scan(Node& node, std::shared_ptr<DirFd> ownFd, ListingOut* out);
    // Opens a queued folder relative to its parent; null when there is
    // nothing to read in it (not opened, or a mount point).
    std::shared_ptr<DirFd> openFolder(Node& node);
    void takeEntry(Scan& scan, DirEntry& entry);
    void addSubFolder(Scan& scan, const DirEntry& entry);
    void addFileLine(Scan& scan, const DirEntry& entry, const struct stat* st, bool sizeKnown);
    void deliver(Node& node, Chunk& chunk, std::vector<Node*>& fresh, ListingOut* out);
    void queueFolders(std::vector<Node*>& fresh);

    // The writer's side (TreeWalk.cpp).
    [[nodiscard]] bool walkTree(Node& root, std::shared_ptr<DirFd> rootFd, ListingOut& out);
    // A folder of the writer's path down the tree, and its next sub-folder.
    struct Frame {
        Node* node;
        std::size_t next = 0;
    };
    [[nodiscard]] bool endFolder(Node& node, Frame* parent, ListingOut& out);
    void stopReaders(bool ok);
    [[nodiscard]] WalkResult result(const ListingOut& out);
    bool consume(Node& node, ListingOut& out);
    bool writeFolderLine(Node& node, ListingOut& out);

    const std::atomic<bool>& m_cancel;
    std::atomic<std::int64_t>& m_entries;
    const dev_t m_rootDev;
    const int m_threads;
    const FolderExclusion* const m_exclude;
    std::atomic<std::int64_t> m_excluded{0};
    const bool m_keepMarks;  // a sink takes the entries: chunks say where their lines are

    std::mutex m_mutex;
    std::condition_variable m_workCv;    // workers wait for folders
    std::condition_variable m_writerCv;  // the writer waits for lines
    std::condition_variable m_spaceCv;   // readers wait for buffer space
    std::set<Node*, KeyLess> m_queue;
    int m_inFlight = 0;  // folders taken by readers and not yet written
    std::size_t m_buffered = 0;
    Node* m_current = nullptr;  // the folder the writer waits for
    bool m_finished = false;
    std::atomic<bool> m_stop{false};
    int m_error = 0;
    QString m_failure;
    std::vector<std::string> m_unreadable;  // guarded by the mutex
    bool m_sinkFailed = false;              // guarded by the mutex
};

}  // namespace kadrix::walking
