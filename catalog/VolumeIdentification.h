#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kadrix {

class DriveSystem;
class Progress;
class Prompter;

// True when an id is already taken (it names a volume in Index).
using VolumeIdTaken = std::function<bool(const QString& id)>;

// What identifying a volume needs of its surroundings.
struct IdentifyContext {
    DriveSystem& drives;
    Prompter& prompter;
    Progress& progress;
    QDateTime now;  // local date and time, for a new id
    VolumeIdTaken idTaken;
};

inline const QString kCantWriteMarker =
    QStringLiteral("Can't catalog this volume.  Can't write marker file.");
inline const QString kCantReadSerial = QStringLiteral(
    "Can't catalog this volume.  Can't retrieve serial number from read-only media.");

// The volume id of the medium at root ("x:\"): a CD-ROM (kDriveCdRom) by its
// serial number, any other by the first line of its marker file, which is
// written with a new id when there is none. Empty, after a message, when the
// volume cannot be identified. Not yet in lower case for the serial path
// alone; the caller lower-cases every id.
[[nodiscard]] QString IdentifyVolume(const QString& root, int driveType, IdentifyContext& context);

// The id a medium already carries, writing nothing: a CD-ROM's serial number
// as IdentifyVolume makes it (serial: the system's answer), any other's
// marker file in `folder`, in lower case. Empty when it carries none.
[[nodiscard]] QString readVolumeId(const QString& folder, int driveType,
                                   const std::optional<std::uint32_t>& serial);

// The id of a marker file's first line: lower case, without a final ".vol".
[[nodiscard]] QString idOfLine(const QString& line);

// A new id from the local date and time, counting up from there until
// idTaken (when given) no longer holds: two volumes met in the same second
// must not share one. 1 Nov 1996 03:51:44 gives "28957904".
[[nodiscard]] QString GenerateVolumeId(const QDateTime& localNow,
                                       const VolumeIdTaken& idTaken = {});

}  // namespace kadrix
