/*
 * Computes XXH3-128 content hashes of regular files below an open folder. Both hashing methods go
 * through openChecked, which stats the name, opens it and compares the descriptor's inode with the
 * first stat; they then read, stat again and give a digest only if the file held still.
 * openRegularFile applies the same opening steps for callers that want a bare descriptor. The
 * reads share the hasher's one buffer, so calls on one object must not overlap. hashReadersFor
 * suggests how many files to read at once.
 */
#include "catalog/FileHash.h"

#include "catalog/FileDescriptor.h"
#include "store/ContentHashes.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The state on the stack; the library's x86 dispatch picks the widest
// vector unit the processor has (AVX2 where there is one).
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>
#define KADRIX_XXH128_UPDATE XXH3_128bits_update_dispatch
#else
#define KADRIX_XXH128_UPDATE XXH3_128bits_update
#endif

namespace kadrix {

namespace {

// Strips leading slashes, so "//a/b" becomes "a/b". The *at calls ignore the folder descriptor for
// an absolute path, and RESOLVE_BENEATH refuses one.
QByteArray relative(const QByteArray& path) {
    qsizetype start = 0;
    while (start < path.size() && path[start] == '/')
        ++start;
    return start == 0 ? path : path.mid(start);
}

// Whole nanoseconds make two times comparable as one number: 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens beneath the root with no link anywhere on the way (openat2); where
// the kernel lacks it, with no link as the last name (the walk that found
// the path never followed one).
int openBeneath(int root, const char* path) {
    // Shared by all threads: after one refusal, later calls skip openat2. Relaxed order is enough,
    // since a thread that misses the update merely tries once more.
    static std::atomic<bool> noOpenat2{false};
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the stat;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = flags;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
        // ENOSYS means the kernel lacks the call, and EPERM is what a sandbox's system call filter
        // may answer. Other errors concern the path itself and go back to the caller in errno.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return ::openat(root, path, flags);
}

// The canonical form is big-endian on every host, so the 16 bytes can be stored and compared
// across machines.
QByteArray canonicalBytes(XXH128_hash_t hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

void fill(FileHashResult& r, const struct stat& st) {
    r.size = std::int64_t(st.st_size);
    r.mtimeNs = nanoseconds(st.st_mtim);
    r.inode = std::int64_t(st.st_ino);
}

}  // namespace

int openRegularFile(int rootFd, const QByteArray& path) {
    const QByteArray name = relative(path);
    struct stat before {};
    if (::fstatat(rootFd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISREG(before.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    FileDescriptor fd(openBeneath(rootFd, name.constData()));
    if (!fd.ok())
        return -1;
    struct stat opened {};
    // The name may have been given to another file between stat and open, so the descriptor itself
    // must be regular and carry the inode seen before.
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != before.st_ino) {
        errno = ELOOP;
        return -1;
    }
    // Ownership passes to the caller here; on the earlier returns the destructor closes the
    // descriptor.
    return fd.release();
}

FileHasher::FileHasher(int rootFd) : m_root(rootFd), m_buffer(new char[kReadSize]) {}

FileHasher::~FileHasher() = default;

FileStatus FileHasher::status(const QByteArray& path) const {
    FileStatus s;
    struct stat st {};
    if (::fstatat(m_root, relative(path).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        s.error = errno;
        return s;
    }
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.size = std::int64_t(st.st_size);
    s.mtimeNs = nanoseconds(st.st_mtim);
    s.inode = std::int64_t(st.st_ino);
    return s;
}

FileDescriptor FileHasher::openChecked(const QByteArray& name, FileHashResult& r,
                                       struct stat& before) const {
    using Kind = FileHashResult::Kind;
    // The stat first: what is not a regular file is never opened (a FIFO
    // would block, a device would read forever).
    if (::fstatat(m_root, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        r.error = errno;
        r.errorText = errorText(r.error);
        r.kind = r.error == ENOENT || r.error == ENOTDIR ? Kind::Vanished : Kind::Unreadable;
        return FileDescriptor(-1);
    }
    // Filled before the type check, so a NotRegular result also carries size, time and inode.
    fill(r, before);
    if (!S_ISREG(before.st_mode)) {
        r.kind = Kind::NotRegular;
        return FileDescriptor(-1);
    }
    FileDescriptor fd(openBeneath(m_root, name.constData()));
    if (!fd.ok()) {
        r.error = errno;
        r.errorText = errorText(r.error);
        // A link put in its place since the stat (ELOOP, EXDEV) is not read either.
        r.kind = r.error == ENOENT                      ? Kind::Vanished
                 : r.error == ELOOP || r.error == EXDEV ? Kind::NotRegular
                                                        : Kind::Unreadable;
        return FileDescriptor(-1);
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != before.st_ino) {
        // Replaced between the stat and the open: another file than the one statted.
        r.kind = S_ISREG(opened.st_mode) ? Kind::Changed : Kind::NotRegular;
        return FileDescriptor(-1);
    }
    return fd;
}

// Feeds each chunk to the whole-file state and, until the head is complete, to a second state, so
// one read of the file yields both hashes. The cancel flag is looked at before each read, which
// bounds the wait to about one chunk of kReadSize.
FileHashResult FileHasher::hash(const QByteArray& path, const std::atomic<bool>* cancel) {
    using Kind = FileHashResult::Kind;
    FileHashResult r;
    struct stat before {};
    const FileDescriptor fd = openChecked(relative(path), r, before);
    if (!fd.ok())
        return r;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    // The head is taken on the way, so a later look-up can rule this file
    // out by its first bytes alone.
    XXH3_state_t head;
    XXH3_128bits_reset(&head);
    std::int64_t headLeft = kHashHeadBytes;
    for (;;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            r.kind = Kind::Cancelled;
            return r;
        }
        const ssize_t n = ::read(fd.get(), m_buffer.get(), kReadSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.error = errno;
            r.errorText = errorText(r.error);
            r.kind = Kind::Unreadable;
            ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
            return r;
        }
        if (n == 0)
            break;
        KADRIX_XXH128_UPDATE(&state, m_buffer.get(), std::size_t(n));
        if (headLeft > 0) {
            // Only the part still missing from the head counts: with 100 bytes left, a 4096-byte
            // read adds 100 here and headLeft drops to 0.
            const std::int64_t take = std::min<std::int64_t>(headLeft, n);
            XXH3_128bits_update(&head, m_buffer.get(), std::size_t(take));
            headLeft -= take;
        }
        r.bytesRead += n;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    struct stat after {};
    // The change time catches an edit whose modification time was set back, and a mere chmod
    // during the read also gives Changed. The byte count catches a read that ended early or ran
    // past the first size.
    if (::fstat(fd.get(), &after) != 0 || after.st_size != before.st_size ||
        nanoseconds(after.st_mtim) != r.mtimeNs ||
        nanoseconds(after.st_ctim) != nanoseconds(before.st_ctim) ||
        r.bytesRead != std::int64_t(before.st_size)) {
        r.kind = Kind::Changed;
        return r;
    }
    r.digest = canonicalBytes(XXH3_128bits_digest(&state));
    // For a file no longer than the head, digest already covers the same bytes, so head stays
    // empty.
    if (r.size > kHashHeadBytes)
        r.head = canonicalBytes(XXH3_128bits_digest(&head));
    r.kind = Kind::Hashed;
    return r;
}

FileHashResult FileHasher::headHash(const QByteArray& path) {
    using Kind = FileHashResult::Kind;
    FileHashResult r;
    struct stat before {};
    const FileDescriptor fd = openChecked(relative(path), r, before);
    if (!fd.ok())
        return r;
    // An empty file gives 0: the loop is skipped and the hash of no bytes is returned as Hashed.
    const std::int64_t want = std::min<std::int64_t>(kHashHeadBytes, r.size);
    while (r.bytesRead < want) {
        // Short reads are gathered one behind the other in m_buffer, so kHashHeadBytes must not
        // exceed kReadSize.
        const ssize_t n = ::pread(fd.get(), m_buffer.get() + r.bytesRead,
                                  std::size_t(want - r.bytesRead), off_t(r.bytesRead));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            r.errorText = errorText(r.error);
            r.kind = Kind::Unreadable;
            return r;
        }
        // The file ended before the wanted length; bytesRead then differs from want and the check
        // below reports Changed.
        if (n == 0)
            break;
        r.bytesRead += n;
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || after.st_size != before.st_size ||
        nanoseconds(after.st_mtim) != r.mtimeNs || r.bytesRead != want) {
        r.kind = Kind::Changed;
        return r;
    }
    // One-shot and streaming XXH3 agree on the same bytes, so this value can be compared with head
    // from hash(), or with its digest for a short file.
    r.head = canonicalBytes(XXH3_128bits(m_buffer.get(), std::size_t(r.bytesRead)));
    r.digest = r.head;
    r.kind = Kind::Hashed;
    return r;
}

QString digestHex(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex());
}

int hashReadersFor(const QByteArray& folder) {
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return kParallelHashReaders;
    // The block device of the file system, or its whole disk for a partition.
    const QString device =
        QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    // The first file that opens decides. A whole disk has its own queue folder; a partition such
    // as 8:1 has none, and since its sysfs entry is a link into the disk's folder, ".." leads to
    // the disk's queue.
    for (const QString& queue : {device + QStringLiteral("/queue/rotational"),
                                 device + QStringLiteral("/../queue/rotational")}) {
        QFile f(queue);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll().trimmed() == "1" ? 1 : kParallelHashReaders;
    }
    // No block device (tmpfs, a network share): files are read at once.
    return kParallelHashReaders;
}

}  // namespace kadrix
