#pragma once

#include "app/OwnWindowsWiring.h"

namespace kadrix {

class Shell;
class VolumesWindow;

// The program's main window joined to the windows it opens: its own buttons'
// catalog, options and About windows (installOwnWindows), and on the shell's
// requests the contents window (installContentsWindow) and the search window
// (installSearchWindow). The program and the window tests both call it right
// after making the main window.
void wireMainWindow(Shell& shell, VolumesWindow& main);

}  // namespace kadrix
