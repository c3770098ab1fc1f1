#pragma once

#include "store/VolumeIdentity.h"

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

// The volume table an identity without a marker was written down for.
using KnownIdentity = std::function<std::optional<QString>(const VolumeIdentityRecord&)>;

// What identifying a volume needs of its surroundings.
struct IdentifyContext {
    DriveSystem& drives;
    Prompter& prompter;
    Progress& progress;
    QDateTime now;  // local date and time, for a new id
    VolumeIdTaken idTaken;
    KnownIdentity knownIdentity = {};
    // Set by IdentifyVolume when no marker file could be written: how the
    // medium was identified instead, to be written down with its catalogue.
    std::optional<VolumeIdentityRecord> withoutMarker = std::nullopt;
};

inline const QString kCantWriteMarker =
    QStringLiteral("Can't catalog this volume.  Can't write marker file.");
// %1 the marker's file name, %2 the folder.
inline const QString kCantWriteNewMarker =
    QStringLiteral("Can't write a new marker file %1 into %2.");
inline const QString kCantReadSerial = QStringLiteral(
    "Can't catalog this volume.  Can't retrieve serial number from read-only media.");

// The volume id of the medium at root ("x:\"): a CD-ROM (kDriveCdRom) by its
// serial number, any other by the first line of its marker file, which is
// written when there is none: with the id its platform identity was written
// down for (a medium catalogued read-only before), else a new one. When no
// marker can be written, the platform identity serves (context.withoutMarker,
// with a message saying how the medium will be recognised). Empty, after a message, when the
// volume cannot be identified. Not yet in lower case for the serial path
// alone; the caller lower-cases every id.
[[nodiscard]] QString IdentifyVolume(const QString& root, int driveType, IdentifyContext& context);

// A fresh id for the medium at root, whatever marker it carries: written to
// its marker (replacing it atomically), or on a read-only medium written
// down as its platform identity (context.withoutMarker, with the message),
// by which it is known from then on. Empty when neither can be done (the
// caller says kCantWriteNewMarker).
[[nodiscard]] QString GiveNewVolumeId(const QString& root, IdentifyContext& context);

// The id a medium already carries, writing nothing: a CD-ROM's serial number
// as IdentifyVolume makes it (serial: the system's answer), any other's
// marker file in `folder`, in lower case. Empty when it carries none.
[[nodiscard]] QString readVolumeId(const QString& folder, int driveType,
                                   const std::optional<std::uint32_t>& serial);

// How a medium that takes no marker file is known, from what the system
// tells of it and of its root folder: its file system's UUID when it is a
// file system of its own with one, else its label, else its folder (device
// and inode); the last two with the fingerprint of its root listing, so that
// media of the same label are told apart. Nullopt when the folder cannot be
// looked at.
[[nodiscard]] std::optional<VolumeIdentityRecord> platformIdentity(const QString& root,
                                                                   DriveSystem& drives);

// The fingerprint of a folder's listing: a hash of its entries' names, kinds
// and file sizes, in name order (the marker file left out), and of the file
// system's total size. Empty when the folder cannot be read.
[[nodiscard]] QString rootFingerprint(const QString& folder, std::int64_t totalBytes);

// "No marker file could be written to this read-only medium; it will be
// recognised by ...": the message for an identity without marker.
[[nodiscard]] QString noMarkerMessage(const VolumeIdentityRecord& identity);

// The id of a marker file's first line: lower case, without a final ".vol".
[[nodiscard]] QString idOfLine(const QString& line);

// A new id from the local date and time, counting up from there until
// idTaken (when given) no longer holds: two volumes met in the same second
// must not share one. 1 Nov 1996 03:51:44 gives "28957904".
[[nodiscard]] QString GenerateVolumeId(const QDateTime& localNow,
                                       const VolumeIdTaken& idTaken = {});

}  // namespace kadrix
