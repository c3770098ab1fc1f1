#pragma once

#include "shell/AppState.h"

#include <cstdint>

namespace kadrix {

// The animation has seventeen frames, numbered 0 to 16; frame 0 is the
// window icon.
inline constexpr std::int16_t kFrameCount = 17;

// Lets pending window events run, count times in a row (0 or less does
// nothing). Long operations call this at fixed points instead of running a
// second thread, so the windows stay painted and the abort buttons work.
void PumpEvents(int count);

// One tick of the main window's animation clock: FrameCounter runs 1, 2, ...,
// 16, 0, 1, ... Returns the new frame number.
std::int16_t advanceFrameCounter(AppState& state);

}  // namespace kadrix
