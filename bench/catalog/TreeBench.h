#pragma once

// What the benchmarks over a generated tree share: a clock, the process's
// peak memory, and a drive system whose e: is the tree.

#include "catalog/DriveSystem.h"
#include "store/CatalogSchema.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace kadrix::bench {

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// VmHWM of this process in kB; -1 when it cannot be read.
inline long peakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// e: is the tree, a fixed disk.
class TreeDrive : public DriveSystem {
public:
    explicit TreeDrive(QString folder) : m_folder(std::move(folder)) {}
    std::vector<DriveInfo> drives() override { return {{QLatin1Char('e'), m_folder, {}}}; }
    QString folderOf(const QString& root) override {
        return driveLetterOf(root) == QLatin1Char('e') ? m_folder : QString();
    }
    int driveType(const QString&) override { return kDriveFixed; }
    DiskSpace diskSpace(const QString&) override { return {100000000000LL, 40000000000LL}; }
    std::optional<std::uint32_t> volumeSerial(const QString&) override { return std::nullopt; }

private:
    QString m_folder;
};

}  // namespace kadrix::bench
