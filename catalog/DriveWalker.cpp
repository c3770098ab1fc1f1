#include "catalog/DriveWalker.h"

#include "catalog/FileDescriptor.h"
#include "catalog/ListingFormat.h"
#include "store/Progress.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

// A folder descriptor is shared by the folder's sub-folders until each has
// opened itself relative to it (no paths, so no PATH_MAX and no races).
using DirFd = FileDescriptor;

// Where a line of a chunk is, and what a sink needs that the text does not say.
struct LineMark {
    std::size_t start = 0;  // the line's first byte in the chunk
    std::size_t pathLength = 0;
    std::int64_t size = 0;
    std::int64_t mtime = kNoModificationTime;
    bool unknown = false;
};

struct Chunk {
    std::string text;
    std::int64_t lines = 0;
    std::vector<LineMark> marks;  // kept only when the walk has a sink
};

enum class NodeState { Queued, Scanning, Done };

// One folder of the tree. Lives from its discovery until its subtree has
// been written, so memory follows the folders, never the files.
struct Node {
    std::string name;                // as the system names it, for openat
    std::string prefix;              // its listing path, "x:\A\B\" with names escaped
    std::string relative;            // "A/B" as the system names it, when exclusion needs it
    std::vector<std::uint32_t> key;  // position in pre-order
    std::shared_ptr<DirFd> parentFd;

    // Guarded by the walker's mutex.
    NodeState state = NodeState::Queued;
    std::deque<Chunk> chunks;
    std::vector<std::unique_ptr<Node>> children;  // sub-folders, in discovery order
    std::int64_t fileBytes = 0;
    // Something in or beneath it could not be read: its size is a lower bound.
    bool unknown = false;
    std::int64_t mtime = kNoModificationTime;  // set when the folder is opened

    // The writer's own.
    std::uint64_t sizeOffset = 0;
    std::int64_t total = 0;
};

struct KeyLess {
    bool operator()(const Node* a, const Node* b) const {
        return std::lexicographical_compare(a->key.begin(), a->key.end(), b->key.begin(),
                                            b->key.end());
    }
};

// The listing file, written at explicit offsets so folder sizes can be
// patched in place once their subtree is complete.
class ListingOut {
public:
    ListingOut(int fd, std::uint64_t start, WalkSink* sink)
        : m_fd(fd), m_base(start), m_sink(sink) {
        m_buf.reserve(kSize);
    }

    [[nodiscard]] bool hasSink() const { return m_sink != nullptr; }

    // A chunk of file lines, to the file and to the sink.
    bool appendChunk(const Chunk& chunk) {
        if (!chunk.text.empty() && !append(chunk.text))
            return false;
        if (!m_sink)
            return true;
        const std::string_view text(chunk.text);
        for (const LineMark& m : chunk.marks) {
            m_batch.addEntry(text.substr(m.start, m.pathLength), m.size, m.unknown, false, m.mtime);
        }
        return passOn(false);
    }

    // A folder's line with its size to come (see patch).
    bool appendFolder(std::string_view prefix, std::uint64_t& sizeOffset) {
        static const std::string zeros(listing::kFolderSizeWidth, '0');
        bool ok = append(prefix) && append(":");
        sizeOffset = offset();
        ok = ok && append(zeros) && append(listing::kLineEnd);
        if (ok && m_sink) {
            m_batch.addEntry(prefix, 0, false, true, kNoModificationTime);
            ok = passOn(false);
        }
        return ok;
    }

    // A folder's end: its size into its line, and the end to the sink.
    bool endFolder(std::uint64_t sizeOffset, std::int64_t total, bool unknown, std::int64_t mtime) {
        if (!patch(sizeOffset, total, unknown))
            return false;
        if (!m_sink)
            return true;
        m_batch.addFolderEnd({std::max<std::int64_t>(total, 0), unknown, mtime});
        return passOn(false);
    }

    // Hands the batch to the sink when it is full enough, or at `force`.
    bool passOn(bool force) {
        if (!m_sink || m_batch.empty())
            return true;
        if (!force && m_batch.size() < kBatchRecords && m_batch.textBytes() < kBatchText)
            return true;
        if (!m_sink->take(std::move(m_batch))) {
            m_sinkFailed = true;
            return false;
        }
        m_batch = WalkBatch();
        return true;
    }

    [[nodiscard]] bool sinkFailed() const { return m_sinkFailed; }
    [[nodiscard]] QString sinkFailure() const { return m_sink ? m_sink->failure() : QString(); }

