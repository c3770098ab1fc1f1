#pragma once

// What the fuzz targets share: a scratch folder,
// and a check that stops the run with a message the fuzzer shows.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kadrix::fuzz {

// KADRIX_FUZZ_SCRATCH when set (run-fuzz.sh makes one per target and removes
// it, as a run that stops at a fault never cleans up); a folder of its own
// otherwise.
inline QString scratchFolder() {
    static const QString path = [] {
        const QString given = qEnvironmentVariable("KADRIX_FUZZ_SCRATCH");
        if (!given.isEmpty() && QDir().mkpath(given))
            return given;
        static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kadrix-fuzz-XXXXXX")));
        if (!dir.isValid()) {
            std::fprintf(stderr, "cannot make a scratch folder\n");
            std::abort();
        }
        return dir.path();
    }();
    return path;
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
