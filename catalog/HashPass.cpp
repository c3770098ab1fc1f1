/*
 * Keeps the content hashes of a volume's files in step with its catalogued rows. A run opens the
 * medium's folder, loads the file rows and the stored hashes, prunes stale hashes, then picks the
 * files that no stored hash fits any more. Those are read in chunks by a pool of threads, which
 * only fill a result array; database writes and progress stay on the calling thread, with one
 * transaction for each chunk's results. The manifest is built from the same file rows and stored
 * hashes, without reading the medium.
 */
#include "catalog/HashPass.h"

#include "catalog/FileDescriptor.h"
#include "catalog/VolumeDiff.h"
#include "store/ArchiveRows.h"
#include "store/CatalogSchema.h"
#include "store/ContentHashes.h"
#include "store/Database.h"
#include "store/Progress.h"
#include "store/VolumeRows.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fcntl.h>

namespace kadrix {

// Integer division rounds towards zero, so negative times are rounded up in size before the sign
// is put back: -1500000000 ns gives -2, where plain division would give -1.
std::int64_t secondsOf(std::int64_t ns) {
    constexpr std::int64_t kSecond = 1000000000;
    return ns >= 0 ? ns / kSecond : -((-ns + kSecond - 1) / kSecond);
}

std::vector<CataloguedFile> loadCataloguedFiles(Database& db, const QString& tableName) {
    std::vector<CataloguedFile> files;
    const bool withTimes = hasDateColumn(db, tableName);
    // Members listed from inside an archive are no files of the medium: they
    // are never read, hashed or verified. Their rows follow their archive's
    // and their folders' (keys grow as the rows are made), so one pass finds
    // every row below an archive.
    std::unordered_set<std::int64_t> inside;
    for (const auto& [key, mark] : ArchiveRows::forVolume(db, tableName))
        inside.insert(key);
    VolumeRows::forEachBelowRoot(db, tableName, withTimes, [&](const DiffRow& row) {
        // A folder inside an archive joins the set as well, so its own children are caught when
        // their rows come. This relies on parents coming before their children.
        if (!inside.empty() && inside.contains(row.parent)) {
            if (row.isDir)
                inside.insert(row.key);
            return;
        }
        if (row.isDir)
            return;
        QByteArray path = VolumeDiff::realPathOfStored(row.path);
        if (path.isEmpty())
            return;
        // An unknown size becomes -1, which equals no real file size, so a stored hash with a real
        // size does not pass for this file.
        files.push_back({std::move(path), row.size.value_or(-1), row.mtime, row.key});
    });
    return files;
}

std::vector<FileHashResult> hashFiles(int rootFd, const std::vector<QByteArray>& paths, int readers,
                                      const std::function<bool(std::int64_t)>& tick,
                                      const std::function<bool()>& startNext) {
    // Each file starts as Cancelled, so the ones no reader gets to need no further marking after a
    // stop.
    std::vector<FileHashResult> results(paths.size());
    for (FileHashResult& r : results)
        r.kind = FileHashResult::Kind::Cancelled;
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> stop{false};
    int running = 0;  // under doneMutex
    std::mutex doneMutex;
    std::condition_variable doneCv;
    auto work = [&] {
        FileHasher hasher(rootFd);
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                break;
            if (startNext && !startNext()) {
                stop = true;
                break;
            }
            // The atomic counter gives each index to one reader alone, so the readers write to
            // different elements of results and need no lock for it.
            const std::size_t i = next.fetch_add(1);
            if (i >= paths.size())
                break;
            results[i] = hasher.hash(paths[i], &stop);
            bytes.fetch_add(results[i].bytesRead, std::memory_order_relaxed);
        }
        // The last reader wakes the caller at once, not at its next tick.
        std::lock_guard lock(doneMutex);
        if (--running == 0)
            doneCv.notify_one();
    };
    // Never more threads than files, and at least one: 8 readers for 3 paths become 3, and an
    // empty list still starts one thread, which finds nothing and ends. The count in running must
    // be set before the first thread starts, as a quick reader may count itself out at once.
    const int threads = std::clamp(readers, 1, int(std::max<std::size_t>(1, paths.size())));
    running = threads;
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (;;) {
        {
            std::unique_lock lock(doneMutex);
            if (doneCv.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; }))
                break;
        }
        // Called after doneMutex is released, so a slow tick does not keep a finishing reader
        // waiting. A stop only sets the flag; the loop goes on until the last reader has counted
        // itself out.
        if (tick && !tick(bytes.load(std::memory_order_relaxed)))
            stop = true;
    }
    for (std::thread& t : pool)
        t.join();
    // One last call brings the display to the final byte count; the readers are done, so its
    // answer no longer matters here.
    if (tick)
        (void)tick(bytes.load());
    return results;
}

