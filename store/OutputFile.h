#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace kadrix {

// A file the program writes for the user (an export, a search result). A
// regular file, or a new one, is written beside and renamed into place at
// commit, so a failure leaves the old one whole; an existing device or pipe
// (/dev/stdout, /dev/full) is written as it is, never replaced by a file.
class OutputFile {
public:
    explicit OutputFile(const QString& path);

    [[nodiscard]] bool open();
    [[nodiscard]] bool write(QByteArrayView bytes);
    // Flushes and checks before the rename: a full disk shows at the flush.
    [[nodiscard]] bool commit();
    void cancel() noexcept;

    [[nodiscard]] const QString& fileName() const { return m_path; }
    // The system's reason for the last failure.
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    bool failed();

    QString m_path;
    std::unique_ptr<QSaveFile> m_save;
    std::unique_ptr<QFile> m_direct;
    QFileDevice* m_device = nullptr;
    QString m_error;
};

}  // namespace kadrix
