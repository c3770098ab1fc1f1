#include "catalog/ListingLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace kadrix {

namespace {

const QString kPattern = QStringLiteral("kadrix-XXXXXX.tmp");

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// True when `fd` is still the file at `path` (no other run removed it
// between its creation and our lock).
bool stillAt(int fd, const QString& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

int ListingLock::removeStale(const QString& folder) {
    int removed = 0;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("kadrix-??????.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        FileDescriptor fd(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok())
            continue;
        // A run in progress holds its lock; only an unheld listing is stale.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (stillAt(fd.get(), path) && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
    }
    return removed;
}

std::optional<ListingLock> ListingLock::create(const QString& folder, QString& error) {
    (void)removeStale(folder);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray path = QFile::encodeName(QDir(folder).filePath(kPattern));
        // mkostemps keeps the ".tmp" suffix; the file is made exclusively.
        const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
        if (fd < 0) {
            error = QStringLiteral("Can't create a listing file in %1: %2")
                        .arg(QDir::toNativeSeparators(folder), systemReason());
            return std::nullopt;
        }
        ListingLock lock(QFile::decodeName(path), fd);
        if (::flock(fd, LOCK_EX) != 0) {
            error = QStringLiteral("Can't lock the listing file %1: %2")
                        .arg(lock.m_path, systemReason());
            return std::nullopt;
        }
        // Another run's clean-up may have taken it before the lock: make another.
        if (stillAt(fd, lock.m_path))
            return lock;
        lock.m_path.clear();
    }
    error = QStringLiteral("Can't create a listing file in %1: it keeps being removed")
                .arg(QDir::toNativeSeparators(folder));
    return std::nullopt;
}

ListingLock::ListingLock(ListingLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd.get()) {
    other.m_path.clear();
    other.m_fd.release();
}

ListingLock::~ListingLock() {
    // Removed while still locked, so no other run can mistake it for stale.
    if (!m_path.isEmpty() && m_fd.ok() && stillAt(m_fd.get(), m_path))
        ::unlink(QFile::encodeName(m_path).constData());
}

}  // namespace kadrix
