#pragma once

// What the fuzz targets share: a scratch folder in memory where it can be,
// and a check that stops the run with a message the fuzzer shows.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kadrix::fuzz {

inline QString scratchFolder() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/kadrix-fuzz-XXXXXX")
                                 : QDir::temp().filePath(QStringLiteral("kadrix-fuzz-XXXXXX"));
        auto d = std::make_unique<QTemporaryDir>(base);
        if (!d->isValid()) {
            std::fprintf(stderr, "cannot make a scratch folder\n");
            std::abort();
        }
        return d;
    }();
    return dir->path();
}

[[noreturn]] inline void failed(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

inline void check(bool ok, const char* what, const QString& detail = {}) {
    if (!ok)
        failed(what, detail);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}

}  // namespace kadrix::fuzz