namespace {

QString byteText(std::int64_t bytes) {
    if (bytes >= 1000000000)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
    if (bytes >= 1000000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 kB").arg(double(bytes) / 1e3, 0, 'f', 0);
}

// "Hashing: 1.2 GB of 3.4 GB, 120 MB/s, 18 s left"
QString progressText(std::int64_t done, std::int64_t total, qint64 ms) {
    QString text = QStringLiteral("Hashing: %1 of %2").arg(byteText(done), byteText(total));
    // The rate waits for a full second and a first byte, which also keeps the divisions away from
    // zero. With 1.2 GB of 3.4 GB done after 10000 ms it is 120 MB/s, and the 2.2 GB left take 18
    // s. More bytes read than expected give 0 s left, not a negative time.
    if (ms >= 1000 && done > 0) {
        const double rate = double(done) / (double(ms) / 1000.0);
        text += QStringLiteral(", %1 MB/s").arg(rate / 1e6, 0, 'f', 0);
        const auto left = qint64(double(std::max<std::int64_t>(0, total - done)) / rate);
        text += QStringLiteral(", %1 s left").arg(left);
    }
    return text;
}

// The time is compared to the nanosecond here, more strictly than in prune(), which has only the
// table's whole seconds to go by.
bool reusable(const StoredHash& stored, const FileStatus& now) {
    return stored.hashed() && stored.algorithm == kHashXxh3_128 && stored.size == now.size &&
           stored.mtimeNs == now.mtimeNs && stored.inode == now.inode;
}

// Stores one chunk's results in one transaction.
void store(Database& db, ContentHashes::Writer& writer, const std::vector<QByteArray>& paths,
           const std::vector<FileHashResult>& results, const QHash<QByteArray, StoredHash>& old,
           std::int64_t now, HashPassOutcome& outcome) {
    using Kind = FileHashResult::Kind;
    Transaction tx(db);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const FileHashResult& r = results[i];
        StoredHash row;
        row.path = paths[i];
        row.size = r.size;
        row.mtimeNs = r.mtimeNs;
        row.inode = r.inode;
        row.taken = now;
        switch (r.kind) {
            case Kind::Hashed: {
                row.hash = r.digest;
                row.head = r.head;
                // A verification of the same content still stands.
                const auto before = old.constFind(paths[i]);
                if (before != old.cend() && before->hash == r.digest)
                    row.verified = before->verified;
                writer.put(row);
                ++outcome.hashed;
                outcome.bytes += r.bytesRead;
                break;
            }
            // The row is written with an error text and no digest, so the failure is on record in
            // place of an earlier hash.
            case Kind::Unreadable:
                row.error = r.errorText.isEmpty() ? QStringLiteral("unreadable") : r.errorText;
                writer.put(row);
                ++outcome.unreadable;
                outcome.unreadablePaths << paths[i];
                break;
            // What was read fits no single state of the file, so the earlier hash goes too, not
            // only the new one.
            case Kind::Changed:
                writer.remove(paths[i]);
                outcome.changed << paths[i];
                break;
            case Kind::NotRegular:
            case Kind::Vanished:
                writer.remove(paths[i]);
                ++outcome.skipped;
                break;
            // An earlier row is left as it is; the file was not fully read, so nothing new is
            // known about it.
            case Kind::Cancelled:
                break;
        }
    }
    tx.commit();
}

}  // namespace

void HashPass::prune(Database& db, const QString& tableName) {
    if (!ContentHashes::exist(db))
        return;
    QHash<QByteArray, CataloguedFile> files;
    for (CataloguedFile& f : loadCataloguedFiles(db, tableName))
        files.insert(f.path, f);
    ContentHashes::Writer writer(db, tableName);
    for (const StoredHash& h : ContentHashes::forVolume(db, tableName)) {
        const auto f = files.constFind(h.path);
        // The date counts only when the table has one; otherwise the size alone decides. A file of
        // 500 bytes hashed at 7.9 s still fits a row with 500 bytes and time 7.
        const bool stale = f == files.cend() || f->size != h.size ||
                           (f->mtime && *f->mtime != secondsOf(h.mtimeNs));
        if (stale)
            writer.remove(h.path);
    }
}

