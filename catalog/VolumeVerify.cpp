/*
 * Compares the files in a folder with the catalogue of a volume and records the outcome. One walk
 * of the folder gives a map of what is there; catalogued files are taken out of that map one by
 * one and judged by presence, size and date, so what stays in it is new. Files that pass and have
 * a valid hash are then read in chunks, and hashed files gone from their path are matched with new
 * ones by content. The result's end state steers this: it starts as Verified, and reading goes on
 * only while it stays so. The history is stored last, from the finished result.
 */
#include "catalog/VolumeVerify.h"

#include "catalog/DirectoryReader.h"
#include "catalog/FileDescriptor.h"
#include "catalog/FileHash.h"
#include "catalog/HashPass.h"
#include "catalog/MarkerFile.h"
#include "store/CatalogSchema.h"
#include "store/CatalogWriter.h"
#include "store/ContentHashes.h"
#include "store/Database.h"
#include "store/Progress.h"
#include "store/Verifications.h"
#include "store/VolumeTable.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace kadrix {

// storeHistory writes these words into the catalog with each problem, so a changed word would no
// longer match the records stored earlier.
QString verifyStatusName(VerifyStatus status) {
    switch (status) {
        case VerifyStatus::Damaged:
            return QStringLiteral("damaged");
        case VerifyStatus::Modified:
            return QStringLiteral("modified");
        case VerifyStatus::Missing:
            return QStringLiteral("missing");
        case VerifyStatus::New:
            return QStringLiteral("new");
        case VerifyStatus::Unreadable:
            return QStringLiteral("unreadable");
        case VerifyStatus::Moved:
            return QStringLiteral("moved");
    }
    // Reached only by a value outside the enum. Without a default case, a compiler that checks
    // switches over enums can point out a status added later and not named here.
    return {};
}

// Scans the whole problem list on each call, so the number always agrees with the list as it
// stands.
std::int64_t VerifyResult::count(VerifyStatus status) const {
    return std::count_if(problems.begin(), problems.end(),
                         [&](const VerifyProblem& p) { return p.status == status; });
}

// The text goes into the history record as the way the run ended. Failed leaves the switch and
// shares the last return with any value outside the enum.
QString VerifyResult::endName() const {
    switch (end) {
        case End::Verified:
            return QStringLiteral("complete");
        case End::TimeLimit:
            return QStringLiteral("time limit");
        case End::Interrupted:
            return QStringLiteral("interrupted");
        case End::MediumGone:
            return QStringLiteral("medium gone");
        case End::Failed:
            break;
    }
    return QStringLiteral("failed");
}

namespace {

using Kind = FileHashResult::Kind;
constexpr std::int64_t kSecond = 1000000000;
// Check dates are committed after this many files read, so that a run that
// is killed still counts what it read.
constexpr std::size_t kChunk = 2000;

// What is on the medium now: every entry that is no folder, by path.
class MediumWalk {
public:
    MediumWalk(const FolderExclusion* exclude) : m_exclude(exclude) {}

