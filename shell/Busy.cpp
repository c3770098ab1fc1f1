/*
 * Runs pending Qt events on request and steps the shared animation frame.
 */
#include "shell/Busy.h"

#include <QCoreApplication>

namespace kadrix {

void PumpEvents(int count) {
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents();
}

std::int16_t advanceFrameCounter(AppState& state) {
    ++state.FrameCounter;
    // From 16, 17 wraps to 0; negatives reset too.
    if (state.FrameCounter >= kFrameCount || state.FrameCounter < 0)
        state.FrameCounter = 0;
    return state.FrameCounter;
}

}  // namespace kadrix