    [[nodiscard]] std::uint64_t offset() const { return m_base + m_buf.size(); }

    bool append(std::string_view text) {
        if (m_buf.size() + text.size() > kSize && !flush())
            return false;
        if (text.size() > kSize)
            return writeAt(m_base, text.data(), text.size(), m_base);
        m_buf.append(text);
        return true;
    }

    bool patch(std::uint64_t at, std::int64_t value, bool unknown) {
        char digits[listing::kFolderSizeWidth];
        std::fill(std::begin(digits), std::end(digits), '0');
        // An unknown size keeps the placeholder's width: fewer digits, then
        // the marker field.
        const std::size_t width =
            unknown ? sizeof digits - listing::kUnknownMarker.size() : sizeof digits;
        if (unknown) {
            std::memcpy(digits + width, listing::kUnknownMarker.data(),
                        listing::kUnknownMarker.size());
            value = std::min<std::int64_t>(value, listing::kMaxUnknownFolderSize);
        }
        char tmp[32];
        const auto r = std::to_chars(tmp, tmp + sizeof tmp, value < 0 ? 0 : value);
        const auto n = std::size_t(r.ptr - tmp);
        std::memcpy(digits + width - n, tmp, n);
        if (at >= m_base) {
            std::memcpy(m_buf.data() + (at - m_base), digits, sizeof digits);
            return true;
        }
        std::uint64_t unused = 0;
        return writeAt(at, digits, sizeof digits, unused);
    }

    bool flush() {
        if (m_buf.empty())
            return true;
        if (!writeAt(m_base, m_buf.data(), m_buf.size(), m_base))
            return false;
        m_buf.clear();
        return true;
    }

    [[nodiscard]] int error() const { return m_error; }

private:
    static constexpr std::size_t kSize = 1 << 20;
    static constexpr std::size_t kBatchRecords = 4096;
    static constexpr std::size_t kBatchText = 256 * 1024;

    // Writes all of data at `at`; on success `next` is the offset after it.
    bool writeAt(std::uint64_t at, const char* data, std::size_t size, std::uint64_t& next) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += std::size_t(n);
        }
        next = at + size;
        return true;
    }

    int m_fd;
    std::uint64_t m_base;
    std::string m_buf;
    int m_error = 0;
    WalkSink* m_sink;
    WalkBatch m_batch;
    bool m_sinkFailed = false;
};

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

    WalkResult run(std::unique_ptr<Node> root, std::shared_ptr<DirFd> rootFd, ListingOut& out);

private:
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    // Folders read ahead of the writer, and the bytes they may hold, at most.
    // Each may keep a descriptor open for its sub-folders, so the look-ahead
    // also stays well inside the process's descriptor limit.
    static int readAhead() {
        static const int value = [] {
            struct rlimit rl {};
            if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
                return 512;
            return int(std::clamp<rlim_t>(rl.rlim_cur / 4, 16, 512));
        }();
        return value;
    }
    static constexpr std::size_t kBufferedLimit = 32u << 20;
    // Waits end this often to see an abort that nobody signals.
    static constexpr std::chrono::milliseconds kPoll{50};

    bool cancelled() const {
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
    void deliver(Node& node, Chunk& chunk, std::vector<Node*>& fresh, ListingOut* out);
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

void Walk::unreadable(Node& node) {
    std::lock_guard lock(m_mutex);
    if (node.unknown)
        return;
    node.unknown = true;
    m_unreadable.push_back(node.prefix);
}

bool Walk::excluded(const Node& node, const char* name, std::string& relative) {
    if (!m_exclude)
        return false;
    if (m_exclude->matchesPaths()) {
        relative = node.relative;
        if (!relative.empty())
            relative += '/';
        relative += name;
    }
    if (!m_exclude->excludes(name, relative.c_str()))
        return false;
    m_excluded.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void Walk::fail(int error, const char* what) {
    std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty()) {
        m_error = error;
        m_failure = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                 QString::fromLocal8Bit(std::strerror(error)));
    }
    m_stop = true;
    m_workCv.notify_all();
    m_writerCv.notify_all();
    m_spaceCv.notify_all();
}

void Walk::failWriting(const ListingOut& out) {
    if (out.sinkFailed()) {
        std::lock_guard lock(m_mutex);
        m_sinkFailed = true;
    }
    fail(out.sinkFailed() ? 0 : out.error(), "Can't write the listing file");
}

