#include "store/DatabaseFiles.h"

#include "store/CatalogCheck.h"

#include "store/CatalogLock.h"
#include "store/CatalogSchema.h"
#include "store/CrashPoint.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "store/FileModes.h"
#include "store/RegularFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

DatabaseFileResult success() {
    return Outcome::success();
}

DatabaseFileResult failure(const QString& text) {
    return Outcome::failure(text);
}

QString systemError(int code) {
    return systemReason(code);
}

// Why a write to file failed, errno taken right after the failing call: a
// full disk in plain words, else Qt's text of the error.
QString writeFailure(const QFileDevice& file, int error) {
    return meansDiskFull(error) || file.error() == QFileDevice::NoError ? systemReason(error)
                                                                        : file.errorString();
}

// Writes out what Qt still buffers and flushes the file to the disk:
// QSaveFile's commit ignores a failed flush to the disk, and a copy whose
// blocks never reached it must not be reported as made.
bool flushToDisk(QSaveFile& file) {
    return file.flush() && ::fdatasync(file.handle()) == 0;
}

// Flushes a file (or folder) to the disk; the rename that follows must not
// land before the data it points to.
bool syncPath(const QString& path, bool directory) {
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

enum class CopyEnd { Done, ReadFailed, WriteFailed };

// Copies source into target block by block, calling afterBlock with the bytes
// copied so far after each. On a failure the caller reads the error and
// cancels the target's writing.
CopyEnd copyBlocks(QFile& source, QSaveFile& target, qint64 blockSize,
                   const std::function<void(std::int64_t)>& afterBlock) {
    QByteArray block(qsizetype(blockSize), Qt::Uninitialized);
    std::int64_t copied = 0;
    for (;;) {
        const qint64 n = source.read(block.data(), blockSize);
        if (n < 0)
            return CopyEnd::ReadFailed;
        if (n == 0)
            return CopyEnd::Done;
        if (target.write(block.constData(), n) != n)
            return CopyEnd::WriteFailed;
        copied += n;
        if (afterBlock)
            afterBlock(copied);
    }
}

// The engine's files beside a database: a write-ahead log and its index, or
// a rollback journal. Left beside a file that is replaced, they would be
// replayed into the new one.
void removeSidecars(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

bool hasSidecars(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            return true;
    }
    return false;
}

void removeWithSidecars(const QString& path) {
    QFile::remove(path);
    removeSidecars(path);
}

}  // namespace

DatabaseFileResult newDatabase(const QString& templatePath, const QString& targetPath,
                               Progress& progress) {
    // The template is replaceable beside the program: only a regular file
    // is copied, so a FIFO or an endless device cannot hang the command.
    QString reason;
    const int fd = openRegularFile(templatePath, reason);
    QFile source;
    if (fd < 0 || !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            reason = source.errorString();
            ::close(fd);
        }
        return failure(QStringLiteral("Cannot read the template %1: %2").arg(templatePath, reason));
    }
    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly)) {
        return failure(
            QStringLiteral("Cannot create %1: %2").arg(targetPath, target.errorString()));
    }
    // A catalog holds the user's paths and descriptions: the user's alone,
    // whatever mode a file it replaces had.
    if (!makePrivate(int(target.handle()))) {
        const QString reason = systemError(errno);
        target.cancelWriting();
        return failure(QStringLiteral("Cannot create %1: %2").arg(targetPath, reason));
    }
    const std::int64_t total = source.size();
    progress.setRange(0, total);
    errno = 0;
    CopyEnd end = copyBlocks(source, target, kCopyBlockSize, [&](std::int64_t copied) {
        progress.setValue(copied);
        progress.pumpEvents(1);
    });
    if (end == CopyEnd::Done && !flushToDisk(target))
        end = CopyEnd::WriteFailed;
    // The reasons are read before the writing is canceled, which puts its
    // own ("Writing canceled by application") in their place.
    const int error = errno;
    if (end == CopyEnd::ReadFailed) {
        target.cancelWriting();
        return failure(QStringLiteral("Cannot read the template %1: %2")
                           .arg(templatePath, source.errorString()));
    }
    if (end == CopyEnd::WriteFailed) {
        const QString reason = writeFailure(target, error);
        target.cancelWriting();
        return failure(QStringLiteral("Cannot write %1: %2").arg(targetPath, reason));
    }
    crashPoint("new-written");
    // The old database's log or journal goes before the copy takes its
    // place: left beside the copy, the engine would replay it into it. The
    // old database is opened and closed first, which folds its log into it,
    // so a stop before the swap still leaves the old catalog whole.
    if (hasSidecars(targetPath)) {
        try {
            Database old = Database::open(targetPath);
        } catch (const DbError&) {
            // Not a database we can open: its log belongs to nothing.
        }
        removeSidecars(targetPath);
    }
    crashPoint("new-sidecars-removed");
    errno = 0;
    if (!target.commit()) {
        return failure(
            QStringLiteral("Cannot write %1: %2").arg(targetPath, writeFailure(target, errno)));
    }
    crashPoint("new-swapped");
    return success();
}

