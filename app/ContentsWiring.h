#pragma once

namespace kadrix {

class ContentsWindow;
class Shell;
class VolumesWindow;

// Connects the contents window to the program: a volume double-click creates
// it when needed (owned by the main window, destroyed when closed) and opens
// the volume; the shell's signals reach it while it exists; its loads show
// "Loading..." in the main window's panel 2, and its closing shows no volume
// open in the volume list.
void installContentsWindow(Shell& shell, VolumesWindow& main);

// The contents window of this main window; null while it does not exist.
[[nodiscard]] ContentsWindow* contentsWindow(const VolumesWindow& main);

}  // namespace kadrix
