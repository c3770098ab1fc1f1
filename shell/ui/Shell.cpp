/*
 * Gives the windows their shared state and brackets long operations: HourglassOn() sets the wait
 * cursors and BusyFlag, and HourglassOff() takes both back.
 */
#include "shell/ui/Shell.h"

#include "shell/Busy.h"
#include "shell/Startup.h"

namespace kadrix {

namespace {

void setPointer(QWidget* window, bool hourglass) {
    if (window == nullptr)
        return;
    if (hourglass) {
        window->setCursor(Qt::WaitCursor);
    } else {
        window->unsetCursor();
    }
}

}  // namespace

Shell::Shell(AppState& state, Prompter& prompter)
    : m_state(state), m_prompter(prompter), m_stopStatements(state.AbortFlag, [this] {
          // Outside a long operation this callback handles no events.
          if (m_state.BusyFlag)
              PumpEvents(1);
      }) {}

void Shell::setHourglass(bool on) {
    setPointer(m_windows.fVolumes, on);
    // Before the first load ends no other window exists that could follow.
    if (m_state.StartupDone) {
        setPointer(m_windows.fContents, on);
        setPointer(m_windows.fCatalog, on);
        setPointer(m_windows.fSearch, on);
    }
}

void Shell::HourglassOn() {
    setHourglass(true);
    m_state.BusyFlag = true;
    // BusyFlag is already set here, so a toolbar click handled by this pump is refused.
    PumpEvents(10);
}

// The flags are plain booleans, not counters: with nested pairs, the first HourglassOff() ends the
// busy state for all.
void Shell::HourglassOff() {
    setHourglass(false);
    m_state.BusyFlag = false;
    // HourglassOn() does not clear AbortFlag, so a stop request left set here would carry over
    // into the next operation.
    m_state.AbortFlag = false;
    PumpEvents(10);
}

QWidget* Shell::window(WindowId id) const {
    switch (id) {
        case WindowId::Main:
            return m_windows.fVolumes;
        case WindowId::Contents:
            return m_windows.fContents;
        case WindowId::Search:
            return m_windows.fSearch;
    }
    return nullptr;
}

QString Shell::settingsPath() const {
    return settingsPathOf(m_state);
}

}  // namespace kadrix
