#include "store/DatabaseFiles.h"

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/RegularFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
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
    return QString::fromLocal8Bit(std::strerror(code));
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

// Copies a file through a temporary file beside the target, renamed into
// place when complete.
bool copyInto(const QString& from, const QString& to, QString& error) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        error = source.errorString();
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        error = target.errorString();
        return false;
    }
    switch (copyBlocks(source, target, qint64(1) << 20, {})) {
        case CopyEnd::ReadFailed:
            error = source.errorString();
            target.cancelWriting();
            return false;
        case CopyEnd::WriteFailed:
            error = target.errorString();
            target.cancelWriting();
            return false;
        case CopyEnd::Done:
            break;
    }
    if (!target.commit()) {
        error = target.errorString();
        return false;
    }
    return true;
}

// The engine's files beside a database: a write-ahead log and its index, or
// a rollback journal. Left beside a file that is replaced, they would be
// replayed into the new one.
void removeSidecars(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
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
    const std::int64_t total = source.size();
    progress.setRange(0, total);
    const CopyEnd end = copyBlocks(source, target, kCopyBlockSize, [&](std::int64_t copied) {
        progress.setValue(copied);
        progress.pumpEvents(1);
    });
    if (end != CopyEnd::Done)
        target.cancelWriting();
    if (end == CopyEnd::ReadFailed) {
        return failure(QStringLiteral("Cannot read the template %1: %2")
                           .arg(templatePath, source.errorString()));
    }
    if (end == CopyEnd::WriteFailed) {
        return failure(QStringLiteral("Cannot write %1: %2").arg(targetPath, target.errorString()));
    }
    if (!target.commit()) {
        return failure(QStringLiteral("Cannot write %1: %2").arg(targetPath, target.errorString()));
    }
    // A log or journal of the file that was replaced belongs to the old
    // database; the engine would apply it to the copy.
    removeSidecars(targetPath);
    return success();
}

DatabaseFileResult compactDatabase(const QString& databasePath, const QString& compactFilePath) {
    if (QFileInfo::exists(databasePath) && QFileInfo(databasePath).canonicalFilePath() ==
                                               QFileInfo(compactFilePath).canonicalFilePath()) {
        return failure(QStringLiteral("Cannot compact %1 into itself").arg(databasePath));
    }
    // A compaction file left by an interrupted run is of no use: it goes first.
    if (QFileInfo::exists(compactFilePath) && !QFile::remove(compactFilePath)) {
        return failure(
            QStringLiteral("Cannot remove the old compaction file %1").arg(compactFilePath));
    }
    const QFile::Permissions permissions = QFile::permissions(databasePath);
    // An absolute path can never be read as a "file:" URI by the engine.
    const QString compactTarget = QFileInfo(compactFilePath).absoluteFilePath();
    try {
        Database db = Database::open(databasePath);
        Statement vacuum = db.prepare(QStringLiteral("VACUUM INTO ?"));
        vacuum.run({QFile::encodeName(compactTarget)});
    } catch (const DbError& e) {
        removeWithSidecars(compactFilePath);
        return failure(QStringLiteral("Cannot compact %1: %2").arg(databasePath, e.message()));
    }
    removeSidecars(compactFilePath);
    // The last connection to close removes the write-ahead log. A log still
    // there means another connection holds the database: renaming over it
    // would lose that connection's writes, and the log, left beside the new
    // file, would be replayed into it.
    if (QFileInfo::exists(databasePath + QStringLiteral("-wal"))) {
        removeWithSidecars(compactFilePath);
        return failure(
            QStringLiteral("Cannot compact %1: the database is in use").arg(databasePath));
    }
    if (permissions.toInt() != 0)
        QFile::setPermissions(compactFilePath, permissions);
    if (!syncPath(compactFilePath, false)) {
        const QString reason = systemError(errno);
        removeWithSidecars(compactFilePath);
        return failure(QStringLiteral("Cannot write %1: %2").arg(compactFilePath, reason));
    }
    // rename() replaces the database in one step; there is no moment in
    // which the path names no file or a partial one.
    if (std::rename(QFile::encodeName(compactFilePath).constData(),
                    QFile::encodeName(databasePath).constData()) != 0) {
        // The database may lie on another file system than the compaction
        // file (a database opened from elsewhere): then the copy goes to a
        // temporary file beside the database first, still renamed in one step.
        const int code = errno;
        QString reason = systemError(code);
        const bool crossDevice = code == EXDEV;
        const bool copied = crossDevice && copyInto(compactFilePath, databasePath, reason);
        QFile::remove(compactFilePath);
        if (!copied) {
            return failure(QStringLiteral("Cannot replace %1 with its compacted copy: %2")
                               .arg(databasePath, reason));
        }
    }
    syncPath(QFileInfo(databasePath).absolutePath(), true);
    return success();
}

DatabaseFileResult checkCatalogDatabase(const QString& databasePath) {
    try {
        Database db = Database::open(databasePath);
        if (!db.tableExists(QString::fromLatin1(kIndexTable))) {
            return failure(QStringLiteral("%1 is not a catalog database").arg(databasePath));
        }
    } catch (const DbError& e) {
        return failure(e.message());
    }
    return success();
}

}  // namespace kadrix
