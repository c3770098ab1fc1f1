#pragma once

namespace kadrix {

class Shell;
class VolumesWindow;

// The program's main window joined to the windows it opens on the shell's
// requests: the contents window (installContentsWindow) and the search window
// (installSearchWindow). The program and the window tests both call it right
// after making the main window.
void wireMainWindow(Shell& shell, VolumesWindow& main);

}  // namespace kadrix
