/*
 * Turns the kernel's mount table text into entries and classifies them. Parsing splits each line
 * on blanks first and undoes the escapes afterwards, field by field. The functions share no
 * changing state: the device numbers of a parsed entry are what the sysfs lookup takes, and the
 * lookup's result is passed with the entry to the drive type rule. That rule does not itself test
 * whether the file system is a real one, which is a separate check on the entry. Finding the mount
 * of a folder works on the parsed list alone.
 */
#include "catalog/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kadrix {

namespace {

// A backslash counts as an escape only when three octal digits follow; otherwise it is kept as it
// stands. For \040 the digits give (0 << 6) | (4 << 3) | 0 = 32, a blank. The bytes are collected
// first and decoded as a file name at the end, so a multibyte character is never decoded in
// pieces.
QString decodeField(QByteArrayView field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const auto d = [&](qsizetype k) { return field[k] >= '0' && field[k] <= '7'; };
            if (d(i + 1) && d(i + 2) && d(i + 3)) {
                out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                            (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += c;
    }
    return QFile::decodeName(out);
}

// The added slash keeps "/devices" from counting as under "/dev". For "/" it would look for "//",
// so callers must treat the root themselves.
bool underFolder(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Trimming drops the newline that ends a sysfs value. A file that cannot be opened gives an empty
// text, which blockDevice takes as not removable.
QString readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(64)).trimmed();
}

}  // namespace

std::vector<MountEntry> MountTable::parse(QByteArrayView text) {
    std::vector<MountEntry> out;
    for (QByteArrayView line : QByteArray(text.data(), text.size()).split('\n')) {
        // id parent major:minor root mountpoint options [optional...] - type source super
        const QList<QByteArray> f = QByteArray(line.data(), line.size()).split(' ');
        if (f.size() < 7)
            continue;
        qsizetype dash = -1;
        // The number of optional fields varies, so the type and source are found from the lone
        // dash. In "40 1 8:17 / /media/a rw shared:5 - vfat /dev/sdb1 rw" the dash is field 7, the
        // type field 8 and the source field 9.
        for (qsizetype i = 6; i < f.size(); ++i) {
            if (f[i] == "-") {
                dash = i;
                break;
            }
        }
        if (dash < 0 || dash + 2 >= f.size())
            continue;
        const QList<QByteArray> dev = f[2].split(':');
        if (dev.size() != 2)
            continue;
        bool ok1 = false, ok2 = false;
        MountEntry e;
        e.major = dev[0].toUInt(&ok1);
        e.minor = dev[1].toUInt(&ok2);
        if (!ok1 || !ok2)
            continue;
        e.mountPoint = decodeField(f[4]);
        e.fsType = decodeField(f[dash + 1]);
        e.source = decodeField(f[dash + 2]);
        out.push_back(std::move(e));
    }
    return out;
}

// A table that cannot be opened gives the same empty list as one without usable lines.
std::vector<MountEntry> MountTable::read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A proc file reports no size; read it to its end.
    return parse(f.readAll());
}

