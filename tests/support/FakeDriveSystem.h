#pragma once

#include "catalog/DriveSystem.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kadrix::test {

// Drives that stand for test folders, of any type the test gives them. A
// drive whose folder is missing has no root, whatever its type.
class FakeDriveSystem : public DriveSystem {
public:
    struct Drive {
        QString folder;
        int type = kDriveFixed;
        DiskSpace space{1000000, 250000};
        std::optional<std::uint32_t> serial = std::nullopt;
        int serialFailures = 0;  // attempts that fail before the serial comes
        QString label = QString();
        // A file system of its own, with this UUID (empty: none).
        bool fileSystemRoot = false;
        QString uuid = QString();
    };

    std::map<QChar, Drive> table;  // by lower-case letter
    int serialCalls = 0;
    int typeCalls = 0;

    // A drive with no disk space and no serial.
    void add(QChar letter, const QString& folder, int type = kDriveFixed,
             const QString& label = {});

    std::vector<DriveInfo> drives() override;
    QString folderOf(const QString& root) override;
    int driveType(const QString& root) override;
    DiskSpace diskSpace(const QString& root) override;
    std::optional<std::uint32_t> volumeSerial(const QString& root) override;
    // The folder's own device and inode, the drive's label and UUID.
    MediumIdentity mediumIdentity(const QString& root) override;

private:
    Drive* find(const QString& root);
};

}  // namespace kadrix::test
