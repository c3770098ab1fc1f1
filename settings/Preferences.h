#pragma once

#include <QString>

#include <cstdint>

namespace kadrix {

// The five preference keys as the options window reads them from the file.
// AutoCap and AnimatedIcon are the numbers read (0, 1, or 2 for a grey check
// box), not yet booleans.
struct Preferences {
    std::int16_t Startup = 0;
    QString Drive = QStringLiteral("c:");
    bool DriveStored = false;  // the file holds a Drive (else Drive is the default)
    std::int16_t SortMode = 0;
    std::int16_t AutoCap = 1;
    std::int16_t AnimatedIcon = 1;
};

}  // namespace kadrix
