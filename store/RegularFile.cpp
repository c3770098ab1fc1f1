/*
 * Opens and reads files only after the open descriptor itself has proved to be a regular file.
 * openRegularFile() does the opening and the type check, and readRegularFile() builds on it to
 * read the whole content up to a bound. Failures come back as a reason text, and an FdGuard closes
 * the descriptor on every early return.
 */
#include "store/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor unless released.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0)
            ::close(fd);
    }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor closes nothing.
    int release() { return std::exchange(fd, -1); }
};

}  // namespace

int openRegularFile(const QString& path, QString& reason, bool* missing) {
    if (missing)
        *missing = false;
    // Non-blocking, so a FIFO's open returns at once; no controlling
    // terminal from a tty device.
    FdGuard fd{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (fd.fd < 0) {
        // Kept at once, since later calls may change errno.
        const int e = errno;
        if (missing)
            *missing = e == ENOENT;
        reason = systemReason(e);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        reason = systemReason(errno);
        return -1;
    }
    // Asked of the descriptor, not the path, so the answer holds for the very file that is read
    // even if the path is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("it is not a regular file");
        return -1;
    }
    const int flags = ::fcntl(fd.fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = systemReason(errno);
        return -1;
    }
    return fd.release();
}

RegularFileRead readRegularFile(const QString& path, std::int64_t limit) {
    RegularFileRead result;
    FdGuard fd{openRegularFile(path, result.reason, &result.missing)};
    if (fd.fd < 0)
        return result;
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(limit);
    struct stat st {};
    if (::fstat(fd.fd, &st) == 0 && st.st_size > limit) {
        result.reason = tooLarge;
        return result;
    }
    // Read one byte past the bound: a file that grows while read (or
    // whose size lies, as in /proc) is refused, never read without end.
    QByteArray content;
    // The extra byte lets the end show without growing: a 10-byte file gets 11, the first read
    // brings 10 and the next returns 0.
    content.resize(qsizetype(st.st_size > 0 ? st.st_size : 0) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == content.size()) {
            if (got > limit) {
                result.reason = tooLarge;
                return result;
            }
            // A file that reports size 0 starts with 1 byte, then grows to 1 * 2 + 4096 = 4098,
            // but never past limit + 1, which is enough to prove it too large.
            content.resize(qsizetype(std::min<std::int64_t>(limit + 1, got * 2 + 4096)));
        }
        const ssize_t n = ::read(fd.fd, content.data() + got, std::size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.reason = systemReason(errno);
            return result;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit) {
        result.reason = tooLarge;
        return result;
    }
    content.truncate(got);
    result.content = std::move(content);
    return result;
}

}  // namespace kadrix
