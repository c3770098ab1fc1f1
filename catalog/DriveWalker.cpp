/*
 * Turns a folder tree into a listing file and reports how that ended. A walk opens the root and
 * the listing file, hands both to walking::Walk and returns its result, unless the final close
 * fails. WalkDrive runs this on a second thread and polls it from the calling one: the atomics
 * cancel and entries are shared directly, while result and done pass under a mutex. WalkBatch
 * packs what a sink receives, with paths in one string and records pointing into it.
 */
#include "catalog/DriveWalker.h"

#include "catalog/DirectoryReader.h"
#include "catalog/ListingOut.h"
#include "catalog/TreeWalk.h"
#include "catalog/WalkNode.h"
#include "store/DbError.h"
#include "store/Progress.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

using walking::DirFd;

void WalkBatch::addEntry(std::string_view path, std::int64_t size, bool unknown, bool folder,
                         std::int64_t mtime) {
    // The record goes in before the text grows, while m_text.size() is still the start of this
    // path. After "x:\" (3 bytes), "x:\A\" gets offset 3 and length 5. Offsets stay right when the
    // string reallocates; views would not.
    m_records.push_back({m_text.size(), path.size(), size, mtime, unknown, folder, false});
    m_text.append(path);
}

void WalkBatch::addFolderEnd(const WalkedFolderEnd& end) {
    // An end has no path, so offset and length are 0; the last flag makes forEach call folderEnd
    // instead of entry.
    m_records.push_back({0, 0, end.size, end.mtime, end.sizeUnknown, true, true});
}

WalkResult DriveWalker::walk(const QByteArray& folder, const QString& root,
                             const QString& listingPath, const std::atomic<bool>& cancel,
                             std::atomic<std::int64_t>& entries, const Options& options) {
    WalkResult result;
    result.status = RunStatus::Failed;
    walking::OpenedFolder rootFolder = walking::openRootFolder(folder);
    if (!rootFolder.fd.ok() || !rootFolder.statted) {
        result.message = QStringLiteral("Can't read the drive's root folder %1: %2")
                             .arg(QFile::decodeName(folder),
                                  QString::fromLocal8Bit(std::strerror(rootFolder.error)));
        return result;
    }
    const struct stat st = rootFolder.st;
    auto rootFd = std::make_shared<DirFd>(std::move(rootFolder.fd));
    // Without O_TRUNC existing content stays, and its size from fstat goes to ListingOut.
    const int out =
        ::open(QFile::encodeName(listingPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat outSt {};
    if (out < 0 || ::fstat(out, &outSt) != 0) {
        result.message = QStringLiteral("Can't write the listing file %1: %2")
                             .arg(listingPath, systemReason(errno));
        if (out >= 0)
            ::close(out);
        return result;
    }
    DirFd outGuard(out);
    walking::ListingOut listingOut(out, std::uint64_t(outSt.st_size), options.sink);

    auto node = std::make_unique<walking::Node>();
    node->prefix = root.toStdString();
    node->mtime = std::int64_t(st.st_mtim.tv_sec);

    const int threads = options.threads > 0 ? options.threads : walking::defaultReaderThreads();
    // One thread means the writer reads every folder itself.
    walking::Walk walk(cancel, entries, st.st_dev, threads > 1 ? threads : 0, options.exclude.get(),
                       options.sink != nullptr);
    result = walk.run(std::move(node), std::move(rootFd), listingOut);
    // The close runs whatever the status, but its failure replaces only a Completed result, so a
    // failed or aborted walk keeps its own message.
    if (!outGuard.close() && result.status == RunStatus::Completed) {
        result.status = RunStatus::Failed;
        result.message = QStringLiteral("Can't write the listing file %1: %2")
                             .arg(listingPath, systemReason(errno));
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
        // The jthread joins at the end of this block, so the locals it captures by reference
        // outlive it and result can be read afterwards without the mutex.
        std::jthread thread([&] {
            WalkResult r;
            // An exception leaving a thread function would end the process, so it becomes a Failed
            // result.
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
            // The mutex is dropped while events are pumped, so a finished walk can store its
            // result meanwhile.
            lock.unlock();
            progress.walked(entries.load(std::memory_order_relaxed));
            progress.pumpEvents(1);
            if (progress.abortRequested())
                cancel = true;
            lock.lock();
        }
    }
    progress.walked(entries.load());
    // An abort requested too late to stop the walk still turns Completed into Aborted; a failure
    // keeps its status and message.
    if (result.status != RunStatus::Failed && (cancel.load() || progress.abortRequested())) {
        result.status = RunStatus::Aborted;
    }
    if (result.status == RunStatus::Aborted)
        progress.clearAbort();
    return result;
}

}  // namespace kadrix
