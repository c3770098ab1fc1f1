#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace kadrix {

// A window rectangle in twips, outer frame.
struct TwipsRect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// Window numbers of WindowPositions: 1 main, 2 contents, 3 search.
enum class WindowId { Main = 1, Contents = 2, Search = 3 };

// The settings in memory, one copy for the whole program.
struct Settings {
    std::int16_t Startup = 0;  // 0 normal, 1 minimized, 2 remember window positions
    QString Drive = QStringLiteral("c:");
    // Drive was read from the file, not defaulted: the catalog window then
    // preselects it; a first start preselects a medium instead of the system.
    bool DriveStored = false;
    std::int16_t SortMode = 0;  // 0..5, see the contents tree
    bool AutoCap = true;
    bool AnimatedIcon = true;
    std::array<TwipsRect, 3> WindowPositions{};  // index = WindowId - 1

    [[nodiscard]] TwipsRect& window(WindowId id) { return WindowPositions[int(id) - 1]; }
    [[nodiscard]] const TwipsRect& window(WindowId id) const {
        return WindowPositions[int(id) - 1];
    }
};

}  // namespace kadrix
