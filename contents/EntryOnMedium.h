#pragma once

#include <QString>

#include <cstdint>

namespace kadrix {

class Database;
class LinuxDriveSystem;

// Where a catalogued entry is on its medium now, for opening it.
struct EntryOnMedium {
    bool found = false;      // the volume holds the entry
    bool connected = false;  // its medium is mounted
    QString volumeName;      // the volume's name, to ask for the medium
    QString localPath;       // the entry (or the folder holding it); connected only
};

// The file or folder of a volume's entry on the mounted medium, or the
// folder that holds it (the medium's root for the root itself). The path is
// the catalogued names below the mount point; whether it is still there is
// the desktop's to find. Throws DbError.
[[nodiscard]] EntryOnMedium locateOnMedium(Database& db, LinuxDriveSystem& drives,
                                           const QString& tableName, std::int64_t indexKey,
                                           bool containingFolder);

// "Insert the medium "Photos" to open its files.": what is said when it is not connected.
[[nodiscard]] QString insertMediumText(const QString& volumeName);

}  // namespace kadrix