    // False when the root cannot be read at all.
    bool run(int rootFd, QHash<QByteArray, FileStatus>& out) {
        // The root's device number is the yardstick for the whole walk: folder() compares each
        // subfolder with it to stay on one file system.
        struct stat st {};
        if (::fstat(rootFd, &st) != 0)
            return false;
        m_dev = st.st_dev;
        // folder() closes the descriptor it is given, so it gets a fresh one; rootFd stays open
        // for the caller, who still hashes files through it.
        const int fd = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        folder(fd, QByteArray(), out);
        return true;
    }

private:
    // Takes the descriptor.
    void folder(int fd, const QByteArray& path, QHash<QByteArray, FileStatus>& out) {
        // On success the stream owns the descriptor and closedir closes it too; on failure it is
        // still ours and must be closed by hand. The stream stays open during the recursion, so a
        // tree ten folders deep holds ten descriptors at once.
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
        while (const dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // Paths begin with a slash: "a" in the root becomes "/a", and "b" below it "/a/b".
            // They must have the form of the catalogue's paths, because go() looks them up by
            // exact bytes.
            const QByteArray child = path + '/' + name;
            // Only the marker in the root is passed over, so it is not reported as new; a file of
            // that name deeper down counts like any other.
            if (path.isEmpty() && QString::fromUtf8(name) == MarkerFile::kFileName)
                continue;
            struct stat st {};
            // An entry that cannot be examined is left out here without a word. If it is
            // catalogued, go() asks for it again by its path and gets the error to report.
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // Another device number means that something else is mounted on this folder; its
                // files are not part of this medium.
                if (st.st_dev != m_dev)
                    continue;
                // The exclusion gets the path without its leading slash, hence the step of one
                // byte.
                if (m_exclude && m_exclude->excludes(name, child.constData() + 1))
                    continue;
                // O_NOFOLLOW makes the open fail if the folder was replaced by a link since
                // fstatat looked, so the walk cannot be led out of the tree.
                const int sub =
                    ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // A subfolder that cannot be opened does not fail the walk, unlike the root. Its
                // catalogued files are then probed singly in go().
                if (sub >= 0)
                    folder(sub, child, out);
                continue;
            }
            FileStatus s;
            s.exists = true;
            s.regular = S_ISREG(st.st_mode);
            s.size = std::int64_t(st.st_size);
            // Seconds and nanoseconds in one number, so that dates compare exactly: 5 s and 20 ns
            // give 5000000020.
            s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * kSecond + st.st_mtim.tv_nsec;
            s.inode = std::int64_t(st.st_ino);
            out.insert(child, s);
        }
    }

    // Not owned, and null when nothing is excluded; it must outlive the walk.
    const FolderExclusion* m_exclude;
    dev_t m_dev = 0;
};

