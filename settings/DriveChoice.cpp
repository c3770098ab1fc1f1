/*
 * Matches drive list entries to the stored Drive setting by their leading characters; with "c:"
 * stored, "C: <disconnected>" matches, as the entry's case is folded.
 */
#include "settings/DriveChoice.h"

namespace kadrix {

int storedDriveEntry(const QStringList& entries, const QString& storedDrive) {
    int found = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].left(storedDrive.size()).toLower() == storedDrive)
            found = i;
    }
    return found;
}

QString driveOfEntry(const QString& entry) {
    return entry.left(2);
}

}  // namespace kadrix
