#pragma once

#include <QChar>
#include <QString>

#include <vector>

namespace kadrix {

struct DriveMapping {
    QChar letter;  // lower case
    QString folder;
    friend bool operator==(const DriveMapping&, const DriveMapping&) = default;
};

// The letters of the drive list. c: is always "/"; the letters the settings
// name come next; every mount point that none of them names gets the next
// free letter from d: to z:, and these new assignments come back in `added`
// so the caller can store them and a mount keeps its letter from run to run.
struct DriveLetters {
    std::vector<DriveMapping> drives;  // sorted by letter
    std::vector<DriveMapping> added;

    [[nodiscard]] static DriveLetters assign(const std::vector<DriveMapping>& configured,
                                             const std::vector<QString>& mountPoints);
};

}  // namespace kadrix
