#pragma once

#include "shell/AppState.h"

namespace kadrix {

// Loads the settings (window rectangles fitted to a screen of the given size
// in twips; 0 by 0 when there is no screen) and points DatabasePath at the
// program's own catalog database in the data folder. The start-up the
// program and kadrix-cli share, after setProgramFolders.
void loadStartupState(AppState& state, double screenWidthTwips, double screenHeightTwips);

}  // namespace kadrix
