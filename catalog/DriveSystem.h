#pragma once

#include "store/CatalogSchema.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

struct DiskSpace {
    std::int64_t total = 0;
    std::int64_t free = 0;
};

// One entry of the drive list: a letter standing for a folder.
struct DriveInfo {
    QChar letter;  // lower case
    QString folder;
    QString label;    // the medium's, as it reports it; may be empty
    DiskSpace space;  // zeros when not measured
    // A mounted medium of its own, not a folder mapped to a letter: its
    // letter is never given to another folder.
    bool medium = false;
    // "e: [/media/me/PHOTOS]", with the label in the brackets after a comma
    // ("e: [/media/me/SD, SDCARD01]") and, when measured, the free and total
    // space after them ("  12.1gb free of 29.7gb").
    [[nodiscard]] QString listText(const QLocale& locale = QLocale()) const;
    // "e:\": the root path the catalogue stores.
    [[nodiscard]] QString root() const;
};

// What the system tells of a drive's folder and the file system it lies on:
// how a medium that no marker file can be written to is known again.
struct MediumIdentity {
    // The folder is the root of a file system of its own (a mount point),
    // so that the file system's UUID and label name it and nothing else.
    bool fileSystemRoot = false;
    QString uuid;            // as the system names it; empty when it has none
    QString label;           // empty when it has none
    QString device;          // the file system's "major:minor"; empty: the folder is not there
    std::int64_t inode = 0;  // the folder's
};

// What the catalogue asks of the system about drives. Roots are "x:\" texts;
// the implementation knows which folder each letter stands for, so a test can
// stand in a drive of any type.
class DriveSystem {
public:
    virtual ~DriveSystem() = default;
    [[nodiscard]] virtual std::vector<DriveInfo> drives() = 0;
    // The folder a root stands for; empty when the letter names no drive.
    [[nodiscard]] virtual QString folderOf(const QString& root) = 0;
    // One of the DriveTypeCode values.
    [[nodiscard]] virtual int driveType(const QString& root) = 0;
    // Zeros when the query fails.
    [[nodiscard]] virtual DiskSpace diskSpace(const QString& root) = 0;
    // The medium's 32-bit serial number; nullopt when it cannot be had.
    [[nodiscard]] virtual std::optional<std::uint32_t> volumeSerial(const QString& root) = 0;
    // The medium's label; empty when it has none. By default the label the
    // drive list gives that letter.
    [[nodiscard]] virtual QString volumeLabel(const QString& root);
    // By default the folder's device and inode, and the drive list's label
    // when the folder is a file system's root; no UUID.
    [[nodiscard]] virtual MediumIdentity mediumIdentity(const QString& root);
};

// A label as a list shows it: the medium's text, with line breaks and other
// control characters (which it may hold) each shown as U+FFFD.
[[nodiscard]] QString labelText(const QString& label);

// The lower-case letter of a root path ("E:\" -> 'e'); a null QChar when the
// text does not start with a letter and a colon.
[[nodiscard]] QChar driveLetterOf(const QString& root);

}  // namespace kadrix
