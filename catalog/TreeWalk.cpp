// The walk's threads: the readers taking folders in pre-order, and the
// writer putting their lines into the listing in that order.
#include "catalog/TreeWalk.h"

#include "store/DbError.h"

#include <cstring>
#include <thread>
#include <utility>

#include <sys/resource.h>

namespace kadrix::walking {

// Each folder read ahead may keep a descriptor open for its sub-folders, so
// the look-ahead also stays well inside the process's descriptor limit.
int Walk::readAhead() {
    static const int value = [] {
        struct rlimit rl {};
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
            return 512;
        return int(std::clamp<rlim_t>(rl.rlim_cur / 4, 16, 512));
    }();
    return value;
}

void Walk::unreadable(Node& node) {
    std::lock_guard lock(m_mutex);
    if (node.unknown)
        return;
    node.unknown = true;
    m_unreadable.push_back(node.prefix);
}

void Walk::fail(int error, const char* what) {
    std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty()) {
        m_error = error;
        m_failure = QStringLiteral("%1: %2").arg(QLatin1String(what), systemReason(error));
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

// The writer's way down the tree in pre-order: each folder's line, its
// files, its sub-folders, then its size patched in at its end.
bool Walk::walkTree(Node& root, std::shared_ptr<DirFd> rootFd, ListingOut& out) {
    std::vector<Frame> stack;
    bool ok = writeFolderLine(root, out);
    if (ok) {
        root.state = NodeState::Scanning;
        scan(root, std::move(rootFd), &out);
        root.state = NodeState::Done;
        ok = !cancelled();
        stack.push_back({&root});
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
        stack.pop_back();
        ok = endFolder(node, stack.empty() ? nullptr : &stack.back(), out);
    }
    return ok;
}

// A folder whose subtree is written: its size into its line, its total and
// state into its parent's, and the node gone.
bool Walk::endFolder(Node& node, Frame* parent, ListingOut& out) {
    node.total += node.fileBytes;
    bool ok = true;
    if (!out.endFolder(node.sizeOffset, node.total, node.unknown, node.mtime)) {
        failWriting(out);
        ok = false;
    }
    if (parent) {
        parent->node->total += node.total;
        std::lock_guard lock(m_mutex);
        // A size beneath that is not known makes every size above it a
        // lower bound.
        parent->node->unknown = parent->node->unknown || node.unknown;
        parent->node->children[parent->next - 1].reset();
    }
    return ok;
}

void Walk::stopReaders(bool ok) {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_stop = m_stop || !ok;
    m_workCv.notify_all();
    m_spaceCv.notify_all();
}

WalkResult Walk::result(const ListingOut& out) {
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

WalkResult Walk::run(std::unique_ptr<Node> root, std::shared_ptr<DirFd> rootFd, ListingOut& out) {
    // The root owns every node, so it outlives the readers.
    std::vector<std::jthread> workers;
    for (int i = 0; i < m_threads; ++i)
        workers.emplace_back([this] { worker(); });
    const bool ok = walkTree(*root, std::move(rootFd), out);
    stopReaders(ok);
    workers.clear();  // joins
    if (ok && !out.flush())
        failWriting(out);
    else if (ok && !cancelled() && !out.passOn(true))
        failWriting(out);
    return result(out);
}

}  // namespace kadrix::walking