// Written in UTC, so the stored detail reads the same whatever the time zone of the machine.
QString timeText(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// What differs between the catalogue's size and date and the file's now;
// empty when nothing does.
QString metadataChange(std::int64_t oldSize, std::int64_t newSize,
                       std::optional<std::int64_t> oldTime, std::int64_t newTime) {
    // Takes times in whole seconds, and no old time means that the date is not compared. Size 100
    // against 120 with equal dates gives "size 100 -> 120"; if both differ, the two parts are
    // joined by "; ".
    QStringList what;
    if (oldSize != newSize)
        what << QStringLiteral("size %1 -> %2").arg(oldSize).arg(newSize);
    if (oldTime && *oldTime != newTime)
        what << QStringLiteral("date %1 -> %2").arg(timeText(*oldTime), timeText(newTime));
    return what.join(QStringLiteral("; "));
}

// A file whose content is to be read. The hash points into the vector of stored hashes in go(),
// which therefore must not grow or shrink while these are in use.
struct Checked {
    QByteArray path;
    const StoredHash* hash = nullptr;
};

// Looks the folder up by its path again, because an open descriptor keeps naming the old folder
// even when another one now stands at that path. Device and inode together identify it.
bool sameMedium(const QByteArray& folder, const struct stat& at) {
    struct stat now {};
    return ::stat(folder.constData(), &now) == 0 && now.st_dev == at.st_dev &&
           now.st_ino == at.st_ino;
}

// One verification, made for a single call of go(). It adds to the result it is given, so the
// counters must start at zero and the end state at Verified.
class Run {
public:
    Run(const VerifyRequest& request, Progress& progress, VerifyResult& result)
        : m_request(request), m_progress(progress), m_r(result) {}

    void go(Database& db, int rootFd, const struct stat& rootStat) {
        const QByteArray folder = QFile::encodeName(m_request.folder);
        const std::vector<CataloguedFile> files = loadCataloguedFiles(db, m_request.tableName);
        m_r.files = std::int64_t(files.size());
        std::vector<StoredHash> stored = ContentHashes::forVolume(db, m_request.tableName);
        // Points into `stored`, so that readContents can set new check dates there and summarize
        // sees them without asking the database again.
        QHash<QByteArray, StoredHash*> hashes;
        for (StoredHash& h : stored)
            hashes.insert(h.path, &h);

        m_progress.setCaption(QStringLiteral("Verifying: reading the folders..."));
        QHash<QByteArray, FileStatus> present;
        MediumWalk walk(m_request.exclude.get());
        if (!walk.run(rootFd, present)) {
            m_r.end = VerifyResult::End::Failed;
            m_r.message = QStringLiteral("%1 cannot be read.").arg(m_request.folder);
            return;
        }
        FileHasher probe(rootFd);
        std::vector<Checked> toRead;
        QHash<QByteArray, const StoredHash*> missingHashed;
        for (const CataloguedFile& f : files) {
            // A hash counts only while it belongs to the catalogued file.
            const StoredHash* h = hashes.value(f.path, nullptr);
            // The hash must have the catalogued size and, to the second, the catalogued date. If
            // the file row has no date, the size alone decides. A hash that fails this counts as
            // none, and the file is checked by its metadata only.
            if (h && (!h->hashed() || h->size != f.size ||
                      (f.mtime && *f.mtime != secondsOf(h->mtimeNs))))
                h = nullptr;
            if (h)
                m_r.contentsChecked = true;
            else
                ++m_r.notHashed;
            // Taking the entry out of the map is what leaves only uncatalogued files there at the
            // end. The walk misses files in excluded or unreadable folders and on other mounts, so
            // the probe asks for the path itself before a file is called missing.
            FileStatus now = present.take(f.path);
            if (!now.exists)
                now = probe.status(f.path);
            if (!now.exists) {
                // These two errors prove that nothing is at the path. Any other, such as a denied
                // permission, says nothing about the file's existence, so it is reported as
                // unreadable.
                if (now.error == ENOENT || now.error == ENOTDIR) {
                    // With a hash the verdict waits, since findMoved may find the same content
                    // elsewhere; without one there is nothing to match by.
                    if (h)
                        missingHashed.insert(f.path, h);
                    else
                        add(f.path, VerifyStatus::Missing);
                } else {
                    add(f.path, VerifyStatus::Unreadable,
                        QString::fromLocal8Bit(std::strerror(now.error)));
                }
                ++m_r.verified;
                continue;
            }
            if (!now.regular) {
                // What was catalogued as a link or a FIFO is only there or not.
                if (h)
                    add(f.path, VerifyStatus::Modified, QStringLiteral("no longer a regular file"));
                ++m_r.verified;
                continue;
            }
            // With a hash, the date is compared to the nanosecond, and the old time is passed on
            // only if it differs. Without one, the file row's whole seconds are all there is to
            // compare.
            const QString change =
                h ? metadataChange(h->size, now.size,
                                   h->mtimeNs != now.mtimeNs ? std::optional(secondsOf(h->mtimeNs))
                                                             : std::nullopt,
                                   secondsOf(now.mtimeNs))
                  : metadataChange(f.size, now.size, f.mtime, secondsOf(now.mtimeNs));
            // The second test catches dates that differ within one second: 5.2 s against 5.7 s
            // gives no text from metadataChange, so the detail becomes "date changed". A modified
            // file is not read, as its old hash can no longer match by right.
            if (!change.isEmpty() || (h && h->mtimeNs != now.mtimeNs)) {
                add(f.path, VerifyStatus::Modified,
                    change.isEmpty() ? QStringLiteral("date changed") : change);
                ++m_r.verified;
                continue;
            }
            // Files to be read are not counted as verified yet; readContents counts those it
            // really reaches.
            if (h)
                toRead.push_back({f.path, h});
            else
                ++m_r.verified;
        }
        // What is left of the walk was never catalogued.
        std::vector<std::pair<QByteArray, FileStatus>> added;
        for (auto it = present.cbegin(); it != present.cend(); ++it)
            added.emplace_back(it.key(), it.value());
        // Longest unchecked first: never verified (oldest hash first), then
        // the oldest verification; so runs cut short add up to a whole check.
        std::stable_sort(toRead.begin(), toRead.end(), [](const Checked& a, const Checked& b) {
            // False sorts before true, so a file never verified whose hash was taken at 500 comes
            // before one verified at 100. Among files with the same flag the smaller time goes
            // first.
            const auto key = [](const Checked& c) {
                return std::pair(c.hash->verified.has_value(),
                                 c.hash->verified.value_or(c.hash->taken));
            };
            return key(a) < key(b);
        });
        readContents(db, rootFd, folder, rootStat, toRead, hashes);
        // Matching moved files means reading more content, so it is done only if the run was not
        // cut short. Otherwise both sides are reported as they appear: missing at the old path,
        // new at the other.
        if (m_r.end == VerifyResult::End::Verified)
            findMoved(rootFd, missingHashed, added);
        else {
            for (auto it = missingHashed.cbegin(); it != missingHashed.cend(); ++it)
                add(it.key(), VerifyStatus::Missing);
            for (const auto& [path, st] : added)
                add(path, VerifyStatus::New);
        }
        // Must come after the reading and the matching, because it uses the new check dates and
        // sorts the finished problem list.
        summarize(files, hashes);
    }

private:
    void add(const QByteArray& path, VerifyStatus status, const QString& detail = {},
             const QByteArray& newPath = {}) {
        m_r.problems.push_back({path, status, newPath, detail});
    }

    int readers() const {
        return m_request.readers > 0 ? m_request.readers
                                     : hashReadersFor(QFile::encodeName(m_request.folder));
    }

    // Reads the files in the given order, a chunk at a time, and commits the check dates of each
    // chunk before the next begins. With 4500 files the chunks are 2000, 2000 and 500. An abort,
    // the time limit or a lost medium changes the end state, which stops the loop.
    void readContents(Database& db, int rootFd, const QByteArray& folder,
                      const struct stat& rootStat, const std::vector<Checked>& toRead,
                      QHash<QByteArray, StoredHash*>& hashes) {
        if (toRead.empty())
            return;
        ContentHashes::Writer writer(db, m_request.tableName);
        QElapsedTimer clock;
        clock.start();
        std::int64_t total = 0;
        for (const Checked& c : toRead)
            total += c.hash->size;
        m_progress.setRange(0, total);
        const int n = readers();
        std::size_t done = 0;
        // Atomic because the test before each file may run on the reading threads.
        std::atomic<bool> outOfTime{false};
        std::int64_t reached = 0;  // files of toRead this run read (or found gone)
        while (done < toRead.size() && m_r.end == VerifyResult::End::Verified) {
            const std::size_t end = std::min(toRead.size(), done + kChunk);
            std::vector<QByteArray> paths;
            for (std::size_t i = done; i < end; ++i)
                paths.push_back(toRead[i].path);
            // The callback's count begins anew with each chunk, so the bytes of earlier chunks are
            // added to keep the bar from jumping back.
            const std::int64_t before = m_r.bytes;
            const auto results = hashFiles(
                rootFd, paths, n,
                [&](std::int64_t b) {
                    m_progress.setValue(before + b);
                    m_progress.setCaption(QStringLiteral("Verifying: %1 of %2 MB")
                                              .arg((before + b) / 1000000)
                                              .arg(total / 1000000));
                    m_progress.pumpEvents(1);
                    if (m_progress.abortRequested()) {
                        m_r.end = VerifyResult::End::Interrupted;
                        return false;
                    }
                    return true;
                },
                [&] {
                    // Checked before each file: a file begun is read to its end.
                    if (!m_request.maxTime)
                        return true;
                    const auto spent = m_request.elapsed
                                           ? m_request.elapsed()
                                           : std::chrono::milliseconds(clock.elapsed());
                    if (spent < *m_request.maxTime)
                        return true;
                    outOfTime = true;
                    return false;
                });
            // If the user's abort and the time limit fall into the same chunk, the abort is what
            // gets reported.
            if (outOfTime && m_r.end == VerifyResult::End::Verified)
                m_r.end = VerifyResult::End::TimeLimit;
            const std::int64_t now = QDateTime::currentSecsSinceEpoch();
            bool troubled = false;
            Transaction tx(db);
            for (std::size_t i = 0; i < results.size(); ++i) {
                const FileHashResult& r = results[i];
                const Checked& c = toRead[done + i];
                // A file not read keeps its old check date and so stays near the front of the next
                // run's order.
                if (r.kind == Kind::Cancelled)
                    continue;
                ++reached;
                ++m_r.verified;
                m_r.bytes += r.bytesRead;
                switch (r.kind) {
                    case Kind::Hashed:
                        ++m_r.contentsRead;
                        // Size and date matched the stored hash before the file was read, so
                        // different content is reported as damage and not as an edit.
                        if (r.digest != c.hash->hash)
                            add(c.path, VerifyStatus::Damaged);
                        break;
                    case Kind::Changed:
                        add(c.path, VerifyStatus::Modified, QStringLiteral("changed while read"));
                        break;
                    case Kind::Vanished:
                        troubled = true;
                        add(c.path, VerifyStatus::Missing);
                        break;
                    case Kind::NotRegular:
                        add(c.path, VerifyStatus::Modified,
                            QStringLiteral("no longer a regular file"));
                        break;
                    case Kind::Unreadable:
                        troubled = true;
                        add(c.path, VerifyStatus::Unreadable, r.errorText);
                        break;
                    case Kind::Cancelled:
                        break;
                }
                // The date is set whatever the outcome, for damaged and unreadable files too, so
                // the next run begins with files that this one did not reach.
                writer.setVerified(c.path, now);
                if (StoredHash* h = hashes.value(c.path, nullptr))
                    h->verified = now;
            }
            tx.commit();
            done += results.size();
            // An unplugged medium shows as files that cannot be read or are
            // gone: the run ends there, saying so.
            if (troubled && !sameMedium(folder, rootStat)) {
                m_r.end = VerifyResult::End::MediumGone;
                m_r.message = QStringLiteral(
                                  "The medium in %1 went away during the "
                                  "verification; the files checked so far are "
                                  "recorded.")
                                  .arg(m_request.folder);
            }
        }
        // If 2300 of 4500 files were reached, 2200 are left for a later run.
        m_r.contentsLeft = std::int64_t(toRead.size()) - reached;
    }

    // A hashed file gone from its path is "moved" when a new file of the same
    // size has its hash.
    void findMoved(int rootFd, const QHash<QByteArray, const StoredHash*>& missing,
                   std::vector<std::pair<QByteArray, FileStatus>>& added) {
        // Grouping by size keeps the reading small: a new file is hashed only if some missing file
        // had exactly its size.
        QHash<std::int64_t, QList<QByteArray>> bySize;
        for (auto it = missing.cbegin(); it != missing.cend(); ++it)
            bySize[it.value()->size] << it.key();
        std::vector<QByteArray> candidates;
        for (const auto& [path, st] : added) {
            if (st.regular && bySize.contains(st.size))
                candidates.push_back(path);
        }
        // The walk's map has no fixed order; sorting makes the choice between several equal copies
        // the same on every run.
        std::sort(candidates.begin(), candidates.end());
        const auto results =
            hashFiles(rootFd, candidates, readers(), [](std::int64_t) { return true; });
        QHash<QByteArray, QByteArray> movedTo;  // old path -> new path
        QSet<QByteArray> taken;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (results[i].kind != Kind::Hashed)
                continue;
            m_r.bytes += results[i].bytesRead;
            // Pairs are one to one: an old path already matched is passed over, and the break ends
            // the search for this candidate. With two missing copies of one content and a single
            // new file, one is moved and the other missing.
            for (const QByteArray& old : bySize.value(results[i].size)) {
                if (!movedTo.contains(old) && missing.value(old)->hash == results[i].digest) {
                    movedTo.insert(old, candidates[i]);
                    taken.insert(candidates[i]);
                    break;
                }
            }
        }
        for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
            if (movedTo.contains(it.key()))
                add(it.key(), VerifyStatus::Moved, {}, movedTo.value(it.key()));
            else
                add(it.key(), VerifyStatus::Missing);
        }
        for (const auto& [path, st] : added) {
            if (!taken.contains(path))
                add(path, VerifyStatus::New);
        }
    }

    // Files without a check date, whether hashed or not, count as never checked; the others give
    // the oldest and the median date.
    void summarize(const std::vector<CataloguedFile>& files,
                   const QHash<QByteArray, StoredHash*>& hashes) {
        std::vector<std::int64_t> checks;
        for (const CataloguedFile& f : files) {
            const StoredHash* h = hashes.value(f.path, nullptr);
            if (h && h->verified)
                checks.push_back(*h->verified);
            else
                ++m_r.neverChecked;
        }
        std::sort(checks.begin(), checks.end());
        if (!checks.empty()) {
            m_r.oldestCheck = checks.front();
            // For an even number this is the upper of the two middle dates: 10, 20, 30, 40 gives
            // 30.
            m_r.medianCheck = checks[checks.size() / 2];
        }
        // The problems were added stage by stage, so they are put in path order only here. A moved
        // file sorts by its old path.
        std::sort(m_r.problems.begin(), m_r.problems.end(),
                  [](const VerifyProblem& a, const VerifyProblem& b) { return a.path < b.path; });
    }

    const VerifyRequest& m_request;
    Progress& m_progress;
    VerifyResult& m_r;
};