HashPassOutcome HashPass::run(const HashPassRequest& request, Progress& progress) {
    HashPassOutcome outcome;
    const QByteArray folder = QFile::encodeName(request.folder);
    FileDescriptor root(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        outcome.failure = QStringLiteral("Can't hash the files: %1 cannot be opened (%2).")
                              .arg(request.folder, QString::fromLocal8Bit(std::strerror(errno)));
        return outcome;
    }
    outcome.readers = request.readers > 0 ? request.readers : hashReadersFor(folder);
    try {
        Database db = Database::open(request.databasePath);
        std::vector<CataloguedFile> files = loadCataloguedFiles(db, request.tableName);
        outcome.files = std::int64_t(files.size());
        // Loaded before prune() removes rows, so store() can still carry over the verification of
        // a file whose date changed but whose content did not.
        QHash<QByteArray, StoredHash> old;
        for (StoredHash& h : ContentHashes::forVolume(db, request.tableName))
            old.insert(h.path, std::move(h));
        {
            Transaction tx(db);
            // Must come before prune(), which returns at once when the catalog has no hashes
            // table.
            ContentHashes::ensureTable(db);
            prune(db, request.tableName);
            tx.commit();
        }
        ContentHashes::Writer writer(db, request.tableName);
        // What needs reading; a stored hash of an unchanged file is kept.
        FileHasher probe(root.get());
        std::vector<QByteArray> todo;
        std::int64_t total = 0;
        for (const CataloguedFile& f : files) {
            const FileStatus now = probe.status(f.path);
            const auto stored = old.constFind(f.path);
            if (!request.rehash && now.regular && stored != old.cend() && reusable(*stored, now)) {
                ++outcome.reused;
                continue;
            }
            // Files that are gone or not regular are queued too, adding 0 to the total:
            // hashFiles() then reports what they are, and store() removes their old rows.
            todo.push_back(f.path);
            total += now.regular ? now.size : 0;
        }
        progress.setRange(0, total);
        QElapsedTimer clock;
        clock.start();
        std::int64_t before = 0;
        // At least 1, since a step of 0 would never end the loop below. With 2000, a list of 5000
        // files is read as 2000, 2000 and 1000.
        const auto chunk = std::size_t(std::max(1, request.commitEvery));
        for (std::size_t start = 0; start < todo.size() && !outcome.stopped; start += chunk) {
            const std::vector<QByteArray> part(
                todo.begin() + qsizetype(start),
                todo.begin() + qsizetype(std::min(todo.size(), start + chunk)));
            // b starts from zero for each chunk, so before adds the bytes hashed in the earlier
            // ones. The callback runs on this thread, which lets it touch progress and outcome
            // without a lock.
            const auto results = hashFiles(root.get(), part, outcome.readers, [&](std::int64_t b) {
                progress.setValue(before + b);
                progress.setCaption(progressText(before + b, total, clock.elapsed()));
                progress.pumpEvents(1);
                if (progress.abortRequested())
                    outcome.stopped = true;
                return !outcome.stopped;
            });
            // Runs after a stop as well: the files finished in this chunk are committed, and the
            // cancelled ones are passed over.
            store(db, writer, part, results, old, QDateTime::currentSecsSinceEpoch(), outcome);
            before = outcome.bytes;
        }
        outcome.completed = !outcome.stopped;
    } catch (const std::exception& e) {
        outcome.failure = QStringLiteral("Can't store the hashes: %1").arg(plainMessage(e));
    }
    return outcome;
}

// Counts of zero are left out, except for the first three figures: 3 files hashed, 2500000 bytes
// and 12 reused give "hashed 3 files (2.5 MB read, 12 reused unchanged)".
QString hashPassText(const HashPassOutcome& o) {
    QString text = QStringLiteral("hashed %1 files (%2 read, %3 reused unchanged")
                       .arg(o.hashed)
                       .arg(byteText(o.bytes))
                       .arg(o.reused);
    if (o.unreadable > 0)
        text += QStringLiteral(", %1 unreadable").arg(o.unreadable);
    if (!o.changed.isEmpty())
        text += QStringLiteral(", %1 changed while read, not stored").arg(o.changed.size());
    if (o.skipped > 0)
        text += QStringLiteral(", %1 not regular files").arg(o.skipped);
    text += QLatin1Char(')');
    if (o.stopped)
        text += QStringLiteral("; stopped, the next run with hashes goes on from there");
    return text;
}

}  // namespace kadrix

namespace kadrix {

std::vector<QByteArray> manifestLines(Database& db, const QString& tableName,
                                      std::int64_t& leftOut) {
    leftOut = 0;
    QHash<QByteArray, StoredHash> hashes;
    for (StoredHash& h : ContentHashes::forVolume(db, tableName))
        hashes.insert(h.path, std::move(h));
    std::vector<CataloguedFile> files = loadCataloguedFiles(db, tableName);
    // Paths are ordered by their bytes, not by folder: "/a-b" comes before "/a/b", as "-" is the
    // smaller byte.
    std::sort(files.begin(), files.end(),
              [](const CataloguedFile& a, const CataloguedFile& b) { return a.path < b.path; });
    std::vector<QByteArray> lines;
    lines.reserve(files.size());
    for (const CataloguedFile& f : files) {
        const auto h = hashes.constFind(f.path);
        // The size and date test of prune() is made again here, so a hash that no longer fits its
        // row is left out even if no prune has run since. The algorithm must match too, because
        // the lines are meant for one kind of checksum.
        const bool usable = h != hashes.cend() && h->hashed() && h->algorithm == kHashXxh3_128 &&
                            h->size == f.size && (!f.mtime || *f.mtime == secondsOf(h->mtimeNs));
        if (!usable || f.path.contains('\n') || f.path.contains('\r')) {
            ++leftOut;
            continue;
        }
        lines.push_back(h->hash.toHex() + "  " + f.path.mid(1));
    }
    return lines;
}

}  // namespace kadrix
