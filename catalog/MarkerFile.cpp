#include "catalog/MarkerFile.h"

#include "catalog/FileDescriptor.h"
#include "store/CatalogSchema.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

using Fd = FileDescriptor;

const QByteArray& nameBytes() {
    static const QByteArray name = QFile::encodeName(MarkerFile::kFileName);
    return name;
}

Fd openFolder(const QString& folder) {
    return Fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Writes the line and CRLF, syncs and closes; true only when all of it is on disk.
bool writeLine(Fd fd, const QString& line) {
    const QByteArray content = line.toUtf8() + "\r\n";
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < content.size()) {
        const ssize_t n =
            ::write(fd.get(), content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    ok = ok && ::fsync(fd.get()) == 0;
    return fd.close() && ok;
}

}  // namespace

std::optional<QString> MarkerFile::readFirstLine(const QString& folder) {
    Fd dir = openFolder(folder);
    if (!dir.ok())
        return std::nullopt;
    // Look before opening: a device node is not even opened (that alone can
    // act on some devices); a FIFO would block an ordinary open.
    struct stat st {};
    if (::fstatat(dir.get(), nameBytes().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    Fd fd(::openat(dir.get(), nameBytes().constData(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok())
        return std::nullopt;
    // The name may have been swapped since the look; check what was opened.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    char buffer[kReadLimit];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd.get(), buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    std::size_t end = 0;
    while (end < got && buffer[end] != '\r' && buffer[end] != '\n' && buffer[end] != '\0')
        ++end;
    return volumeIdFromBytes(QByteArrayView(buffer, qsizetype(end)));
}

bool MarkerFile::write(const QString& folder, const QString& line) {
    Fd dir = openFolder(folder);
    if (!dir.ok())
        return false;
    // Remove whatever has the name (a file, a link, a hard link to a file
    // elsewhere) so the write can only reach a file made here. A folder of
    // that name is left alone and makes the write fail below.
    if (::unlinkat(dir.get(), nameBytes().constData(), 0) != 0 && errno != ENOENT &&
        errno != EISDIR && errno != EPERM) {
        return false;
    }
    Fd fd(::openat(dir.get(), nameBytes().constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
    if (!fd.ok())
        return false;
    const bool ok = writeLine(std::move(fd), line);
    // A half-written marker would hand out a wrong id next time.
    if (!ok)
        ::unlinkat(dir.get(), nameBytes().constData(), 0);
    return ok;
}

bool MarkerFile::replace(const QString& folder, const QString& line) {
    Fd dir = openFolder(folder);
    if (!dir.ok())
        return false;
    // A name of our own beside the marker, created exclusively: nothing that
    // is already there is written through.
    QByteArray temp;
    Fd fd(-1);
    for (int attempt = 0; attempt < 100 && !fd.ok(); ++attempt) {
        temp = nameBytes() + ".new" + QByteArray::number(::getpid()) + '.' +
               QByteArray::number(attempt);
        fd = Fd(::openat(dir.get(), temp.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (!fd.ok() && errno != EEXIST)
            return false;
    }
    if (!fd.ok())
        return false;
    // rename() replaces the name itself, whatever it is (a file, a link);
    // a folder of that name makes it fail.
    if (!writeLine(std::move(fd), line) ||
        ::renameat(dir.get(), temp.constData(), dir.get(), nameBytes().constData()) != 0) {
        ::unlinkat(dir.get(), temp.constData(), 0);
        return false;
    }
    (void)::fsync(dir.get());
    return true;
}

}  // namespace kadrix
