#pragma once

#include "store/CatalogSchema.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// One entry of the drive list: a letter standing for a folder.
struct DriveInfo {
    QChar letter;  // lower case
    QString folder;
    QString label;  // may be empty
    // "e: [/media/me/PHOTOS]", followed by the label when there is one.
    [[nodiscard]] QString listText() const;
    // "e:\": the root path the catalogue stores.
    [[nodiscard]] QString root() const;
};

struct DiskSpace {
    std::int64_t total = 0;
    std::int64_t free = 0;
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
};

// The lower-case letter of a root path ("E:\" -> 'e'); a null QChar when the
// text does not start with a letter and a colon.
[[nodiscard]] QChar driveLetterOf(const QString& root);

}  // namespace kadrix
