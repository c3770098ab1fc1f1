/*
 * Works out where a catalogued entry lies on a mounted medium. It fills the result in stages,
 * first the volume's name, then found, then connected and the local path, and returns early with
 * what it has, so a caller can still name the medium to insert.
 */
#include "contents/EntryOnMedium.h"

#include "catalog/ConnectedVolumes.h"
#include "contents/EntryPaths.h"
#include "store/Database.h"
#include "volumes/VolumeList.h"

#include <QFile>

namespace kadrix {

EntryOnMedium locateOnMedium(Database& db, LinuxDriveSystem& drives, const QString& tableName,
                             std::int64_t indexKey, bool containingFolder) {
    EntryOnMedium out;
    for (const VolumeListEntry& e : loadVolumeList(db, false)) {
        if (e.tableName.compare(tableName, Qt::CaseInsensitive) == 0)
            out.volumeName = e.name;
    }
    EntryPaths paths(db, tableName);
    const std::optional<EntryPaths::Location> location = paths.locate(indexKey);
    if (!location)
        return out;
    // A name that would step out of its folder is no path on the medium.
    for (const QByteArray& name : location->path.split('/')) {
        // The path's leading "/" yields an empty first part, which passes this test.
        if (name == "." || name == "..")
            return out;
    }
    out.found = true;
    const ConnectedMap connected = ConnectedVolumes::find(db, drives);
    const auto it = connected.find(tableName);
    if (it == connected.end())
        return out;
    out.connected = true;
    // The stored names are the medium's bytes: decoded as the system names files.
    QString inside = QFile::decodeName(location->path);
    if (containingFolder) {
        const qsizetype slash = inside.lastIndexOf(QLatin1Char('/'));
        // A slash at 0 means the entry lies directly in the root: "/a.txt" gives an empty string
        // and so the mount point, while "/Photos/a.jpg" gives "/Photos".
        inside = slash <= 0 ? QString() : inside.left(slash);
    }
    const QString& mount = it->second.mountPoint;
    // inside starts with "/", so a trailing one is dropped here; a mount point of "/" becomes
    // empty and "/a.txt" stays "/a.txt" instead of "//a.txt".
    const QString base = mount.endsWith(QLatin1Char('/')) ? mount.chopped(1) : mount;
    out.localPath = inside.isEmpty() || inside == QLatin1String("/") ? mount : base + inside;
    return out;
}

QString insertMediumText(const QString& volumeName) {
    return QStringLiteral("Insert the medium \"%1\" to open its files.").arg(volumeName);
}

}  // namespace kadrix
