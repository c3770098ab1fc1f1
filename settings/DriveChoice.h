#pragma once

#include <QString>
#include <QStringList>

namespace kadrix {

// What the options window appends for a stored drive that is not present.
inline constexpr const char* kDisconnectedSuffix = " <disconnected>";

// The entry of a drive list that stands for the stored Drive setting: each
// entry whose first characters (as many as the setting has), in lower case,
// equal the setting as stored; the last such entry wins. -1 when none does,
// so a setting in upper case never matches.
[[nodiscard]] int storedDriveEntry(const QStringList& entries, const QString& storedDrive);

// The Drive value an entry of the list stands for: its first two characters.
[[nodiscard]] QString driveOfEntry(const QString& entry);

}  // namespace kadrix
