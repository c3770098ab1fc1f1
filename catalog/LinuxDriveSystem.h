#pragma once

#include "catalog/DriveLetters.h"
#include "catalog/DriveSystem.h"
#include "catalog/MountTable.h"

#include <QString>

namespace kadrix {

// The drives of this system: c: is "/", the section Drives of the settings
// file maps letters to folders, and every other mounted real file system gets
// the next free letter, written back to that section (docs/drives.md).
class LinuxDriveSystem : public DriveSystem {
public:
    // Where the system's facts are read; tests point these at fixtures.
    struct Sources {
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
        QString sysRoot = QStringLiteral("/sys");
        QString diskById = QStringLiteral("/dev/disk");

        // The system's own, or, when the environment names a fixture folder
        // (kFixtureVariable, for tests of the programs only), that folder's
        // "mountinfo", "sys" and "dev/disk".
        [[nodiscard]] static Sources system();
        [[nodiscard]] static Sources fixture(const QString& folder);
    };
    static inline const char* kFixtureVariable = "KADRIX_DRIVE_FIXTURE";

    static inline const QString kDrivesSection = QStringLiteral("Drives");

    // The system's drives as Sources::system() tells them.
    explicit LinuxDriveSystem(QString settingsPath);
    LinuxDriveSystem(QString settingsPath, Sources sources);

    [[nodiscard]] std::vector<DriveInfo> drives() override;
    [[nodiscard]] QString folderOf(const QString& root) override;
    [[nodiscard]] int driveType(const QString& root) override;
    [[nodiscard]] DiskSpace diskSpace(const QString& root) override;
    [[nodiscard]] std::optional<std::uint32_t> volumeSerial(const QString& root) override;
    [[nodiscard]] QString volumeLabel(const QString& root) override;
    // The UUID and label from /dev/disk/by-uuid and by-label when the folder
    // is the root of its file system.
    [[nodiscard]] MediumIdentity mediumIdentity(const QString& root) override;
    // The same for a folder that no letter may stand for (nothing is written).
    [[nodiscard]] int folderDriveType(const QString& folder);
    [[nodiscard]] std::optional<std::uint32_t> folderSerial(const QString& folder);
    // The UUID /dev/disk/by-uuid gives a mount's file system; empty when none.
    [[nodiscard]] QString uuidOfMount(const MountEntry& mount) const;
    [[nodiscard]] const Sources& sources() const { return m_sources; }

    // The 32-bit serial of a file-system UUID as /dev/disk/by-uuid names it:
    // "ABCD-1234" (FAT, exFAT) is the volume id itself, 16 hex digits (NTFS)
    // give their low 32 bits, anything else a fixed FNV-1a hash of its text in
    // lower case.
    [[nodiscard]] static std::uint32_t serialFromUuid(const QString& uuid);
    [[nodiscard]] static std::uint32_t hash32(const QByteArray& bytes);

private:
    [[nodiscard]] DriveLetters letters(bool storeNew);
    [[nodiscard]] QString folderLabel(const QString& folder, const std::vector<MountEntry>& mounts);

    QString m_settingsPath;
    Sources m_sources;
};

}  // namespace kadrix
