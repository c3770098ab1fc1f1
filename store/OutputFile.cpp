#include "store/OutputFile.h"

#include "store/DbError.h"
#include "store/FileModes.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kadrix {

OutputFile::OutputFile(const QString& path) : m_path(path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        m_direct = std::make_unique<QFile>(path);
        m_device = m_direct.get();
    } else {
        m_save = std::make_unique<QSaveFile>(path);
        m_device = m_save.get();
    }
}

bool OutputFile::failed() {
    // Qt can leave "Unknown error" after a failed write; the system's own
    // reason is the one to show, and a full disk is said plainly.
    const int error = errno;
    m_error = m_device->error() == QFileDevice::NoError ||
                      m_device->errorString() == QLatin1String("Unknown error") ||
                      meansDiskFull(error)
                  ? systemReason(error ? error : EIO)
                  : m_device->errorString();
    return false;
}

bool OutputFile::open() {
    errno = 0;
    const auto mode =
        QIODevice::WriteOnly | (m_direct ? QIODevice::Unbuffered : QIODevice::NotOpen);
    if (!m_device->open(mode))
        return failed();
    // A new file follows the umask and one replaced keeps its mode, but
    // neither is left for every local user to change.
    if (m_save && !clearWorldWritable(int(m_save->handle()))) {
        const bool ok = failed();
        m_save->cancelWriting();
        return ok;
    }
    return true;
}

bool OutputFile::write(QByteArrayView bytes) {
    errno = 0;
    return m_device->write(bytes.data(), bytes.size()) == bytes.size() || failed();
}

bool OutputFile::commit() {
    errno = 0;
    if (!m_device->flush())
        return failed();
    // QSaveFile's commit ignores a failed flush to the disk; a file whose
    // blocks never reached it must not take the old one's place.
    if (m_save && ::fdatasync(m_save->handle()) != 0)
        return failed();
    if (m_save)
        return m_save->commit() || failed();
    m_direct->close();
    return m_direct->error() == QFileDevice::NoError || failed();
}

void OutputFile::cancel() noexcept {
    if (m_save)
        m_save->cancelWriting();
    else if (m_direct)
        m_direct->close();
}

}  // namespace kadrix
