/*
 * Reads a catalog's identity and change state straight from the file, without opening a database
 * connection. Each failure returns the stamp as filled so far, so fields not reached keep their
 * defaults.
 */
#include "store/CatalogStamp.h"

#include <QFile>
#include <QScopeGuard>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

// The database header: bytes 18 and 19 are 2 in write-ahead mode, bytes 24
// to 27 the file change counter, big-endian.
constexpr int kHeaderBytes = 28;
constexpr int kWriteVersionOffset = 18;
constexpr int kChangeCounterOffset = 24;

}  // namespace

CatalogStamp readCatalogStamp(const QString& path) noexcept {
    CatalogStamp stamp;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return stamp;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    std::array<unsigned char, kHeaderBytes> header{};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = ok && ::pread(fd, header.data(), header.size(), 0) == ssize_t(header.size());
    if (!ok)
        return stamp;
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.size = std::int64_t(st.st_size);
    // A regular file shorter than the header still reports its identity and size, with the counter
    // left at 0.
    if (!read)
        return stamp;
    // The most significant byte comes first: 00 00 01 02 gives 258.
    const unsigned char* c = header.data() + kChangeCounterOffset;
    stamp.changeCounter = (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) |
                          (std::uint32_t(c[2]) << 8) | std::uint32_t(c[3]);
    if (header[kWriteVersionOffset] == 2)
        stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace kadrix
