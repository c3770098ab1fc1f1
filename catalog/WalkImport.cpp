// Walking and importing at once: the walker's batches go straight into the rows.
#include "catalog/ArchiveListing.h"
#include "catalog/ImportRun.h"
#include "store/ArchiveRows.h"
#include "store/VolumeTable.h"

#include <algorithm>

namespace kadrix {

using namespace importing;

namespace {

class BatchQueue : public WalkSink {
public:
    bool take(WalkBatch&& batch) override {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_closed || m_batches.size() < kBatches; });
        if (m_closed)
            return false;
        m_batches.push_back(std::move(batch));
        m_ready.notify_one();
        return true;
    }
    QString failure() const override {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // The next batch, or nothing after `wait` (or once the walk is over).
    std::optional<WalkBatch> next(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, wait, [&] { return m_finished || !m_batches.empty(); });
        if (m_batches.empty())
            return std::nullopt;
        WalkBatch batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_space.notify_one();
        return batch;
    }
    [[nodiscard]] bool drained() const {
        std::lock_guard lock(m_mutex);
        return m_finished && m_batches.empty();
    }
    // The walk is over: no more batches come.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_ready.notify_all();
    }
    // The importer stops taking batches; a waiting walk is released.
    void close(const QString& why) {
        std::lock_guard lock(m_mutex);
        if (!m_closed)
            m_failure = why;
        m_closed = true;
        m_batches.clear();
        m_space.notify_all();
    }

private:
    static constexpr std::size_t kBatches = 8;
    mutable std::mutex m_mutex;
    std::condition_variable m_space, m_ready;
    std::deque<WalkBatch> m_batches;
    bool m_finished = false;
    bool m_closed = false;
    QString m_failure;
};

// The walk of a pipelined import, on a thread of its own. Stopped and
// joined on every way out, so nothing outlives the import's connection.
class WalkThread {
public:
    WalkThread(const WalkSource& source, const QString& listingPath, BatchQueue& queue)
        : m_queue(queue) {
        m_options = source.options;
        m_options.sink = &queue;
        m_thread = std::jthread([this, folder = QFile::encodeName(source.folder),
                                 root = source.root, listingPath] {
            WalkResult r;
            try {
                r = DriveWalker::walk(folder, root, listingPath, m_cancel, m_entries, m_options);
            } catch (const std::exception& e) {
                r.status = RunStatus::Failed;
                r.message = plainMessage(e);
            }
            m_result = std::move(r);
            m_queue.finish();
        });
    }
    WalkThread(const WalkThread&) = delete;
    WalkThread& operator=(const WalkThread&) = delete;
    ~WalkThread() { stop(QStringLiteral("The import stopped.")); }

    void stop(const QString& why) {
        if (!m_thread.joinable())
            return;
        m_cancel = true;
        m_queue.close(why);
        m_thread.join();
    }
    // The walk's result, once it has ended (the queue is drained).
    WalkResult join() {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }
    [[nodiscard]] std::int64_t entries() const { return m_entries.load(std::memory_order_relaxed); }

private:
    BatchQueue& m_queue;
    DriveWalker::Options m_options;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::int64_t> m_entries{0};
    WalkResult m_result;
    std::jthread m_thread;
};

// What the progress of an import alongside the walk counts, and against
// what. The listing's length, the listing import's measure, is known only
// when the walk ends; so the files' bytes found are measured against those
// the previous catalogue found (its root's size), or the volume's used bytes
// when the drive is a whole file system. A folder somewhere on a disk has
// neither: the entries found are measured against a quick count of the
// folder, known a little later (0 until then: a busy bar). Never the used
// bytes of a disk the folder is only a part of.
struct ProgressMeasure {
    enum class Unit { FileBytes, Entries };
    Unit unit = Unit::Entries;
    std::int64_t total = 0;
};

