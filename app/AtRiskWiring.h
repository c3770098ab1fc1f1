#pragma once

namespace kadrix {

class AtRiskWindow;
class Shell;
class VolumesWindow;

// The at-risk window in the program: the main window's "atrisk" command
// shows it (created on first use, owned by the main window, destroyed when
// closed); the catalogue's changes make it count again; its "Open File"
// opens the file on its medium.
void installAtRiskWindow(Shell& shell, VolumesWindow& main);

// The at-risk window of this main window; null while it does not exist.
[[nodiscard]] AtRiskWindow* atRiskWindow(const VolumesWindow& main);

}  // namespace kadrix
