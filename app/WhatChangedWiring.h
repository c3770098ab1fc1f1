#pragma once

namespace kadrix {

class Shell;
class VolumesWindow;
class WhatChangedWindow;

// The "What Changed" window in the program: the main window's "changes" key
// creates it when first asked for (owned by the main window, destroyed when
// closed), brings it to the front when it is open, and chooses the main
// window's selected volume in it.
void installWhatChangedWindow(Shell& shell, VolumesWindow& main);

// That window of this main window; null while it does not exist.
[[nodiscard]] WhatChangedWindow* whatChangedWindow(const VolumesWindow& main);

}  // namespace kadrix
