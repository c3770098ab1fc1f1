#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace kadrix {

// One line of /proc/self/mountinfo.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    QString mountPoint;
    QString fsType;
    QString source;
};

// What sysfs tells of the block device behind a mount.
struct BlockDeviceInfo {
    bool found = false;
    bool removable = false;  // the disk's removable flag
    bool usb = false;        // attached through USB
    QString diskName;        // the whole disk, e.g. "sdb", "sr0", "mmcblk0"
};

// The mount table as the kernel reports it, and the rules that tell a real
// file system and its drive type from it.
namespace MountTable {

// Parses mountinfo text; unreadable lines are skipped. Escapes of the
// kernel (\040 for a blank and the like) are undone.
[[nodiscard]] std::vector<MountEntry> parse(QByteArrayView text);
[[nodiscard]] std::vector<MountEntry> read(
    const QString& path = QStringLiteral("/proc/self/mountinfo"));

// A file system worth a drive letter: not a kernel or system pseudo file
// system, not a system tmpfs, not a snap image, not under /proc, /sys,
// /dev, /run or /boot. The root "/" is not one of them (it is always c:).
[[nodiscard]] bool isRealFileSystem(const MountEntry& mount);

// The drive type code of a mount, given its block device (when it has one).
[[nodiscard]] int driveTypeOf(const MountEntry& mount, const BlockDeviceInfo& device);

// The removable, USB and disk facts of device major:minor under a sysfs root.
[[nodiscard]] BlockDeviceInfo blockDevice(const QString& sysRoot, unsigned major, unsigned minor);

// The mount that holds a folder (a canonical path): the one with the
// longest mount point that contains it, the last of equal ones (mounts
// stack). nullptr when none.
[[nodiscard]] const MountEntry* mountOf(const std::vector<MountEntry>& mounts,
                                        const QString& folder);

}  // namespace MountTable

}  // namespace kadrix