ProgressMeasure progressMeasure(Database& db, const QString& tableName, const ListingHeader& header,
                                const QString& folder) {
    try {
        if (const auto size = VolumeRows::rootSize(db, tableName); size && *size > 0)
            return {ProgressMeasure::Unit::FileBytes, *size};
    } catch (const DbError&) {
        // A table not as this program keeps it is only no estimate.
    }
    if (header.used >= 1 && isFileSystemRoot(QFile::encodeName(folder)))
        return {ProgressMeasure::Unit::FileBytes, std::int64_t(header.used)};
    return {ProgressMeasure::Unit::Entries, 0};
}

// The quick count of a folder's entries, on a thread of its own beside the
// walk; stopped and joined on every way out.
class CountThread {
public:
    CountThread(const WalkSource& source) {
        m_thread = std::jthread(
            [this, folder = QFile::encodeName(source.folder), exclude = source.options.exclude] {
                std::optional<std::int64_t> n;
                try {
                    n = countTreeEntries(folder, m_cancel, exclude.get());
                } catch (const std::exception&) {
                    // Without a count the bar only stays busy.
                }
                m_count = n.value_or(-1);
                m_done = true;
            });
    }
    CountThread(const CountThread&) = delete;
    CountThread& operator=(const CountThread&) = delete;
    ~CountThread() {
        m_cancel = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The count once it is there (negative when it failed).
    [[nodiscard]] std::optional<std::int64_t> result() const {
        if (!m_done.load())
            return std::nullopt;
        return m_count.load();
    }

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::atomic<std::int64_t> m_count{-1};
    std::jthread m_thread;
};

// The marker file in the root is the program's, not one of the user's
// files: it is left out of the rows, and its bytes out of the root's size.
class MarkerFilter {
public:
    explicit MarkerFilter(bool active) : m_active(active) {}
    // True for the marker's entry, which is then not fed.
    bool leaveOut(const WalkedEntry& e) {
        if (e.folder) {
            ++m_depth;
            return false;
        }
        if (!m_active || m_depth != 0 || e.path.size() <= 3 ||
            e.path.substr(3) != kMarkerName.constData())
            return false;
        m_bytes = e.sizeUnknown ? 0 : e.size;
        return true;
    }
    // A folder's end as it is fed: the root's without the marker's bytes.
    WalkedFolderEnd folderEnd(WalkedFolderEnd end) {
        if (m_depth > 0) {
            --m_depth;
        } else if (!end.sizeUnknown) {
            end.size -= m_bytes;
        }
        return end;
    }

private:
    static inline const QByteArray kMarkerName = QFile::encodeName(kMarkerFileName);
    bool m_active = false;
    int m_depth = 0;  // folders open below the root
    std::int64_t m_bytes = 0;
};

// Feeds one batch to the rows; a stop (abort, failure) ends it. `folder`
// becomes the path of the last folder fed.
Stop importBatch(const WalkBatch& batch, RowBuilder& rows, bool& rootSeen, MarkerFilter& marker,
                 ProgressMeasure::Unit unit, std::string& folder) {
    Stop stop;
    (void)batch.forEach(
        [&](const WalkedEntry& e) {
            if (!rootSeen) {
                rootSeen = true;
                rows.root(e.path.substr(0, 3), 0);
                folder.assign(e.path);
                return true;
            }
            if (marker.leaveOut(e))
                return true;
            const QByteArrayView path(e.path.data(), qsizetype(e.path.size()));
            if (e.folder)
                folder.assign(e.path);
            const std::int64_t counted = unit == ProgressMeasure::Unit::Entries ? 1
                                         : e.folder || e.sizeUnknown            ? 0
                                                                                : e.size;
            stop = rows.entry(path.sliced(2), e.size, e.sizeUnknown, path, rows.rows() + 6, counted,
                              e.mtime);
            return !stop;
        },
        [&](const WalkedFolderEnd& walked) {
            const WalkedFolderEnd end = marker.folderEnd(walked);
            stop = rows.folderEnd(end.size, end.sizeUnknown, end.mtime);
            return !stop;
        });
    return stop;
}

// The end of an import alongside the walk (the indexes, the Index row, the
// descriptions, the commit) takes seconds for a big volume, so it runs on a
// thread of its own while this one keeps pumping events. The connection, its
// transaction and everything prepared on it are that thread's alone until it
// is joined. An abort is honoured up to the commit: the running statement is
// interrupted and everything rolls back.
[[nodiscard]] ImportResult finishAside(Database& db, Transaction& tx, const ImportRequest& request,
                                       const ListingHeader& header, const RowBuilder& rows,
                                       std::optional<DescriptionLookup>& saved,
                                       Progress& progress) {
    if (progress.abortRequested()) {
        progress.clearAbort();
        return abortedImport();
    }
    std::mutex mutex;
    std::condition_variable cv;
    // All guarded by mutex.
    bool done = false;
    bool aborted = false;
    bool commitAsked = false;  // the finisher waits for the last abort test
    bool committing = false;   // past it: the commit is no longer stopped
    ImportResult result;
    std::exception_ptr error;
    {
        std::jthread finisher([&] {
            ImportResult r;
            std::exception_ptr e;
            try {
                // The last abort test is the pumping thread's, as every other.
                r = finishImport(db, tx, request, header, rows, saved, [&] {
                    std::unique_lock lock(mutex);
                    commitAsked = true;
                    cv.notify_all();
                    cv.wait(lock, [&] { return committing || aborted; });
                    return aborted;
                });
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard lock(mutex);
            result = std::move(r);
            error = e;
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        while (!done) {
            const bool asked = cv.wait_for(lock, std::chrono::milliseconds(25), [&] {
                return done || (commitAsked && !committing && !aborted);
            }) && !done;
            if (done)
                break;
            lock.unlock();
            if (!asked)
                progress.pumpEvents(1);
            const bool abort = progress.abortRequested();
            lock.lock();
            if (abort && !aborted && !committing) {
                aborted = true;
                // Stops an index build at once; nothing when no statement runs.
                db.interrupt();
            } else if (asked && !aborted) {
                committing = true;
            }
            cv.notify_all();
        }
    }
    if (aborted) {
        // Whatever the interrupted statement said: nothing was committed.
        progress.clearAbort();
        return abortedImport();
    }
    if (error)
        std::rethrow_exception(error);
    return result;
}

// Each archive file the rows noted, looked inside: its members as rows below
// it, its mark (listed or why not). False when the user aborted.
bool addArchiveMembers(Database& db, const QString& tableName, RowBuilder& rows,
                       const WalkSource& source, Progress& progress) {
    const std::vector<RowBuilder::ArchiveFile> archives = rows.takeArchives();
    if (archives.empty())
        return true;
    progress.setCaption(QStringLiteral("Looking inside archives..."));
    progress.pumpEvents(1);
    ArchiveRows::ensureTable(db);
    ArchiveRows::Writer marks(db, tableName);
    const QByteArray folder = QFile::encodeName(source.folder);
    for (const RowBuilder::ArchiveFile& a : archives) {
        if (progress.abortRequested()) {
            progress.clearAbort();
            return false;
        }
        // The file's path on the medium: the listing's names, unescaped.
        std::string relative = a.listingPath;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        QByteArray path = folder;
        if (path.endsWith('/'))
            path.chop(1);
        path += listing::unescaped(QByteArrayView(relative.data(), qsizetype(relative.size())));
        const ArchiveContents contents = listArchive(path, source.options.archives.limits);
        ArchiveMark mark;
        mark.listed = contents.listed;
        mark.note = contents.note;
        if (contents.listed)
            mark.members = rows.addMembers(a, contents);
        marks.put(a.key, mark);
        progress.pumpEvents(1);
    }
    return true;
}

}  // namespace

ImportResult ImportWalk(const ImportRequest& request, const WalkSource& source,
                        Progress& progress) {
    return runImport(
        request,
        [&] {
            auto aborted = [&] {
                progress.clearAbort();
                return abortedImport();
            };
            progress.setCaption(QStringLiteral("Recursing drive tree..."));
            progress.pumpEvents(1);
            if (progress.abortRequested())
                return aborted();

            // The header the command wrote; the walk appends to it.
            ListingHeader header;
            {
                LineReader reader(request.listingPath);
                if (!reader.isOpen())
                    return failedImport(unreadable(request.listingPath, reader.openReason()));
                std::int64_t headerBytes = 0;
                if (Stop stop = readListingHeader(reader, header, headerBytes))
                    return failedImport(*stop);
            }
            BatchQueue queue;
            WalkThread walk(source, request.listingPath, queue);
            Database db = openForImport(request.databasePath);
            Transaction tx(db);
            const ProgressMeasure measure =
                progressMeasure(db, request.tableName, header, source.folder);
            std::optional<CountThread> count;
            if (measure.unit == ProgressMeasure::Unit::Entries)
                count.emplace(source);
            std::optional<DescriptionLookup> saved = prepareVolumeTable(db, request, progress);
            RowSink sink(db, request.tableName);
            RowBuilder rows(sink, progress, saved ? &*saved : nullptr,
                            RowBuilder::FolderSizes::AtEnd);
            rows.collectArchives(source.options.archives.enabled);
            // The table is ready; what the user waits for from here is the walk.
            progress.setCaption(QStringLiteral("Recursing drive tree..."));
            rows.startRows(0, measure.total);
            bool counted = !count;
            bool rootSeen = false;
            MarkerFilter marker(request.leaveOutMarker);
            std::string folder;
            while (!queue.drained()) {
                std::optional<WalkBatch> batch = queue.next(std::chrono::milliseconds(25));
                if (!counted) {
                    if (const auto n = count->result()) {
                        counted = true;
                        if (*n > 0)
                            rows.setTotal(*n);
                    }
                }
                Stop stop;
                if (batch) {
                    stop = importBatch(*batch, rows, rootSeen, marker, measure.unit, folder);
                    progress.found(rows.folders(), rows.files(),
                                   QString::fromUtf8(listing::unescaped(
                                       QByteArrayView(folder.data(), qsizetype(folder.size())))));
                } else {
                    progress.pumpEvents(1);
                    if (progress.abortRequested()) {
                        progress.clearAbort();
                        stop = QString();
                    }
                }
                progress.walked(walk.entries());
                if (stop) {
                    walk.stop(stop->isEmpty() ? QStringLiteral("Aborted.") : *stop);
                    return stop->isEmpty() ? aborted() : failedImport(*stop);
                }
            }
            const WalkResult walked = walk.join();
            if (walked.status == RunStatus::Aborted)
                return aborted();
            if (walked.status == RunStatus::Failed)
                return failedImport(walked.message);
            if (!rootSeen || !rows.complete())
                return failedImport(QStringLiteral("The walk ended before the tree did."));
            crashPoint("catalog-walked");
            if (source.check) {
                if (const QString why = source.check(); !why.isEmpty())
                    return failedImport(why);
            }
            if (source.options.archives.enabled) {
                if (!addArchiveMembers(db, request.tableName, rows, source, progress))
                    return aborted();
            }
            rows.rowsDone();
            progress.setCaption(QStringLiteral("Creating database..."));
            progress.pumpEvents(1);
            ImportResult result = finishAside(db, tx, request, header, rows, saved, progress);
            result.unreadable = walked.unreadable;
            result.excluded = walked.excluded;
            return result;
        },
        // The run's own listing: half a tree is of no use to anyone.
        AbortedListing::Removed);
}

}  // namespace kadrix
