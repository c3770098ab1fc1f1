// The walk's readers: one folder read into listing lines and sub-folders.
#include "catalog/ListingFormat.h"
#include "catalog/TreeWalk.h"

#include <charconv>
#include <utility>

namespace kadrix::walking {

bool Walk::excluded(const Node& node, const char* name, std::string& relative) {
    if (!excludesFolder(m_exclude, node.relative, name, relative))
        return false;
    m_excluded.fetch_add(1, std::memory_order_relaxed);
    return true;
}

std::shared_ptr<DirFd> Walk::openFolder(Node& node) {
    OpenedFolder folder = openSubFolder(node.parentFd->get(), node.name.c_str());
    node.parentFd.reset();
    if (!folder.fd.ok()) {
        const int openError = folder.error;
        // Out of descriptors stops the walk; anything else (no access,
        // vanished, swapped for a link) leaves the folder empty.
        if (openError == EMFILE || openError == ENFILE || openError == ENOMEM) {
            fail(openError, "Can't open a folder");
        } else if (openError != ENOENT && openError != ENOTDIR && openError != ELOOP) {
            // Vanished or swapped for a file or link is no folder to read;
            // anything else is one we could not read.
            unreadable(node);
        }
        return nullptr;
    }
    if (!folder.statted)
        return nullptr;
    node.mtime = std::int64_t(folder.st.st_mtim.tv_sec);
    if (!folder.readable(m_rootDev))
        return nullptr;  // a mount point
    return std::make_shared<DirFd>(std::move(folder.fd));
}

void Walk::scan(Node& node, std::shared_ptr<DirFd> ownFd, ListingOut* out) {
    if (!ownFd)
        ownFd = openFolder(node);
    if (!ownFd)
        return;
    Scan s{node, std::move(ownFd), out, {}, {}, 0};
    DirectoryReader reader(s.fd->get());
    while (!cancelled() && reader.read()) {
        reader.forEach([&](DirEntry& entry) { takeEntry(s, entry); });
        // Sub-folders found so far go to the readers at once.
        if (!s.fresh.empty())
            deliver(node, s.chunk, s.fresh, out);
    }
    if (reader.failed())
        unreadable(node);  // a folder that cannot be read on
    deliver(node, s.chunk, s.fresh, out);
}

void Walk::takeEntry(Scan& s, DirEntry& entry) {
    struct stat st {};
    bool statted = false;
    bool sizeKnown = true;
    if (entry.type != DT_DIR) {
        // DT_UNKNOWN comes from file systems that leave the type to stat.
        switch (statEntry(s.fd->get(), entry, st)) {
            case EntryStat::Read:
                statted = true;
                break;
            case EntryStat::Vanished:
                return;
            case EntryStat::NotReadable:
                // Listed but not searchable (no "x" right): the entry is
                // there, its size is not known.
                sizeKnown = false;
                unreadable(s.node);
                break;
        }
    }
    if (entry.type == DT_DIR)
        addSubFolder(s, entry);
    else
        addFileLine(s, entry, statted ? &st : nullptr, sizeKnown);
}

void Walk::addSubFolder(Scan& s, const DirEntry& entry) {
    const Node& node = s.node;
    std::string relative;
    if (excluded(node, entry.name, relative))
        return;
    auto child = std::make_unique<Node>();
    child->name.assign(entry.name, entry.length);
    child->relative = std::move(relative);
    child->prefix.reserve(node.prefix.size() + entry.length + 1);
    child->prefix = node.prefix;
    listing::appendEscaped(child->prefix, entry.name, entry.length);
    child->prefix += '\\';
    child->key.reserve(node.key.size() + 1);
    child->key = node.key;
    child->key.push_back(s.ordinal++);
    child->parentFd = s.fd;
    s.fresh.push_back(child.get());
    s.node.children.push_back(std::move(child));
}

void Walk::addFileLine(Scan& s, const DirEntry& entry, const struct stat* st, bool sizeKnown) {
    const std::int64_t size = st ? std::int64_t(st->st_size) : 0;
    s.node.fileBytes += size;
    Chunk& chunk = s.chunk;
    const std::size_t lineStart = chunk.text.size();
    chunk.text += s.node.prefix;
    listing::appendEscaped(chunk.text, entry.name, entry.length);
    if (m_keepMarks) {
        chunk.marks.push_back({lineStart, chunk.text.size() - lineStart, size,
                               st ? std::int64_t(st->st_mtim.tv_sec) : kNoModificationTime,
                               !sizeKnown});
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
        deliver(s.node, chunk, s.fresh, s.out);
}

// Caller holds the mutex.
void Walk::queueFolders(std::vector<Node*>& fresh) {
    for (Node* n : fresh)
        m_queue.insert(n);
    wakeReaders(fresh.size());
    fresh.clear();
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
            queueFolders(fresh);
        }
        return;
    }
    std::unique_lock lock(m_mutex);
    queueFolders(fresh);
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

}  // namespace kadrix::walking
