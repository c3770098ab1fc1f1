#pragma once

#include "catalog/LinuxDriveSystem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace kadrix::test {

// A mount table of its own for the programs a test starts, so that no run
// depends on the media of the machine: the folder holds a "mountinfo" with
// the root alone (plus extraMounts, lines of that format), and the
// environment names it to every program started from now on.
[[nodiscard]] inline bool useDriveFixture(const QString& folder,
                                          const QByteArray& extraMounts = {}) {
    if (!QDir().mkpath(folder))
        return false;
    QFile mountinfo(QDir(folder).filePath(QStringLiteral("mountinfo")));
    const QByteArray text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n" +
        extraMounts;
    if (!mountinfo.open(QIODevice::WriteOnly) || mountinfo.write(text) != text.size())
        return false;
    return qputenv(LinuxDriveSystem::kFixtureVariable, QFile::encodeName(folder));
}

}  // namespace kadrix::test
