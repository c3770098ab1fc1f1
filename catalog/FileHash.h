#pragma once

#include "catalog/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct stat;

namespace kadrix {

// What reading one file for its content hash found.
struct FileHashResult {
    enum class Kind {
        Hashed,      // digest holds the file's XXH3-128, canonical bytes
        NotRegular,  // a link, folder, FIFO, device or socket: never opened
        Vanished,    // no such file (any more)
        Unreadable,  // open or read failed: error, errorText
        Changed,     // size or time moved while it was read: no digest
        Cancelled,   // the caller asked to stop during the read
    };
    Kind kind = Kind::Unreadable;
    QByteArray digest;
    // The same over the first kHashHeadBytes bytes, for a longer file only.
    QByteArray head;
    // The file's stat before the read (for Changed: as it was at the start).
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t inode = 0;
    std::int64_t bytesRead = 0;
    int error = 0;
    QString errorText;  // strerror of `error`
};

// A file's stat without opening it, never through a link.
struct FileStatus {
    bool exists = false;
    bool regular = false;
    int error = 0;  // errno when the stat failed (ENOENT: it does not exist)
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t inode = 0;
};

// Reads files below one folder for their content hash: 1 MiB reads, the
// kernel told the read is sequential and the file's pages dropped after it
// (so a large medium does not push everything else out of the page cache).
// A path is opened beneath the folder without following any link, and only
// after its stat says it is a regular file, so a FIFO, a device or a socket
// is never opened. One hasher per thread: it owns its buffer.
class FileHasher {
public:
    // rootFd: the folder's descriptor, which the caller keeps open.
    explicit FileHasher(int rootFd);
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // `path` from the root, "/" between names (a leading "/" is allowed).
    [[nodiscard]] FileHashResult hash(const QByteArray& path,
                                      const std::atomic<bool>* cancel = nullptr);
    // The hash of the file's first kHashHeadBytes bytes alone (the whole
    // file when it is shorter), in `head` and `digest` both, with the same
    // care as hash(): a cheap read that tells most files of a size apart.
    [[nodiscard]] FileHashResult headHash(const QByteArray& path);
    [[nodiscard]] FileStatus status(const QByteArray& path) const;

    static constexpr std::size_t kReadSize = 1 << 20;

private:
    // The file open for reading after its stat says it is regular and the
    // same inode; an invalid descriptor and r.kind set otherwise.
    [[nodiscard]] FileDescriptor openChecked(const QByteArray& name, FileHashResult& r,
                                             struct stat& before) const;

    int m_root;
    std::unique_ptr<char[]> m_buffer;
};

// Opens `path` below the folder open at rootFd for reading by the hash
// pass's rules: never through a link, and only once its stat says it is a
// regular file (a FIFO, a device or a socket is never opened). A negative
// descriptor when it is not such a file or cannot be opened (errno says why;
// ELOOP for what is no regular file). The caller closes the descriptor.
[[nodiscard]] int openRegularFile(int rootFd, const QByteArray& path);

// The digest as xxhsum writes it: 32 lower-case hex digits.
[[nodiscard]] QString digestHex(const QByteArray& digest);

// How many files to read at once below a folder: one on a rotating or optical
// device (/sys/block/.../queue/rotational is 1), where seeks between files
// cost more than they gain; several elsewhere (SSDs, RAM, network shares).
[[nodiscard]] int hashReadersFor(const QByteArray& folder);
inline constexpr int kParallelHashReaders = 4;

}  // namespace kadrix
