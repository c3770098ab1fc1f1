#pragma once

#include <QChar>
#include <QString>

#include <vector>

namespace kadrix {

struct DriveMapping {
    QChar letter;  // lower case
    QString folder;
    bool medium = false;  // the folder is one of the mount points given
    friend bool operator==(const DriveMapping&, const DriveMapping&) = default;
};

// The letters of the drive list. c: is always "/"; the letters the settings
// name come next; every mount point that none of them names gets the next
// free letter from d: to z:, and these new assignments come back in `added`
// so the caller can store them and a mount keeps its letter from run to run.
// A mounted medium is always listed: with no letter free it takes the letter
// of a folder mapping, the first of `takeBack` (configured letters in the
// order they may be given up) whose folder is not a mount point itself; the
// folder loses its letter (a volume is known by its marker, not its letter).
struct DriveLetters {
    std::vector<DriveMapping> drives;  // sorted by letter
    std::vector<DriveMapping> added;

    [[nodiscard]] static DriveLetters assign(const std::vector<DriveMapping>& configured,
                                             const std::vector<QString>& mountPoints,
                                             const std::vector<QChar>& takeBack = {});
};

}  // namespace kadrix
