#pragma once

#include "store/RegularFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

// Reads a listing file line by line through a large buffer. A line is
// handed out without its CR LF (or lone LF).
class LineReader {
public:
    // Only a regular file is read (a FIFO or a device in the listing's
    // place would hang the import or never end).
    explicit LineReader(const QString& path) {
        m_fd = openRegularFile(path, m_openReason);
        m_buf.resize(kSize);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] const QString& openReason() const { return m_openReason; }
    // A line longer than this is not one the walker writes: the file is refused.
    static constexpr qsizetype kLineLimit = qsizetype(1) << 24;
    [[nodiscard]] bool lineTooLong() const { return m_lineTooLong; }
    [[nodiscard]] std::int64_t fileSize() const {
        struct stat st {};
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? std::int64_t(st.st_size) : 0;
    }

    // False at the end of the file (or on a read error, see error()).
    bool next(QByteArrayView& line) {
        for (;;) {
            const char* begin = m_buf.constData() + m_pos;
            const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', m_end - m_pos));
            if (nl) {
                qsizetype len = nl - begin;
                m_pos += len + 1;
                if (len > 0 && begin[len - 1] == '\r')
                    --len;
                line = QByteArrayView(begin, len);
                return true;
            }
            if (m_eof) {
                if (m_pos == m_end)
                    return false;
                qsizetype len = m_end - m_pos;
                const char* last = begin;
                m_pos = m_end;
                if (len > 0 && last[len - 1] == '\r')
                    --len;
                line = QByteArrayView(last, len);
                return true;
            }
            fill();
        }
    }

private:
    static constexpr qsizetype kSize = 1 << 20;

    void fill() {
        // Keep the unfinished line, grow for a line longer than the buffer.
        const qsizetype keep = m_end - m_pos;
        if (m_pos > 0) {
            std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(keep));
        } else if (keep == m_buf.size()) {
            if (m_buf.size() >= kLineLimit) {
                m_lineTooLong = true;
                m_eof = true;
                m_pos = m_end;
                return;
            }
            m_buf.resize(m_buf.size() * 2);
        }
        m_pos = 0;
        m_end = keep;
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buf.data() + m_end, size_t(m_buf.size() - m_end));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                m_error = errno;
            if (n <= 0) {
                m_eof = true;
            } else {
                m_end += n;
            }
            return;
        }
    }

    int m_fd = -1;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
    int m_error = 0;
    bool m_lineTooLong = false;
    QString m_openReason;
};

}  // namespace kadrix
