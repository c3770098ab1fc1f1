/*
 * Fills the state at start-up; its data folder must already be set, since the database path is
 * built from it.
 */
#include "settings/StartupSettings.h"

#include "settings/SettingsFile.h"
#include "shell/Paths.h"
#include "shell/Startup.h"

namespace kadrix {

void loadStartupState(AppState& state, double screenWidthTwips, double screenHeightTwips) {
    state.settings = LoadSettings(settingsPathOf(state), screenWidthTwips, screenHeightTwips);
    state.DatabasePath = inFolder(state.dataFolder, kDatabaseFile);
}

}  // namespace kadrix
