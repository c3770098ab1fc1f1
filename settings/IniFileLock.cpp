#include "settings/IniFileLock.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <map>

namespace kadrix {

namespace {

struct HeldLock {
    int fd = -1;
    int depth = 0;
};

// The locks this thread holds. flock conflicts between two descriptors even
// in one process, so a nested lock must reuse the outer one's descriptor.
std::map<QString, HeldLock>& heldByThisThread() {
    thread_local std::map<QString, HeldLock> held;
    return held;
}

}  // namespace

IniFileLock::IniFileLock(const QString& iniPath) : m_key(QFileInfo(iniPath).absolutePath()) {
    auto& held = heldByThisThread();
    if (const auto it = held.find(m_key); it != held.end()) {
        ++it->second.depth;
        m_held = true;
        return;
    }
    // A folder that cannot be opened or locked (a file system without
    // flock) leaves the write unlocked: it fails or succeeds on its own.
    const QByteArray folder = QFile::encodeName(m_key);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    held[m_key] = HeldLock{fd, 1};
    m_held = true;
}

IniFileLock::~IniFileLock() {
    if (!m_held)
        return;
    auto& held = heldByThisThread();
    const auto it = held.find(m_key);
    if (it == held.end() || --it->second.depth > 0)
        return;
    // Closing the last descriptor releases the flock.
    ::close(it->second.fd);
    held.erase(it);
}

}  // namespace kadrix