namespace {

const QString kScratchInfix = QStringLiteral(".compact-");

// Scratch files of this catalog left by a compaction that was killed. Only
// called under the catalog's lock, so none of them belongs to a live run.
bool removeLeftoverScratch(const QString& databasePath, QString& error) {
    const QFileInfo info(databasePath);
    const QString prefix = info.fileName() + kScratchInfix;
    const QStringList leftovers =
        info.dir().entryList({prefix + QStringLiteral("??????")},
                             QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString& name : leftovers) {
        const QString path = info.dir().filePath(name);
        if (!QFile::remove(path)) {
            error = path;
            return false;
        }
        removeSidecars(path);
    }
    return true;
}

// Gives path the owner and group of the file described by original; a
// change only where they differ, so an owner compacting its own catalog
// needs no rights beyond its own.
bool keepOwner(const QString& path, const struct stat& original) {
    // Through a descriptor of the file itself: a link put in its place is
    // never followed to give another file away.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat now {};
    bool ok = ::fstat(fd, &now) == 0;
    if (ok && (now.st_uid != original.st_uid || now.st_gid != original.st_gid))
        ok = ::fchown(fd, original.st_uid, original.st_gid) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace

QString compactionScratchPattern(const QString& databasePath) {
    return QFileInfo(databasePath).fileName() + kScratchInfix + QStringLiteral("XXXXXX");
}

namespace {

// What refuses a compaction before the engine opens the catalog: no file,
// or one that cannot be replaced (the engine would leave a log that reads
// as "in use"). Empty when none.
QString uncompactable(const QString& databasePath) {
    if (!QFileInfo(databasePath).isFile())
        return QStringLiteral("Cannot compact %1: it is not a file").arg(databasePath);
    const QByteArray folderBytes = QFile::encodeName(QFileInfo(databasePath).absolutePath());
    if (::access(QFile::encodeName(databasePath).constData(), W_OK) != 0 ||
        ::access(folderBytes.constData(), W_OK) != 0) {
        return QStringLiteral("Cannot compact %1: the catalog is read-only (%2)")
            .arg(databasePath, systemError(errno));
    }
    return {};
}

// Writes the catalog compacted into the scratch file. On a failure the
// scratch file is removed and the text says why.
QString vacuumInto(const QString& databasePath, const QByteArray& scratchName,
                   const QString& compactFilePath) {
    try {
        Database db = Database::open(databasePath);
        Statement vacuum = db.prepare(QStringLiteral("VACUUM INTO ?"));
        vacuum.run({scratchName});
        // The copy comes out in rollback-journal mode; it takes the mode the
        // catalog rests in now, not at its next open.
        Database compacted = Database::create(compactFilePath);
    } catch (const DbError& e) {
        removeWithSidecars(compactFilePath);
        // The store's message names the file already.
        const QString why = e.message();
        return why.startsWith(databasePath)
                   ? QStringLiteral("Cannot compact %1").arg(why)
                   : QStringLiteral("Cannot compact %1: %2").arg(databasePath, why);
    }
    removeSidecars(compactFilePath);
    return {};
}

// Puts the compacted copy in the catalog's place: its owner, group and mode,
// flushed, then renamed over it. On a failure the catalog stays as it was,
// the copy is removed and the text says why.
QString replaceWithCompacted(const QString& databasePath, const QByteArray& scratchName,
                             const QString& compactFilePath, const struct stat& original,
                             QFile::Permissions permissions) {
    // The copy takes the catalog's place, so it takes its owner and group
    // too: compacted by another user who may write it, the catalog must not
    // become that user's and lock its owner out. Where they cannot be given
    // (only root may give a file away), the catalog stays as it was. The
    // mode comes after, since a change of owner clears set-id bits.
    if (!keepOwner(compactFilePath, original)) {
        const QString reason = systemError(errno);
        removeWithSidecars(compactFilePath);
        return QStringLiteral(
                   "Cannot compact %1: its compacted copy cannot be given the "
                   "catalog's owner and group (%2).  Compact it as its owner.")
            .arg(databasePath, reason);
    }
    // The catalog's own mode, but never writable by everyone.
    if (permissions.toInt() != 0)
        QFile::setPermissions(compactFilePath, permissions & ~QFile::WriteOther);
    if (!syncPath(compactFilePath, false)) {
        const QString reason = systemError(errno);
        removeWithSidecars(compactFilePath);
        return QStringLiteral("Cannot compact %1: its compacted copy %2 cannot be written: %3")
            .arg(databasePath, compactFilePath, reason);
    }
    crashPoint("compact-synced");
    // rename() replaces the database in one step; there is no moment in
    // which the path names no file or a partial one.
    if (std::rename(scratchName.constData(), QFile::encodeName(databasePath).constData()) != 0) {
        const QString reason = systemError(errno);
        QFile::remove(compactFilePath);
        return QStringLiteral("Cannot replace %1 with its compacted copy: %2")
            .arg(databasePath, reason);
    }
    return {};
}

// The catalog's lock for a compaction, waited for as every writer waits;
// none with the failure's text in error.
std::unique_ptr<CatalogLock> compactionLock(const QString& databasePath, QString& error) {
    auto lock = std::make_unique<CatalogLock>(databasePath);
    if (lock->wait())
        return lock;
    error = QStringLiteral("Cannot compact: %1").arg(lock->refusal());
    return nullptr;
}

// The compaction itself, under the catalog's lock.
DatabaseFileResult compactLocked(const QString& databasePath) {
    QString leftover;
    if (!removeLeftoverScratch(databasePath, leftover)) {
        return failure(
            QStringLiteral("Cannot compact %1: the old compaction file %2 cannot be removed")
                .arg(databasePath, leftover));
    }
    // Beside the catalog, so that the rename stays on one file system and is
    // atomic; a name of its own, made by exclusive creation, so that no other
    // run can write into it. VACUUM INTO accepts an empty file.
    const QString dirPath = QFileInfo(databasePath).absolutePath();
    QByteArray scratchName =
        QFile::encodeName(QDir(dirPath).filePath(compactionScratchPattern(databasePath)));
    const int scratchFd = ::mkstemp(scratchName.data());
    if (scratchFd < 0) {
        return failure(QStringLiteral("Cannot create a compaction file beside %1: %2")
                           .arg(databasePath, systemError(errno)));
    }
    ::close(scratchFd);
    crashPoint("compact-scratch-made");
    const QString compactFilePath = QFile::decodeName(scratchName);
    const QFile::Permissions permissions = QFile::permissions(databasePath);
    struct stat original {};
    if (::stat(QFile::encodeName(databasePath).constData(), &original) != 0) {
        const QString reason = systemError(errno);
        removeWithSidecars(compactFilePath);
        return failure(QStringLiteral("Cannot compact %1: %2").arg(databasePath, reason));
    }
    if (const QString why = vacuumInto(databasePath, scratchName, compactFilePath); !why.isEmpty())
        return failure(why);
    crashPoint("compact-vacuumed");
    // The last connection to close removes the write-ahead log. A log still
    // there means another connection holds the database: renaming over it
    // would lose that connection's writes, and the log, left beside the new
    // file, would be replayed into it.
    if (QFileInfo::exists(databasePath + QStringLiteral("-wal"))) {
        removeWithSidecars(compactFilePath);
        return failure(
            QStringLiteral("Cannot compact %1: the database is in use").arg(databasePath));
    }
    if (const QString why =
            replaceWithCompacted(databasePath, scratchName, compactFilePath, original, permissions);
        !why.isEmpty())
        return failure(why);
    crashPoint("compact-renamed");
    syncPath(dirPath, true);
    return success();
}

}  // namespace

DatabaseFileResult compactDatabase(const QString& databasePath) {
    if (const QString refused = uncompactable(databasePath); !refused.isEmpty())
        return failure(refused);
    QString error;
    const std::unique_ptr<CatalogLock> lock = compactionLock(databasePath, error);
    if (!lock)
        return failure(error);
    return compactLocked(databasePath);
}

DatabaseFileResult checkCatalogDatabase(const QString& databasePath) {
    try {
        // A look: the check writes nothing, not even the journal mode.
        Database db = Database::openForReading(databasePath);
        if (!db.tableExists(QString::fromLatin1(kIndexTable))) {
            return failure(QStringLiteral("%1 is not a catalog database").arg(databasePath));
        }
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return success();
}

namespace {

// The files the engine keeps beside a database: they belong to it and move with it.
constexpr const char* kSidecars[] = {"-wal", "-journal", "-shm"};

// Whether anything (a file, a folder, a link even to nowhere) has the name.
bool nameTaken(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Renames from to to, but never over something there: 0 or the errno.
// Where the file system has no such rename, a hard link does it; where it
// has no links either, a look first (another run could slip in between).
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(a.constData(), b.constData()) == 0)
        return ::unlink(a.constData()) == 0 ? 0 : errno;
    if (errno == EEXIST)
        return errno;
    if (nameTaken(to))
        return EEXIST;
    return std::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

bool renameWithSidecars(const QString& from, const QString& to) {
    for (const char* suffix : kSidecars)
        QFile::remove(to + QLatin1String(suffix));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    for (const char* suffix : kSidecars) {
        const QByteArray a = QFile::encodeName(from + QLatin1String(suffix));
        const QByteArray b = QFile::encodeName(to + QLatin1String(suffix));
        if (QFileInfo::exists(QFile::decodeName(a)))
            (void)std::rename(a.constData(), b.constData());
    }
    return true;
}

// Moves the catalog with its engine files to the first backup name that
// neither a file nor such an engine file has, replacing nothing. The name
// taken; empty when none could be (error says why).
QString keepAsBackup(const QString& target, QString& error) {
    // Far more than anyone keeps; the bound only stops a loop on a full folder.
    constexpr int kMostBackups = 100000;
    for (int n = 0; n < kMostBackups; ++n) {
        const QString backup = backupPathFor(target, n);
        bool taken = nameTaken(backup);
        for (const char* suffix : kSidecars)
            taken = taken || nameTaken(backup + QLatin1String(suffix));
        if (taken)
            continue;
        const int code = renameNoReplace(target, backup);
        if (code == EEXIST)
            continue;  // another run took the name meanwhile
        if (code != 0) {
            error = QStringLiteral("cannot keep %1 as %2 (%3); nothing was replaced.")
                        .arg(target, backup, systemError(code));
            return {};
        }
        for (const char* suffix : kSidecars) {
            const QString log = target + QLatin1String(suffix);
            if (QFileInfo::exists(log))
                (void)renameNoReplace(log, backup + QLatin1String(suffix));
        }
        // A catalog left behind is still the user's data: the user's alone
        // from now on (a mode that allows less stays). It is kept either way.
        (void)narrowToPrivate(backup);
        for (const char* suffix : kSidecars)
            (void)narrowToPrivate(backup + QLatin1String(suffix));
        return backup;
    }
    error = QStringLiteral(
                "cannot keep %1: every backup name up to %2 is taken; nothing was "
                "replaced.")
                .arg(target, backupPathFor(target, kMostBackups - 1));
    return {};
}

NewDatabaseResult failed(const QString& error) {
    return {NewDatabaseResult::Status::Failed, error, {}};
}

NewDatabaseResult refused(const QString& error) {
    return {NewDatabaseResult::Status::Refused, error, {}};
}

// None when what is at path is a catalog that may be replaced; else Refused
// for a folder or any other file, Failed where it could not be looked at.
// Looked at without writing: a file that is no catalog stays as it was.
std::optional<NewDatabaseResult> notReplaceable(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        return refused(
            QStringLiteral("%1 is a folder, not a catalog database; nothing was written.")
                .arg(path));
    }
    const NewDatabaseResult notACatalog =
        refused(QStringLiteral("%1 is not a catalog database; nothing was written.  Only a "
                               "catalog is replaced (and kept as a backup).")
                    .arg(path));
    if (!info.isFile())
        return notACatalog;
    try {
        Database db = Database::openForReading(path);
    } catch (const DbError& e) {
        if ((e.code() & 0xff) == SQLITE_NOTADB)
            return notACatalog;
        return failed(QStringLiteral("%1; nothing was written.").arg(e.message()));
    }
    return std::nullopt;
}

// Files FILE.newPID that a new catalog killed before its rename left
// beside the catalog. Only called under the catalog's lock, so none of them
// belongs to a live run.
void removeLeftoverFresh(const QString& target) {
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QStringLiteral(".new");
    // Compared, not matched: the catalog's name may hold wildcard characters.
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString pid = name.mid(prefix.size());
        const bool digits = !pid.isEmpty() && std::all_of(pid.begin(), pid.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (name.startsWith(prefix) && digits)
            removeWithSidecars(info.dir().filePath(name));
    }
}

// Folds the old catalog's log into its file, so that the file alone is the
// whole catalog (a link to it is then a whole backup) and no log is left to
// be replayed into the new one. An error text when a log stays: another
// connection has the catalog open.
QString foldLog(const QString& target) {
    if (!hasSidecars(target))
        return {};
    try {
        Database old = Database::open(target);
        (void)old.tryExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } catch (const DbError&) {
        // Checked above to be a catalog; what the open refuses, the log
        // check below reports.
    }
    if (QFileInfo::exists(target + QStringLiteral("-wal"))) {
        return QStringLiteral("cannot replace %1: the catalog is in use; nothing was replaced.")
            .arg(target);
    }
    removeSidecars(target);
    return {};
}

// Gives the catalog its first free backup name as a second link, replacing
// nothing: the name goes on naming the old catalog until the new one is
// renamed over it. The name taken; empty when none could be, with the
// errno in code (EEXIST: every name is taken; others, as EPERM: the file
// system has no links).
QString linkAsBackup(const QString& target, int& code) {
    constexpr int kMostBackups = 100000;
    const QByteArray from = QFile::encodeName(target);
    for (int n = 0; n < kMostBackups; ++n) {
        const QString backup = backupPathFor(target, n);
        bool taken = false;
        for (const char* suffix : kSidecars)
            taken = taken || nameTaken(backup + QLatin1String(suffix));
        if (taken)
            continue;
        if (::link(from.constData(), QFile::encodeName(backup).constData()) == 0) {
            code = 0;
            return backup;
        }
        if (errno != EEXIST) {
            code = errno;
            return {};
        }
    }
    code = EEXIST;
    return {};
}

NewDatabaseResult replaceKeepingBackup(const NewDatabaseRequest& request, Progress& progress) {
    const QString& target = request.targetPath;
    if (auto refusal = notReplaceable(target))
        return *refusal;
    removeLeftoverFresh(target);
    const QString fresh = target + QStringLiteral(".new%1").arg(::getpid());
    if (const DatabaseFileResult r = newDatabase(request.templatePath, fresh, progress); !r) {
        QFile::remove(fresh);
        return failed(r.error);
    }
    crashPoint("new-fresh-made");
    if (const QString why = foldLog(target); !why.isEmpty()) {
        QFile::remove(fresh);
        return failed(why);
    }
    crashPoint("new-old-folded");
    // The catalog's name names a whole catalog at every moment: the old one
    // gets its backup name as a second link first, then the new one is
    // renamed over the name in one step.
    int code = 0;
    QString backup = linkAsBackup(target, code);
    if (!backup.isEmpty()) {
        crashPoint("new-backup-linked");
        if (std::rename(QFile::encodeName(fresh).constData(),
                        QFile::encodeName(target).constData()) != 0) {
            const QString reason = systemError(errno);
            QFile::remove(backup);
            QFile::remove(fresh);
            return failed(QStringLiteral("cannot put the new database in place of %1 (%2); it "
                                         "was left as it was.")
                              .arg(target, reason));
        }
        crashPoint("new-renamed");
        // Only now is the backup the old catalog's one name: the user's alone
        // from now on (a mode that allows less stays).
        (void)narrowToPrivate(backup);
        syncPath(QFileInfo(target).absolutePath(), true);
        return {NewDatabaseResult::Status::Created, {}, backup};
    }
    if (code == EEXIST) {
        QFile::remove(fresh);
        return failed(QStringLiteral("cannot keep %1: every backup name up to %2 is taken; "
                                     "nothing was replaced.")
                          .arg(target, backupPathFor(target, 99999)));
    }
    // A file system without links: the old catalog moves to its backup
    // name and the new one takes its place, two steps.
    QString error;
    backup = keepAsBackup(target, error);
    if (backup.isEmpty()) {
        QFile::remove(fresh);
        return failed(error);
    }
    if (!renameWithSidecars(fresh, target)) {
        const QString reason = systemError(errno);
        (void)renameWithSidecars(backup, target);
        QFile::remove(fresh);
        return failed(QStringLiteral("cannot put the new database in place of %1 (%2); it was "
                                     "left as it was.")
                          .arg(target, reason));
    }
    return {NewDatabaseResult::Status::Created, {}, backup};
}

}  // namespace

QString backupPathFor(const QString& path, int n) {
    return n == 0 ? path + QStringLiteral(".bak") : path + QStringLiteral(".%1.bak").arg(n);
}

bool databaseFileExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

NewDatabaseResult createDatabase(const NewDatabaseRequest& request, Progress& progress) {
    // A new catalog in the place of one is a writer like any other: the
    // file it replaces must have no change of another run in progress. A
    // lock that cannot be made (no folder, one that cannot be written)
    // leaves the refusal to the copy.
    CatalogLock lock(request.targetPath);
    if (!lock.wait() && lock.busy())
        return failed(QStringLiteral("%1; nothing was written.").arg(lock.refusal()));
    if (databaseFileExists(request.targetPath)) {
        if (request.existing == ExistingFile::Refuse)
            return {NewDatabaseResult::Status::Exists, {}, {}};
        if (request.existing == ExistingFile::KeepBackup)
            return replaceKeepingBackup(request, progress);
    }
    if (const DatabaseFileResult r =
            newDatabase(request.templatePath, request.targetPath, progress);
        !r)
        return failed(r.error);
    return {NewDatabaseResult::Status::Created, {}, {}};
}

CompactResult compactCatalog(const QString& databasePath) {
    CompactResult result;
    // From the open to the rename: no change of another run may land on
    // the file the copy replaces. A lock that cannot be made (no folder, one
    // that cannot be written) leaves the refusal to the open and the checks.
    CatalogLock lock(databasePath);
    if (!lock.wait() && lock.busy()) {
        result.error = QStringLiteral("Cannot compact: %1").arg(lock.refusal());
        return result;
    }
    // The connection closes before compacting: none may be open meanwhile.
    try {
        Database db = Database::open(databasePath);
        // A copy of a damaged catalog would keep what the engine can read
        // and drop the rest without a word: it is kept exactly as it is.
        result.damage = integrityProblems(db);
        if (!result.damage.isEmpty()) {
            result.error = QStringLiteral(
                               "%1: the catalog is damaged; it was not compacted and "
                               "is kept as it is.")
                               .arg(databasePath);
            return result;
        }
    } catch (const DbError& e) {
        result.error = e.message();
        result.detail = QString::fromUtf8(e.what());
        return result;
    }
    if (const QString refused = uncompactable(databasePath); !refused.isEmpty()) {
        result.error = refused;
        return result;
    }
    if (!lock.held()) {
        result.error = QStringLiteral("Cannot compact: %1").arg(lock.refusal());
        return result;
    }
    const DatabaseFileResult r = compactLocked(databasePath);
    result.ok = r.ok;
    result.error = r.error;
    if (result.ok)
        result.size = QFileInfo(databasePath).size();
    return result;
}

}  // namespace kadrix
