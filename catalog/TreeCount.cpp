#include "catalog/TreeCount.h"

#include "catalog/DirectoryReader.h"
#include "catalog/FileDescriptor.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

// A folder still to be read, opened relative to its parent's descriptor.
struct Pending {
    std::shared_ptr<FileDescriptor> parent;
    std::string name;
    std::string relative;  // "A/B", only when the patterns need paths
};

class Count {
public:
    Count(const std::atomic<bool>& cancel, const FolderExclusion* exclude, dev_t rootDev)
        : m_cancel(cancel),
          m_exclude(exclude && !exclude->empty() ? exclude : nullptr),
          m_rootDev(rootDev) {}

    void add(Pending item) {
        std::lock_guard lock(m_mutex);
        m_stack.push_back(std::move(item));
        m_wake.notify_one();
    }

    // Takes folders until none is left and none is being read.
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return !m_stack.empty() || m_busy == 0 || cancelled(); });
            if (cancelled() || (m_stack.empty() && m_busy == 0)) {
                m_wake.notify_all();
                return;
            }
            if (m_stack.empty())
                continue;
            Pending item = std::move(m_stack.back());
            m_stack.pop_back();
            ++m_busy;
            lock.unlock();
            read(item);
            lock.lock();
            --m_busy;
            if (m_stack.empty() && m_busy == 0)
                m_wake.notify_all();
        }
    }

    void startBusy() { m_busy = 1; }
    void endBusy() {
        std::lock_guard lock(m_mutex);
        --m_busy;
        m_wake.notify_all();
    }
    [[nodiscard]] bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t entries() const { return m_entries.load(); }

    // Counts the entries of one folder (opened already when `own` is given)
    // and queues its sub-folders.
    void read(const Pending& item, std::shared_ptr<FileDescriptor> own = nullptr) {
        if (!own) {
            walking::OpenedFolder folder =
                walking::openSubFolder(item.parent->get(), item.name.c_str());
            // Not opened: listed, but nothing inside can be seen; a mount
            // point is an empty folder.
            if (!folder.readable(m_rootDev))
                return;
            own = std::make_shared<FileDescriptor>(std::move(folder.fd));
        }
        std::int64_t found = 0;
        std::vector<Pending> folders;
        walking::DirectoryReader reader(own->get());
        while (!cancelled() && reader.read()) {
            reader.forEach([&](walking::DirEntry& entry) {
                // Only file systems that leave the type to stat pay for one.
                struct stat st {};
                if (entry.type == DT_UNKNOWN &&
                    walking::statEntry(own->get(), entry, st) != walking::EntryStat::Read)
                    return;
                if (entry.type == DT_DIR) {
                    std::string relative;
                    if (walking::excludesFolder(m_exclude, item.relative, entry.name, relative))
                        return;
                    folders.push_back({own, entry.name, std::move(relative)});
                }
                ++found;
            });
        }
        m_entries.fetch_add(found, std::memory_order_relaxed);
        if (folders.empty())
            return;
        std::lock_guard lock(m_mutex);
        for (Pending& f : folders)
            m_stack.push_back(std::move(f));
        m_wake.notify_all();
    }

private:
    const std::atomic<bool>& m_cancel;
    const FolderExclusion* const m_exclude;
    const dev_t m_rootDev;
    std::atomic<std::int64_t> m_entries{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Pending> m_stack;  // depth first: few descriptors stay open
    int m_busy = 0;
};

}  // namespace

std::optional<std::int64_t> countTreeEntries(const QByteArray& folder,
                                             const std::atomic<bool>& cancel,
                                             const FolderExclusion* exclude, int threads) {
    // The drive's own folder may be reached through a link, as the walk allows.
    walking::OpenedFolder rootFolder = walking::openRootFolder(folder);
    if (!rootFolder.fd.ok() || !rootFolder.statted)
        return std::nullopt;
    auto root = std::make_shared<FileDescriptor>(std::move(rootFolder.fd));
    if (threads <= 0)
        threads = walking::defaultReaderThreads();
    Count count(cancel, exclude, rootFolder.st.st_dev);
    count.startBusy();
    {
        std::vector<std::jthread> helpers;
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back([&count] { count.work(); });
        count.read(Pending{}, root);
        count.endBusy();
        count.work();
    }
    if (count.cancelled())
        return std::nullopt;
    return count.entries();
}

bool isFileSystemRoot(const QByteArray& folder) {
    struct stat own {};
    struct stat parent {};
    if (::stat(folder.constData(), &own) != 0)
        return false;
    const QByteArray up = folder + "/..";
    if (::stat(up.constData(), &parent) != 0)
        return false;
    // "/" is its own parent; any other root's parent lies on another device.
    return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}

}  // namespace kadrix
