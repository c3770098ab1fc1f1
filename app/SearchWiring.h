#pragma once

namespace kadrix {

class Shell;
class VolumesWindow;

// The search window in the program: the main window's "search" key (all
// volumes) and ShowSearch on the shell's searchRequested, which shows the
// window (created on first use, owned by the main window) and minimises the
// main window.
void installSearchWindow(Shell& shell, VolumesWindow& main);

}  // namespace kadrix