void Walk::deliver(Node& node, Chunk& chunk, std::vector<Node*>& fresh, ListingOut* out) {
    if (out) {
        if (!out->appendChunk(chunk))
            failWriting(*out);
        m_entries.fetch_add(chunk.lines, std::memory_order_relaxed);
        chunk.text.clear();
        chunk.marks.clear();
        chunk.lines = 0;
        if (!fresh.empty()) {
            std::lock_guard lock(m_mutex);
            for (Node* n : fresh)
                m_queue.insert(n);
            wakeReaders(fresh.size());
        }
        fresh.clear();
        return;
    }
    std::unique_lock lock(m_mutex);
    for (Node* n : fresh)
        m_queue.insert(n);
    wakeReaders(fresh.size());
    fresh.clear();
    if (!chunk.text.empty()) {
        m_buffered += chunk.text.size();
        node.chunks.push_back(std::move(chunk));
        m_writerCv.notify_one();
    }
    chunk = Chunk{};
    // The folder the writer waits for never waits for space, so the writer
    // always gets on.
    while (!(m_buffered <= kBufferedLimit || m_current == &node || cancelled())) {
        m_spaceCv.wait_for(lock, kPoll);
    }
}

void Walk::scan(Node& node, std::shared_ptr<DirFd> ownFd, ListingOut* out) {
    if (!ownFd) {
        const int fd = ::openat(node.parentFd->get(), node.name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        node.parentFd.reset();
        if (fd < 0) {
            // Out of descriptors stops the walk; anything else (no access,
            // vanished, swapped for a link) leaves the folder empty.
            if (openError == EMFILE || openError == ENFILE || openError == ENOMEM) {
                fail(openError, "Can't open a folder");
            } else if (openError != ENOENT && openError != ENOTDIR && openError != ELOOP) {
                // Vanished or swapped for a file or link is no folder to read;
                // anything else is one we could not read.
                unreadable(node);
            }
            return;
        }
        ownFd = std::make_shared<DirFd>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return;
        node.mtime = std::int64_t(st.st_mtim.tv_sec);
        if (st.st_dev != m_rootDev)
            return;  // a mount point
    }
    const int dirFd = ownFd->get();
    Chunk chunk;
    std::vector<Node*> fresh;
    std::uint32_t ordinal = 0;
    alignas(8) char buf[64 * 1024];
    while (!cancelled()) {
        const ssize_t got = ::getdents64(dirFd, buf, sizeof buf);
        if (got < 0)
            unreadable(node);  // a folder that cannot be read on
        if (got <= 0)
            break;
        for (ssize_t pos = 0; pos < got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buf + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const std::size_t len = std::strlen(name);
            unsigned type = d->d_type;
            struct stat st {};
            bool statted = false;
            bool sizeKnown = true;
            if (type != DT_DIR) {
                // DT_UNKNOWN comes from file systems that leave the type to stat.
                if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    statted = true;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                } else if (errno == ENOENT) {
                    continue;  // vanished since the folder was read
                } else {
                    // Listed but not searchable (no "x" right): the entry
                    // is there, its size is not known.
                    sizeKnown = false;
                    unreadable(node);
                    if (type == DT_UNKNOWN)
                        type = DT_REG;
                }
            }
            if (type == DT_DIR) {
                std::string relative;
                if (excluded(node, name, relative))
                    continue;
                auto child = std::make_unique<Node>();
                child->name.assign(name, len);
                child->relative = std::move(relative);
                child->prefix.reserve(node.prefix.size() + len + 1);
                child->prefix = node.prefix;
                listing::appendEscaped(child->prefix, name, len);
                child->prefix += '\\';
                child->key.reserve(node.key.size() + 1);
                child->key = node.key;
                child->key.push_back(ordinal++);
                child->parentFd = ownFd;
                fresh.push_back(child.get());
                node.children.push_back(std::move(child));
                continue;
            }
            const std::int64_t size = statted ? std::int64_t(st.st_size) : 0;
            node.fileBytes += size;
            const std::size_t lineStart = chunk.text.size();
            chunk.text += node.prefix;
            listing::appendEscaped(chunk.text, name, len);
            if (m_keepMarks) {
                chunk.marks.push_back(
                    {lineStart, chunk.text.size() - lineStart, size,
                     statted ? std::int64_t(st.st_mtim.tv_sec) : kNoModificationTime, !sizeKnown});
            }
            chunk.text += ':';
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, size);
            chunk.text.append(digits, r.ptr);
            if (!sizeKnown)
                chunk.text += listing::kUnknownMarker;
            chunk.text += listing::kLineEnd;
            ++chunk.lines;
            if (chunk.text.size() >= kChunkBytes)
                deliver(node, chunk, fresh, out);
        }
        // Sub-folders found so far go to the readers at once.
        if (!fresh.empty())
            deliver(node, chunk, fresh, out);
    }
    deliver(node, chunk, fresh, out);
}

