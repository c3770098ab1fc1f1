#include "catalog/LinuxDriveSystem.h"

#include "catalog/FolderDrive.h"
#include "settings/IniFile.h"
#include "settings/IniFileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace kadrix {

namespace {

struct DeviceId {
    bool ok = false;
    unsigned major = 0;
    unsigned minor = 0;
    dev_t dev = 0;
};

DeviceId deviceOf(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    return {true, ::major(st.st_dev), ::minor(st.st_dev), st.st_dev};
}

// udev writes odd bytes of a name as "\xHH".
QString decodeUdevName(const QString& name) {
    QByteArray in = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

// The name of the by-uuid or by-label link that points at the block device
// dev, or else at the device file source (a mount's source, such as
// "/dev/sdb1"; a FUSE mount of a disk has no device number of that disk).
QString diskLinkFor(const QString& folder, dev_t dev, const QString& source = {}) {
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0 &&
            S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            return decodeUdevName(name);
        }
    }
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    for (const QString& name : names) {
        if (QDir::cleanPath(QFileInfo(dir.filePath(name)).symLinkTarget()) == source)
            return decodeUdevName(name);
    }
    return {};
}

// statvfs of a folder; zeros when the query fails.
DiskSpace folderSpace(const QString& folder) {
    if (folder.isEmpty())
        return {};
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0)
        return {};
    return {std::int64_t(vfs.f_blocks) * std::int64_t(vfs.f_frsize),
            std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize)};
}

}  // namespace

LinuxDriveSystem::Sources LinuxDriveSystem::Sources::system() {
    const QString folder = qEnvironmentVariable(kFixtureVariable);
    return folder.isEmpty() ? Sources{} : fixture(folder);
}

LinuxDriveSystem::Sources LinuxDriveSystem::Sources::fixture(const QString& folder) {
    const QDir dir(folder);
    return {dir.filePath(QStringLiteral("mountinfo")), dir.filePath(QStringLiteral("sys")),
            dir.filePath(QStringLiteral("dev/disk"))};
}

LinuxDriveSystem::LinuxDriveSystem(QString settingsPath)
    : LinuxDriveSystem(std::move(settingsPath), Sources::system()) {}

LinuxDriveSystem::LinuxDriveSystem(QString settingsPath, Sources sources)
    : m_settingsPath(std::move(settingsPath)), m_sources(std::move(sources)) {}

DriveLetters LinuxDriveSystem::letters(bool storeNew) {
    // Letters given to new mounts are read and written under one lock.
    std::optional<IniFileLock> lock;
    if (storeNew)
        lock.emplace(m_settingsPath);
    IniFile ini(m_settingsPath);
    std::vector<DriveMapping> configured;
    for (const QString& key : ini.keys(kDrivesSection)) {
        if (key.size() != 1 || !key[0].isLetter())
            continue;
        const std::optional<QString> folder = ini.readWhole(kDrivesSection, key);
        if (folder && !folder->isEmpty())
            configured.push_back({key[0].toLower(), *folder});
    }
    std::vector<QString> mountPoints;
    const std::vector<MountEntry> mounts = MountTable::read(m_sources.mountInfo);
    // A device already listed (the root's, or an earlier mount's) comes back
    // only as a bind mount of a part of it: that is no drive of its own.
    std::set<std::pair<unsigned, unsigned>> devices;
    for (const MountEntry& m : mounts) {
        if (m.mountPoint == QLatin1String("/") && (m.major != 0 || m.minor != 0))
            devices.insert({m.major, m.minor});
    }
    for (const MountEntry& m : mounts) {
        // Bind mounts of single files (a container's /etc/hosts) are no drives.
        if (!MountTable::isRealFileSystem(m) || !QFileInfo(m.mountPoint).isDir())
            continue;
        if (std::find(mountPoints.begin(), mountPoints.end(), m.mountPoint) != mountPoints.end())
            continue;
        if ((m.major != 0 || m.minor != 0) && !devices.insert({m.major, m.minor}).second)
            continue;
        mountPoints.push_back(m.mountPoint);
    }
    // A medium that finds no letter free takes back a folder's: one whose
    // folder is gone first, then the one used least recently.
    // Each key is read once, before the sort: read again per comparison, a
    // folder that goes meanwhile or a settings read that fails would give the
    // sort an order that contradicts itself, and it runs off the range.
    struct Age {
        bool gone;
        qint64 lastUse;
        QChar letter;
    };
    std::vector<Age> byAge;
    for (const DriveMapping& m : configured)
        byAge.push_back({!QFileInfo(m.folder).isDir(), driveLastUse(ini, m.letter), m.letter});
    std::stable_sort(byAge.begin(), byAge.end(), [](const Age& a, const Age& b) {
        if (a.gone != b.gone)
            return a.gone;
        return a.lastUse < b.lastUse;
    });
    std::vector<QChar> takeBack;
    for (const Age& m : byAge)
        takeBack.push_back(m.letter);
    DriveLetters result = DriveLetters::assign(configured, mountPoints, takeBack);
    if (storeNew) {
        for (const DriveMapping& m : result.added) {
            // A settings file that cannot be written only costs the stable letter.
            (void)ini.write(kDrivesSection, QString(m.letter), m.folder);
            // A letter taken back from a folder starts without that folder's stamp.
            if (ini.read(kDrivesSection, QString(m.letter) + QStringLiteral("Used")))
                (void)ini.write(kDrivesSection, QString(m.letter) + QStringLiteral("Used"), {});
        }
    }
    return result;
}

