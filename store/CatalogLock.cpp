#include "store/CatalogLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

QMutex runNameMutex;
QString runName;

QString currentRunName() {
    const QMutexLocker lock(&runNameMutex);
    if (!runName.isEmpty())
        return runName;
    const QString app = QCoreApplication::applicationName();
    return app.isEmpty() ? QStringLiteral("another run") : app;
}

// The record is another run's text: only printable characters, and not
// much of them, reach a message.
QString printable(const QByteArray& bytes) {
    QString out = QString::fromUtf8(bytes).left(80);
    for (QChar& c : out) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return out.trimmed();
}

}  // namespace

CatalogLock::CatalogLock(const QString& catalogPath)
    : m_catalogPath(catalogPath), m_lockPath(lockPathFor(catalogPath)) {
    (void)tryLock();
}

CatalogLock::~CatalogLock() {
    release();
}

QString CatalogLock::lockPathFor(const QString& catalogPath) {
    return catalogPath + QStringLiteral(".lock");
}

void CatalogLock::setRunName(const QString& name) {
    const QMutexLocker lock(&runNameMutex);
    runName = name;
}

bool CatalogLock::tryLock() {
    if (held())
        return true;
    const QByteArray p = QFile::encodeName(m_lockPath);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Never through a link: the record is written into what is opened.
        m_fd = ::open(p.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            const int why = errno;
            // Another user's lock file is locked as it is, without a record.
            if (why == EACCES)
                m_fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (m_fd < 0) {
                m_error = why;
                return false;
            }
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        // The holder before removes the file as it lets go: a lock won on
        // a file no longer at the name is no lock, and is taken again.
        struct stat locked {};
        struct stat now {};
        if (::fstat(m_fd, &locked) == 0 && ::lstat(p.constData(), &now) == 0 &&
            locked.st_dev == now.st_dev && locked.st_ino == now.st_ino) {
            writeRecord();
            return true;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_error = EWOULDBLOCK;
    return false;
}

bool CatalogLock::wait(int waitMs, const std::function<bool()>& keepWaiting) {
    QElapsedTimer timer;
    timer.start();
    while (!tryLock()) {
        if (!busy() || timer.elapsed() >= waitMs)
            return false;
        if (keepWaiting && !keepWaiting())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

void CatalogLock::writeRecord() {
    // Only into a file of our own with no other name: a file linked here
    // from elsewhere is never emptied.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid())
        return;
    const QByteArray record =
        currentRunName().toUtf8() + '\n' + QByteArray::number(::getpid()) + '\n';
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, record.constData(), size_t(record.size()), 0);
}

bool CatalogLock::busy() const {
    return !held() && m_error == EWOULDBLOCK;
}

bool CatalogLock::placeUnwritable() const {
    return !held() && (m_error == EACCES || m_error == EROFS || m_error == EPERM ||
                       m_error == ENOENT || m_error == ENOTDIR);
}

QString CatalogLock::holder() const {
    const int fd = ::open(QFile::encodeName(m_lockPath).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("another run");
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const QList<QByteArray> lines = QByteArray(buffer, n > 0 ? qsizetype(n) : 0).split('\n');
    const QString name = printable(lines.value(0));
    bool isNumber = false;
    const qint64 pid = lines.value(1).toLongLong(&isNumber);
    if (name.isEmpty())
        return QStringLiteral("another run");
    if (!isNumber || pid <= 0)
        return name;
    return QStringLiteral("%1 (process %2)").arg(name).arg(pid);
}

QString CatalogLock::refusal() const {
    if (busy()) {
        return QStringLiteral(
                   "the catalog %1 is busy: %2 is changing it; try again when it has "
                   "finished")
            .arg(m_catalogPath, holder());
    }
    return QStringLiteral("the catalog %1 cannot be locked for a change: %2 (%3)")
        .arg(m_catalogPath, m_lockPath, QString::fromLocal8Bit(std::strerror(m_error)));
}

void CatalogLock::release() {
    if (m_fd < 0)
        return;
    // Removed while still held: a run that opened it meanwhile finds it
    // gone once it wins it, and takes the one at the name.
    struct stat locked {};
    struct stat now {};
    const QByteArray p = QFile::encodeName(m_lockPath);
    if (::fstat(m_fd, &locked) == 0 && ::lstat(p.constData(), &now) == 0 &&
        locked.st_dev == now.st_dev && locked.st_ino == now.st_ino)
        ::unlink(p.constData());
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace kadrix