void Walk::worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!(m_finished || cancelled() || (!m_queue.empty() && m_inFlight < readAhead()))) {
            m_workCv.wait_for(lock, kPoll);
        }
        if (m_finished || cancelled())
            return;
        Node* node = *m_queue.begin();
        m_queue.erase(m_queue.begin());
        node->state = NodeState::Scanning;
        ++m_inFlight;
        lock.unlock();
        scan(*node, nullptr, nullptr);
        lock.lock();
        node->state = NodeState::Done;
        m_writerCv.notify_one();  // the one writer
    }
}

bool Walk::writeFolderLine(Node& node, ListingOut& out) {
    const bool ok = out.appendFolder(node.prefix, node.sizeOffset);
    m_entries.fetch_add(1, std::memory_order_relaxed);
    if (!ok)
        failWriting(out);
    return ok;
}

bool Walk::consume(Node& node, ListingOut& out) {
    std::unique_lock lock(m_mutex);
    if (node.state == NodeState::Queued) {
        m_queue.erase(&node);
        node.state = NodeState::Scanning;
        lock.unlock();
        scan(node, nullptr, &out);
        lock.lock();
        node.state = NodeState::Done;
        return !cancelled();
    }
    m_current = &node;
    m_spaceCv.notify_all();
    for (;;) {
        while (!node.chunks.empty()) {
            Chunk chunk = std::move(node.chunks.front());
            node.chunks.pop_front();
            m_buffered -= chunk.text.size();
            m_spaceCv.notify_all();
            lock.unlock();
            const bool ok = out.appendChunk(chunk);
            m_entries.fetch_add(chunk.lines, std::memory_order_relaxed);
            if (!ok)
                failWriting(out);
            lock.lock();
        }
        if (cancelled())
            break;
        if (node.state == NodeState::Done)
            break;
        m_writerCv.wait_for(lock, kPoll);
    }
    m_current = nullptr;
    --m_inFlight;
    wakeReaders(1);
    return !cancelled();
}

WalkResult Walk::run(std::unique_ptr<Node> root, std::shared_ptr<DirFd> rootFd, ListingOut& out) {
    std::vector<std::jthread> workers;
    for (int i = 0; i < m_threads; ++i)
        workers.emplace_back([this] { worker(); });

    struct Frame {
        Node* node;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    bool ok = writeFolderLine(*root, out);
    if (ok) {
        root->state = NodeState::Scanning;
        scan(*root, std::move(rootFd), &out);
        root->state = NodeState::Done;
        ok = !cancelled();
        stack.push_back({root.get()});
    }
    while (ok && !stack.empty()) {
        Frame& f = stack.back();
        Node& node = *f.node;
        std::unique_lock lock(m_mutex);
        const bool more = f.next < node.children.size();
        Node* child = more ? node.children[f.next].get() : nullptr;
        lock.unlock();
        if (more) {
            ++f.next;
            ok = writeFolderLine(*child, out) && consume(*child, out);
            stack.push_back({child});
            continue;
        }
        node.total += node.fileBytes;
        if (!out.endFolder(node.sizeOffset, node.total, node.unknown, node.mtime)) {
            failWriting(out);
            ok = false;
        }
        stack.pop_back();
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.node->total += node.total;
            lock.lock();
            // A size beneath that is not known makes every size above it a
            // lower bound.
            parent.node->unknown = parent.node->unknown || node.unknown;
            parent.node->children[parent.next - 1].reset();
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_stop = m_stop || !ok;
        m_workCv.notify_all();
        m_spaceCv.notify_all();
    }
    workers.clear();  // joins
    if (ok && !out.flush())
        failWriting(out);
    else if (ok && !cancelled() && !out.passOn(true))
        failWriting(out);

    WalkResult result;
    result.entries = m_entries.load();
    result.excluded = m_excluded.load();
    std::sort(m_unreadable.begin(), m_unreadable.end());
    for (const std::string& path : m_unreadable)
        result.unreadable.push_back(QString::fromUtf8(path));
    if (m_sinkFailed) {
        // The sink's own reason (an engine error) stands for the walk's.
        result.status = RunStatus::Failed;
        result.message = out.sinkFailure();
    } else if (!m_failure.isEmpty()) {
        result.status = RunStatus::Failed;
        result.message = m_failure;
    } else if (m_cancel.load()) {
        result.status = RunStatus::Aborted;
    }
    return result;
}

}  // namespace