std::vector<DriveInfo> LinuxDriveSystem::drives() {
    std::vector<DriveInfo> out;
    const std::vector<MountEntry> mounts = MountTable::read(m_sources.mountInfo);
    for (const DriveMapping& m : letters(true).drives) {
        DriveInfo info{m.letter, m.folder, folderLabel(m.folder, mounts), folderSpace(m.folder),
                       m.medium};
        out.push_back(std::move(info));
    }
    return out;
}

QString LinuxDriveSystem::folderLabel(const QString& folder,
                                      const std::vector<MountEntry>& mounts) {
    const DeviceId id = deviceOf(folder);
    if (!id.ok)
        return {};
    const MountEntry* mount = MountTable::mountOf(mounts, QFileInfo(folder).canonicalFilePath());
    return diskLinkFor(m_sources.diskById + QStringLiteral("/by-label"), id.dev,
                       mount ? mount->source : QString());
}

QString LinuxDriveSystem::volumeLabel(const QString& root) {
    const QString folder = folderOf(root);
    if (folder.isEmpty())
        return {};
    return folderLabel(folder, MountTable::read(m_sources.mountInfo));
}

MediumIdentity LinuxDriveSystem::mediumIdentity(const QString& root) {
    MediumIdentity identity = DriveSystem::mediumIdentity(root);
    if (!identity.fileSystemRoot)
        return identity;
    const QString folder = folderOf(root);
    const DeviceId id = deviceOf(folder);
    if (!id.ok)
        return identity;
    const MountEntry* mount = nullptr;
    const std::vector<MountEntry> mounts = MountTable::read(m_sources.mountInfo);
    mount = MountTable::mountOf(mounts, QFileInfo(folder).canonicalFilePath());
    identity.uuid = diskLinkFor(m_sources.diskById + QStringLiteral("/by-uuid"), id.dev,
                                mount ? mount->source : QString());
    return identity;
}

QString LinuxDriveSystem::uuidOfMount(const MountEntry& mount) const {
    return diskLinkFor(m_sources.diskById + QStringLiteral("/by-uuid"),
                       makedev(mount.major, mount.minor), mount.source);
}

QString LinuxDriveSystem::folderOf(const QString& root) {
    const QChar letter = driveLetterOf(root);
    if (letter.isNull())
        return {};
    for (const DriveMapping& m : letters(false).drives) {
        if (m.letter == letter)
            return m.folder;
    }
    return {};
}

int LinuxDriveSystem::driveType(const QString& root) {
    return folderDriveType(folderOf(root));
}

int LinuxDriveSystem::folderDriveType(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return kDriveNoRoot;
    const std::vector<MountEntry> mounts = MountTable::read(m_sources.mountInfo);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const MountEntry* m = MountTable::mountOf(mounts, canonical);
    if (!m)
        return kDriveUnknown;
    return MountTable::driveTypeOf(*m,
                                   MountTable::blockDevice(m_sources.sysRoot, m->major, m->minor));
}

DiskSpace LinuxDriveSystem::diskSpace(const QString& root) {
    return folderSpace(folderOf(root));
}

std::optional<std::uint32_t> LinuxDriveSystem::volumeSerial(const QString& root) {
    return folderSerial(folderOf(root));
}

std::optional<std::uint32_t> LinuxDriveSystem::folderSerial(const QString& folder) {
    if (folder.isEmpty())
        return std::nullopt;
    const DeviceId id = deviceOf(folder);
    if (!id.ok)
        return std::nullopt;
    const QString uuid = diskLinkFor(m_sources.diskById + QStringLiteral("/by-uuid"), id.dev);
    if (!uuid.isEmpty())
        return serialFromUuid(uuid);
    const QString label = diskLinkFor(m_sources.diskById + QStringLiteral("/by-label"), id.dev);
    if (!label.isEmpty())
        return hash32(label.toUtf8());
    return std::nullopt;
}

std::uint32_t LinuxDriveSystem::hash32(const QByteArray& bytes) {
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= std::uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

std::uint32_t LinuxDriveSystem::serialFromUuid(const QString& uuid) {
    static const QRegularExpression fat(QStringLiteral("^([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})$"));
    static const QRegularExpression ntfs(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    if (const auto m = fat.match(uuid); m.hasMatch()) {
        return std::uint32_t((m.captured(1) + m.captured(2)).toUInt(nullptr, 16));
    }
    if (ntfs.match(uuid).hasMatch())
        return std::uint32_t(uuid.right(8).toUInt(nullptr, 16));
    return hash32(uuid.toLower().toUtf8());
}

}  // namespace kadrix
