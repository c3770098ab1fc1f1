#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace kadrix::test {

// A program of the build copied into a folder of the test's own, with the
// files delivered beside it: the program's settings file and catalog then
// lie there too, and a test never writes the build's own (which the
// program started from the build reads). The copy keeps the name `as`.
// Empty when a file could not be copied. KADRIX_BIN_DIR is the build's
// program folder, defined for every test.
[[nodiscard]] inline QString programCopy(const QString& folder, const char* program = "kadrix-cli",
                                         const char* as = "kadrix-cli") {
    if (!QDir().mkpath(folder))
        return {};
    const QString bin = QStringLiteral(KADRIX_BIN_DIR "/");
    const QString target = QDir(folder).filePath(QString::fromUtf8(as));
    // A copy made before (another row of a table) is made anew.
    const auto copy = [](const QString& from, const QString& to) {
        QFile::remove(to);
        return QFile::copy(from, to);
    };
    if (!copy(bin + QString::fromUtf8(program), target))
        return {};
    for (const char* delivered : {"dist.tpl", "header.rtf"}) {
        if (!copy(bin + QString::fromUtf8(delivered),
                  QDir(folder).filePath(QString::fromUtf8(delivered))))
            return {};
    }
    if (!QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return target;
}

}  // namespace kadrix::test
