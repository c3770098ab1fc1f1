// A library put in front of the C library (LD_PRELOAD) of a program under
// test: it fails one chosen call that writes, flushes, renames or reads a
// file, as a full or failing disk would. It sits below everything that
// touches files, the database engine and Qt's file classes alike, so the
// catalog, its journal and log, the listing, the exports and the backups
// meet the same faults.
//
//   KADRIX_FAULT        KIND:ERRNO:N  fails the Nth call of KIND (write,
//                       fsync, rename or read) with ERRNO (EIO or ENOSPC);
//                       every other call goes through
//   KADRIX_FAULT_UNDER  only files below this folder count (the test's own)
//   KADRIX_FAULT_COUNT  a file that gets, at exit, how many calls of each
//                       kind were made ("write 12\nfsync 3\n...")
//
// Only calls on regular files count: the program's standard output and
// error stay untouched, so that its message can be read.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kWrite, kFsync, kRename, kRead, kKinds };
constexpr const char* kKindNames[kKinds] = {"write", "fsync", "rename", "read"};

struct Config {
    int kind = -1;  // none: count only
    int error = 0;
    long nth = 0;
    char under[PATH_MAX] = {};
    size_t underLength = 0;
    char countFile[PATH_MAX] = {};
};

Config g_config;
std::atomic<long> g_calls[kKinds];
std::atomic<bool> g_fired{false};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void readConfig() {
    if (const char* under = std::getenv("KADRIX_FAULT_UNDER")) {
        if (::realpath(under, g_config.under) != nullptr)
            g_config.underLength = std::strlen(g_config.under);
    }
    if (const char* count = std::getenv("KADRIX_FAULT_COUNT"))
        std::snprintf(g_config.countFile, sizeof g_config.countFile, "%s", count);
    const char* fault = std::getenv("KADRIX_FAULT");
    if (fault == nullptr)
        return;
    char kind[16] = {};
    char error[16] = {};
    long nth = 0;
    if (std::sscanf(fault, "%15[a-z]:%15[A-Z]:%ld", kind, error, &nth) != 3 || nth < 1)
        return;
    for (int k = 0; k < kKinds; ++k) {
        if (std::strcmp(kind, kKindNames[k]) == 0)
            g_config.kind = k;
    }
    g_config.error = std::strcmp(error, "ENOSPC") == 0 ? ENOSPC : EIO;
    g_config.nth = nth;
}

__attribute__((destructor)) void writeCounts() {
    if (g_config.countFile[0] == '\0')
        return;
    char text[256];
    int length = 0;
    for (int k = 0; k < kKinds; ++k) {
        length += std::snprintf(text + length, sizeof text - size_t(length), "%s %ld\n",
                                kKindNames[k], g_calls[k].load());
    }
    // Straight to the system: through the wrappers below the count would count itself.
    const int fd = ::open(g_config.countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static const auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
        (void)realWrite(fd, text, size_t(length));
        ::close(fd);
    }
}

bool isUnder(const char* path) {
    return g_config.underLength == 0 ||
           (std::strncmp(path, g_config.under, g_config.underLength) == 0 &&
            (path[g_config.underLength] == '/' || path[g_config.underLength] == '\0'));
}

bool countsFd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (g_config.underLength == 0)
        return true;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return isUnder(target);
}

bool countsPath(int dirfd, const char* path) {
    if (path == nullptr)
        return false;
    char full[PATH_MAX];
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        if (::realpath(path, full) == nullptr)
            return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = ::readlink(link, full, sizeof full - 1);
        if (n <= 0)
            return false;
        full[n] = '\0';
    }
    return isUnder(full);
}

// Counts a call of kind on a file that counts; true when this is the one to fail.
bool fails(Kind kind, bool counts) {
    if (!counts)
        return false;
    const long n = ++g_calls[kind];
    if (g_config.kind != kind || n != g_config.nth || g_fired.exchange(true))
        return false;
    errno = g_config.error;
    return true;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return fails(kWrite, countsFd(fd)) ? -1 : next(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return fails(kWrite, countsFd(fd)) ? -1 : next(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    return fails(kWrite, countsFd(fd)) ? -1 : next(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return fails(kWrite, countsFd(fd)) ? -1 : next(fd, vector, count);
}

ssize_t read(int fd, void* buffer, size_t size) {
    static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    return fails(kRead, countsFd(fd)) ? -1 : next(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return fails(kRead, countsFd(fd)) ? -1 : next(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    return fails(kRead, countsFd(fd)) ? -1 : next(fd, buffer, size, offset);
}

ssize_t readv(int fd, const struct iovec* vector, int count) {
    static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("readv");
    return fails(kRead, countsFd(fd)) ? -1 : next(fd, vector, count);
}

int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    return fails(kFsync, countsFd(fd)) ? -1 : next(fd);
}

int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    return fails(kFsync, countsFd(fd)) ? -1 : next(fd);
}

int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return fails(kRename, countsPath(AT_FDCWD, from)) ? -1 : next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    return fails(kRename, countsPath(fromDir, from)) ? -1 : next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto next =
        real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return fails(kRename, countsPath(fromDir, from)) ? -1 : next(fromDir, from, toDir, to, flags);
}

}  // extern "C"
