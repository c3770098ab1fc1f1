#pragma once

// Reading folders as the walk and the quick count both do: relative to the
// parent's descriptor (no paths, so no PATH_MAX and no races), never through
// a link, staying on the root's file system. Internal to the walker.
#include "catalog/FileDescriptor.h"
#include "catalog/FolderExclusion.h"

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix::walking {

// Folder readers besides the writer when the caller names none: four walk as
// fast as eight and contend less for the lock (and leave a core to an import
// running alongside), or the cores if fewer.
[[nodiscard]] int defaultReaderThreads();

// A folder opened for reading, and what fstat said of it.
struct OpenedFolder {
    FileDescriptor fd{-1};
    int error = 0;  // errno of the open or the fstat that failed
    bool statted = false;
    struct stat st {};

    // Opened, and on the file system `rootDev` (else a mount point: an empty folder).
    [[nodiscard]] bool readable(dev_t rootDev) const {
        return fd.ok() && statted && st.st_dev == rootDev;
    }
};

// The drive's own folder, which may be reached through a link the user mapped.
[[nodiscard]] OpenedFolder openRootFolder(const QByteArray& folder);
// The sub-folder `name` of the folder open at `parentFd`, never through a link.
[[nodiscard]] OpenedFolder openSubFolder(int parentFd, const char* name);

// One entry of a folder, "." and ".." never among them.
struct DirEntry {
    const char* name = nullptr;
    std::size_t length = 0;
    unsigned type = DT_UNKNOWN;  // d_type: DT_UNKNOWN where the file system leaves it to stat
};

enum class EntryStat { Read, Vanished, NotReadable };

// The entry's own stat (a link's, never its target's). Read: `type` is
// DT_DIR or DT_REG (anything not a folder is listed as a file). NotReadable
// (listed but not searchable): a type left unknown reads as a file.
[[nodiscard]] inline EntryStat statEntry(int dirFd, DirEntry& entry, struct stat& st) {
    if (::fstatat(dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        return EntryStat::Read;
    }
    if (errno == ENOENT)
        return EntryStat::Vanished;  // gone since the folder was read
    if (entry.type == DT_UNKNOWN)
        entry.type = DT_REG;
    return EntryStat::NotReadable;
}

// True when `exclude` leaves out the sub-folder `name` of the folder at
// `parentRelative` ("A/B"); otherwise `relative` is the sub-folder's own
// relative path when the patterns need one.
[[nodiscard]] inline bool excludesFolder(const FolderExclusion* exclude,
                                         const std::string& parentRelative, const char* name,
                                         std::string& relative) {
    if (!exclude)
        return false;
    if (exclude->matchesPaths()) {
        relative = parentRelative;
        if (!relative.empty())
            relative += '/';
        relative += name;
    }
    return exclude->excludes(name, relative.c_str());
}

// The entries of one open folder, a block of them at a time:
//   while (reader.read()) reader.forEach(...);  then failed() tells an error from the end.
class DirectoryReader {
public:
    explicit DirectoryReader(int fd) : m_fd(fd) {}
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }

    // The next block of entries; false at the folder's end or on an error.
    [[nodiscard]] bool read() {
        m_got = ::getdents64(m_fd, m_buf, sizeof m_buf);
        return m_got > 0;
    }
    // The folder could not be read on (as opposed to its end).
    [[nodiscard]] bool failed() const { return m_got < 0; }

    // Calls onEntry(DirEntry&) for each entry of the block read.
    template <class OnEntry>
    void forEach(OnEntry&& onEntry) {
        for (ssize_t pos = 0; pos < m_got;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(m_buf + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            DirEntry entry{name, std::strlen(name), d->d_type};
            onEntry(entry);
        }
    }

private:
    int m_fd;
    ssize_t m_got = 0;
    alignas(8) char m_buf[64 * 1024];
};

}  // namespace kadrix::walking
