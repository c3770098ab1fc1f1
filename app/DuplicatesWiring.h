#pragma once

namespace kadrix {

class DuplicatesWindow;
class Shell;
class VolumesWindow;

// Installs the main window's "duplicates" command: it shows the duplicates
// window (created when needed, owned by the main window, destroyed when
// closed) and finds the duplicates the first time. The window's files open
// on their medium through openEntryOnMedium, its Ctrl+F is the program's
// search, and a window closed and opened again in one run comes back where
// it was.
void installDuplicatesWindow(Shell& shell, VolumesWindow& main);

// The duplicates window of this main window; null while it does not exist.
[[nodiscard]] DuplicatesWindow* duplicatesWindow(const VolumesWindow& main);

}  // namespace kadrix
