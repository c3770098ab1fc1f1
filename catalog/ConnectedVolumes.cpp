/*
 * Works out which catalogued volumes are mounted now and signals when the mount table changes.
 * Each mount is resolved to a table name, first by its file system's UUID, then by its marker, and
 * the names found in the catalog become the keys of the result. The overload taking a database
 * supplies the names and both lookups in lower case, then gives the result back under the list's
 * own spelling. The watch is independent of this: it only reports that something changed, so its
 * callback has to run the search again.
 */
#include "catalog/ConnectedVolumes.h"

#include "catalog/DriveSystem.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"
#include "store/CatalogSchema.h"
#include "store/VolumeIdentity.h"
#include "volumes/VolumeList.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace kadrix {

namespace {

bool isDisc(const MountEntry& mount) {
    return mount.fsType == QLatin1String("iso9660") || mount.fsType == QLatin1String("udf");
}

// The catalogued table the medium at a mount names; empty when none.
QString tableOfMount(const MountEntry& mount, const std::set<QString>& catalogued,
                     const MountIdentity& identity) {
    const QString uuid = identity.uuidOf ? identity.uuidOf(mount) : QString();
    // A UUID with no table, or with one not in the set, falls through to the marker below.
    if (!uuid.isEmpty() && identity.tableOfUuid) {
        // The identity written down for a read-only medium outranks the marker
        // it may carry from elsewhere, as when it is catalogued.
        if (const std::optional<QString> table = identity.tableOfUuid(uuid);
            table && catalogued.count(*table) > 0)
            return *table;
    }
    QString id;
    // A disc without a UUID leaves the id empty, and so counts as not connected.
    if (isDisc(mount)) {
        if (!uuid.isEmpty())
            id =
                readVolumeId(mount.mountPoint, kDriveCdRom, LinuxDriveSystem::serialFromUuid(uuid));
    } else {
        id = readVolumeId(mount.mountPoint, 0, std::nullopt);
    }
    if (id.isEmpty())
        return {};
    const QString table = volumeTableName(id);
    // The match is exact, so the set must spell names as volumeTableName does.
    return catalogued.count(table) > 0 ? table : QString();
}

}  // namespace

ConnectedMap ConnectedVolumes::find(const std::vector<MountEntry>& mounts,
                                    const std::set<QString>& catalogued,
                                    const MountIdentity& identity) {
    ConnectedMap out;
    if (catalogued.empty())
        return out;
    for (const MountEntry& mount : mounts) {
        if (!MountTable::isRealFileSystem(mount))
            continue;
        const QString table = tableOfMount(mount, catalogued, identity);
        if (table.isEmpty())
            continue;
        // The first mount in table order becomes the main one; try_emplace leaves an existing
        // entry alone. Mounts /a, /b, /a, /b of one volume give mountPoint /a and otherMounts
        // [/b].
        auto [it, added] = out.try_emplace(table, ConnectedVolume{mount.mountPoint, {}});
        if (!added && it->second.mountPoint != mount.mountPoint &&
            !it->second.otherMounts.contains(mount.mountPoint))
            it->second.otherMounts.append(mount.mountPoint);
    }
    return out;
}

ConnectedMap ConnectedVolumes::find(Database& db, LinuxDriveSystem& drives) {
    const std::vector<VolumeListEntry> list = loadVolumeList(db, false);
    std::set<QString> catalogued;
    for (const VolumeListEntry& e : list)
        catalogued.insert(e.tableName.toLower());
    MountIdentity identity;
    // Both lambdas hold references, which is fine as they are used only within this call.
    identity.uuidOf = [&drives](const MountEntry& m) { return drives.uuidOfMount(m); };
    identity.tableOfUuid = [&db](const QString& uuid) -> std::optional<QString> {
        VolumeIdentityRecord r;
        r.kind = VolumeIdentityRecord::Kind::Uuid;
        r.uuid = uuid;
        const std::optional<QString> table = VolumeIdentity::find(db, r);
        return table ? std::optional<QString>(table->toLower()) : std::nullopt;
    };
    ConnectedMap lower = find(MountTable::read(drives.sources().mountInfo), catalogued, identity);
    // Keyed by the table names as the list holds them.
    ConnectedMap out;
    for (const VolumeListEntry& e : list) {
        if (auto it = lower.find(e.tableName.toLower()); it != lower.end())
            out.emplace(e.tableName, it->second);
    }
    return out;
}

QString ConnectedVolumes::connectedText(const ConnectedVolume& volume) {
    return QStringLiteral("connected at ") + volume.mountPoint;
}

MountWatch::MountWatch(std::function<void()> changed, const QString& mountInfo)
    : m_fd(::open(QFile::encodeName(mountInfo).constData(), O_RDONLY | O_CLOEXEC)) {
    // Without a descriptor m_notifier stays null, which is what watching() tests.
    if (!m_fd.ok())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Exception);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [changed = std::move(changed)] {
        // Each poll() of the table clears the change it reports.
        if (changed)
            changed();
    });
}

// Defaulted here, where QSocketNotifier is a complete type, as unique_ptr needs to delete it.
// Members go in reverse order, so the notifier is gone before its descriptor.
MountWatch::~MountWatch() = default;

}  // namespace kadrix
