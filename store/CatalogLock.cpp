#include "store/CatalogLock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

CatalogLock::CatalogLock(const QString& path) : m_path(path) {
    (void)tryLock();
}

CatalogLock::~CatalogLock() {
    release();
}

bool CatalogLock::tryLock() {
    if (held())
        return true;
    const QByteArray p = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno;
            return false;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            release();
            return false;
        }
        struct stat locked {};
        struct stat now {};
        if (::fstat(m_fd, &locked) == 0 && ::stat(p.constData(), &now) == 0 &&
            locked.st_dev == now.st_dev && locked.st_ino == now.st_ino) {
            return true;
        }
        release();
    }
    m_error = EWOULDBLOCK;
    return false;
}

bool CatalogLock::busy() const {
    return !held() && m_error == EWOULDBLOCK;
}

void CatalogLock::release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace kadrix
