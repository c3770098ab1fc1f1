#pragma once

#include "catalog/FileDescriptor.h"
#include "catalog/MountTable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QSocketNotifier;

namespace kadrix {

class Database;
class LinuxDriveSystem;

// Where a catalogued volume is mounted now.
struct ConnectedVolume {
    QString mountPoint;       // its first mount in the table
    QStringList otherMounts;  // further mounts of the same medium, in table order
};

// The connected volumes by volume table name; a volume not in it is absent.
using ConnectedMap = std::map<QString, ConnectedVolume>;

// What telling a mount's medium needs beyond its root folder.
struct MountIdentity {
    // The file system's UUID; empty when it has none.
    std::function<QString(const MountEntry&)> uuidOf;
    // The volume table a UUID was written down for (a medium catalogued read-only).
    std::function<std::optional<QString>(const QString& uuid)> tableOfUuid;
};

namespace ConnectedVolumes {

// Which of the catalogued volume tables are mounted. A mount is known by the
// UUID identity the catalog keeps for it, else by its marker file (a disc by
// the serial of its UUID, as it was catalogued). A marker's text comes from
// the medium: it is only compared with the catalogued names.
[[nodiscard]] ConnectedMap find(const std::vector<MountEntry>& mounts,
                                const std::set<QString>& catalogued, const MountIdentity& identity);

// The same for the drives' mount table and the catalog. Throws DbError.
[[nodiscard]] ConnectedMap find(Database& db, LinuxDriveSystem& drives);

// "connected at /media/me/PHOTOS": how the volume list says it.
[[nodiscard]] QString connectedText(const ConnectedVolume& volume);

}  // namespace ConnectedVolumes

// Calls back when a file system is mounted or unmounted: the kernel marks the
// mount table readable with an exception (POLLPRI) on each change, so the
// event loop wakes for that alone and nothing is polled on a timer. Needs a
// running Qt event loop.
class MountWatch {
public:
    explicit MountWatch(std::function<void()> changed,
                        const QString& mountInfo = QStringLiteral("/proc/self/mountinfo"));
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    // False when the table could not be opened: changes then go unseen.
    [[nodiscard]] bool watching() const { return m_notifier != nullptr; }

private:
    FileDescriptor m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace kadrix