bool MountTable::isRealFileSystem(const MountEntry& m) {
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("devpts"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("securityfs"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("configfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs"),
        QStringLiteral("squashfs"),
        QStringLiteral("overlay"),
        QStringLiteral("nfsd"),
        QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.lxcfs"),
        QStringLiteral("fuse.snapfuse"),
    };
    if (m.mountPoint == QLatin1String("/"))
        return false;
    if (pseudo.contains(m.fsType))
        return false;
    for (const char* system :
         {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock", "/snap", "/boot"}) {
        if (underFolder(m.mountPoint, QLatin1String(system)))
            return false;
    }
    // A tmpfs the system makes for itself (/tmp, /var/tmp) is no RAM disk of the user's.
    if (m.fsType == QLatin1String("tmpfs") &&
        (underFolder(m.mountPoint, QStringLiteral("/tmp")) ||
         underFolder(m.mountPoint, QStringLiteral("/var/tmp")))) {
        return false;
    }
    return true;
}

int MountTable::driveTypeOf(const MountEntry& m, const BlockDeviceInfo& device) {
    static const QSet<QString> optical = {QStringLiteral("iso9660"), QStringLiteral("udf")};
    static const QSet<QString> network = {
        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),
        QStringLiteral("cifs"),
        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),
        QStringLiteral("afs"),
        QStringLiteral("9p"),
        QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),
        QStringLiteral("lustre"),
        QStringLiteral("davfs"),
        QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.s3fs"),
        QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.curlftpfs"),
        QStringLiteral("fuse.glusterfs"),
    };
    static const QSet<QString> ram = {QStringLiteral("tmpfs"), QStringLiteral("ramfs")};
    // File systems that live on a disk without a block device number of their own.
    static const QSet<QString> diskBacked = {
        QStringLiteral("btrfs"), QStringLiteral("zfs"),     QStringLiteral("overlay"),
        QStringLiteral("xfs"),   QStringLiteral("ext4"),    QStringLiteral("ext3"),
        QStringLiteral("ext2"),  QStringLiteral("f2fs"),    QStringLiteral("bcachefs"),
        QStringLiteral("vfat"),  QStringLiteral("exfat"),   QStringLiteral("ntfs"),
        QStringLiteral("ntfs3"), QStringLiteral("fuseblk"), QStringLiteral("hfsplus"),
    };
    // The file system type is judged before the device, so a UDF volume on a removable USB disk
    // gives 5, not 2.
    if (optical.contains(m.fsType))
        return 5;
    if (network.contains(m.fsType))
        return 4;
    if (ram.contains(m.fsType))
        return 6;
    if (device.found) {
        if (device.diskName.startsWith(QLatin1String("sr")) || m.major == 11)
            return 5;
        // An mmcblk disk gives 2 even when its removable flag is 0.
        if (device.removable || device.usb || device.diskName.startsWith(QLatin1String("mmcblk")))
            return 2;
        return 3;
    }
    // Reached only without a block device, as for a btrfs mount whose major number is 0.
    if (diskBacked.contains(m.fsType))
        return 3;
    return 0;
}

BlockDeviceInfo MountTable::blockDevice(const QString& sysRoot, unsigned major, unsigned minor) {
    BlockDeviceInfo info;
    // Major 0 marks a mount without a block device of its own; found stays false and driveTypeOf
    // falls back on the type.
    if (major == 0)
        return info;
    const QString link = sysRoot + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    QString dev = QFileInfo(link).canonicalFilePath();
    if (dev.isEmpty())
        return info;
    info.found = true;
    // A partition's flags live on its whole disk, the folder above it.
    if (QFileInfo::exists(dev + QStringLiteral("/partition"))) {
        // From ".../block/sdb/sdb1" this leaves ".../block/sdb", so the name and flag read below
        // are the disk's.
        dev = QFileInfo(dev).absolutePath();
    }
    info.diskName = QFileInfo(dev).fileName();
    info.removable = readSmallFile(dev + QStringLiteral("/removable")) == QLatin1String("1");
    // This works on the resolved path, which names the buses the disk hangs on; the link's own
    // path holds only the device numbers.
    info.usb = dev.contains(QLatin1String("/usb"));
    return info;
}

// The result points into the given vector, so it holds only while that vector lives unchanged.
const MountEntry* MountTable::mountOf(const std::vector<MountEntry>& mounts,
                                      const QString& folder) {
    const MountEntry* best = nullptr;
    for (const MountEntry& m : mounts) {
        const bool holds = m.mountPoint == QLatin1String("/") || underFolder(folder, m.mountPoint);
        // With "/", "/media" and "/media/disk" mounted, "/media/disk/a" matches all three and the
        // longest, 11 characters, wins. The >= lets a later mount on the same point replace the
        // one it covers.
        if (holds && (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

}  // namespace kadrix