void WalkBatch::addEntry(std::string_view path, std::int64_t size, bool unknown, bool folder,
                         std::int64_t mtime) {
    m_records.push_back({m_text.size(), path.size(), size, mtime, unknown, folder, false});
    m_text.append(path);
}

void WalkBatch::addFolderEnd(const WalkedFolderEnd& end) {
    m_records.push_back({0, 0, end.size, end.mtime, end.sizeUnknown, true, true});
}

WalkResult DriveWalker::walk(const QByteArray& folder, const QString& root,
                             const QString& listingPath, const std::atomic<bool>& cancel,
                             std::atomic<std::int64_t>& entries, const Options& options) {
    WalkResult result;
    result.status = RunStatus::Failed;
    // The drive's own folder may be reached through a link the user mapped.
    auto rootFd =
        std::make_shared<DirFd>(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (rootFd->get() < 0 || ::fstat(rootFd->get(), &st) != 0) {
        result.message =
            QStringLiteral("Can't read the drive's root folder %1: %2")
                .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    const int out =
        ::open(QFile::encodeName(listingPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat outSt {};
    if (out < 0 || ::fstat(out, &outSt) != 0) {
        result.message = QStringLiteral("Can't write the listing file %1: %2")
                             .arg(listingPath, QString::fromLocal8Bit(std::strerror(errno)));
        if (out >= 0)
            ::close(out);
        return result;
    }
    DirFd outGuard(out);
    ListingOut listingOut(out, std::uint64_t(outSt.st_size), options.sink);

    auto node = std::make_unique<Node>();
    node->prefix = root.toStdString();
    node->mtime = std::int64_t(st.st_mtim.tv_sec);

    int threads = options.threads;
    // Four readers walk as fast as eight and contend less for the lock (and
    // leave a core to an import running alongside).
    if (threads <= 0)
        threads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    // One thread means the writer reads every folder itself.
    Walk walk(cancel, entries, st.st_dev, threads > 1 ? threads : 0, options.exclude.get(),
              options.sink != nullptr);
    result = walk.run(std::move(node), std::move(rootFd), listingOut);
    if (!outGuard.close() && result.status == RunStatus::Completed) {
        result.status = RunStatus::Failed;
        result.message = QStringLiteral("Can't write the listing file %1: %2")
                             .arg(listingPath, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return result;
}

WalkResult DriveWalker::walk(const QByteArray& folder, const QString& root,
                             const QString& listingPath, const Options& options) {
    const std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> entries{0};
    return walk(folder, root, listingPath, cancel, entries, options);
}

WalkResult WalkDrive(const QString& root, const QString& folder, const QString& listingPath,
                     Progress& progress, const DriveWalker::Options& options) {
    progress.setCaption(QStringLiteral("Recursing drive tree..."));
    progress.pumpEvents(1);

    std::atomic<bool> cancel{false};
    std::atomic<std::int64_t> entries{0};
    WalkResult result;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    const QByteArray folderBytes = QFile::encodeName(folder);
    {
        std::jthread thread([&] {
            WalkResult r;
            try {
                r = DriveWalker::walk(folderBytes, root, listingPath, cancel, entries, options);
            } catch (const std::exception& e) {
                r.status = RunStatus::Failed;
                r.message = QString::fromLocal8Bit(e.what());
            }
            std::lock_guard lock(mutex);
            result = std::move(r);
            done = true;
            cv.notify_all();
        });
        // This thread keeps the windows alive and carries the abort request over.
        std::unique_lock lock(mutex);
        while (!done) {
            cv.wait_for(lock, std::chrono::milliseconds(25));
            if (done)
                break;
            lock.unlock();
            progress.walked(entries.load(std::memory_order_relaxed));
            progress.pumpEvents(1);
            if (progress.abortRequested())
                cancel = true;
            lock.lock();
        }
    }
    progress.walked(entries.load());
    if (result.status != RunStatus::Failed && (cancel.load() || progress.abortRequested())) {
        result.status = RunStatus::Aborted;
    }
    if (result.status == RunStatus::Aborted)
        progress.clearAbort();
    return result;
}

}  // namespace kadrix
