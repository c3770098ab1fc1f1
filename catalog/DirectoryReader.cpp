/*
 * Opens a folder and pairs its descriptor with the fstat result or the errno of whichever call
 * failed.
 */
#include "catalog/DirectoryReader.h"

#include <algorithm>
#include <thread>

namespace kadrix::walking {

namespace {

OpenedFolder opened(int fd) {
    // Saved first, as later calls may overwrite errno.
    const int openError = errno;
    OpenedFolder folder;
    folder.fd = FileDescriptor(fd);
    if (fd < 0) {
        folder.error = openError;
        return folder;
    }
    folder.statted = ::fstat(fd, &folder.st) == 0;
    if (!folder.statted)
        folder.error = errno;
    return folder;
}

}  // namespace

int defaultReaderThreads() {
    // hardware_concurrency() may return 0 when the count is unknown; the inner max makes that one
    // reader.
    return int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

OpenedFolder openRootFolder(const QByteArray& folder) {
    return opened(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OpenedFolder openSubFolder(int parentFd, const char* name) {
    return opened(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace kadrix::walking