// Stores the number of files checked in this run, not the number catalogued, so a run cut short
// shows its real extent. The record and its problems go in as one transaction.
void storeHistory(Database& db, VerifyResult& r) {
    VerificationRecord record;
    record.tableName = r.tableName;
    record.started = r.started;
    record.durationMs = r.durationMs;
    record.files = r.verified;
    record.bytes = r.bytes;
    record.contentsChecked = r.contentsChecked;
    record.ended = r.endName();
    record.damaged = r.count(VerifyStatus::Damaged);
    record.modified = r.count(VerifyStatus::Modified);
    record.missing = r.count(VerifyStatus::Missing);
    record.added = r.count(VerifyStatus::New);
    record.unreadable = r.count(VerifyStatus::Unreadable);
    record.moved = r.count(VerifyStatus::Moved);
    std::vector<VerificationProblem> problems;
    problems.reserve(r.problems.size());
    for (const VerifyProblem& p : r.problems)
        problems.push_back({p.path, verifyStatusName(p.status), p.newPath, p.detail});
    Transaction tx(db);
    r.historyId = Verifications::add(db, record, problems);
    tx.commit();
}

}  // namespace

VerifyResult VolumeVerify::run(const VerifyRequest& request, Progress& progress) {
    VerifyResult r;
    r.tableName = request.tableName.toLower();
    r.started = QDateTime::currentSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    const QByteArray folder = QFile::encodeName(request.folder);
    // Stays open for the whole run, so the walk and the reading start from this same folder even
    // if the path later leads elsewhere.
    FileDescriptor root(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat rootStat {};
    if (!root.ok() || ::fstat(root.get(), &rootStat) != 0) {
        r.message = QStringLiteral("%1 cannot be opened (%2).")
                        .arg(request.folder, QString::fromLocal8Bit(std::strerror(errno)));
        // The end state is Failed until the checks begin, so the early returns here need only set
        // a message.
        return r;
    }
    try {
        // Under the catalog's lock for the whole run, as a catalogue: the
        // verification's records go into the file at the name, never into
        // one a compaction swapped away meanwhile.
        CatalogWriter writer = CatalogWriter::open(request.databasePath);
        Database& db = writer.db();
        if (db.isReadOnly()) {
            r.message = QStringLiteral(
                            "the catalog \"%1\" is read-only; a verification records "
                            "what it checked there.")
                            .arg(request.databasePath);
            return r;
        }
        if (!volumeTableExists(db, r.tableName)) {
            r.message =
                QStringLiteral("the volume's table \"%1\" is not in the catalog.").arg(r.tableName);
            return r;
        }
        // From here on the state says Verified unless something lowers it; readContents would read
        // nothing if this were set later.
        r.end = VerifyResult::End::Verified;
        Run(request, progress, r).go(db, root.get(), rootStat);
        // Taken before the history is stored, because the record contains it.
        r.durationMs = clock.elapsed();
        // Interrupted, timed out and medium-gone runs are recorded too, as their checks count; a
        // failed one leaves no record.
        if (r.end != VerifyResult::End::Failed)
            storeHistory(db, r);
    } catch (const std::exception& e) {
        r.end = VerifyResult::End::Failed;
        r.message = QStringLiteral("Can't verify the volume: %1").arg(plainMessage(e));
    }
    // The abort has been answered by ending this run; left standing, the request would also stop
    // the next task that uses this progress.
    if (r.end == VerifyResult::End::Interrupted)
        progress.clearAbort();
    return r;
}

}  // namespace kadrix
