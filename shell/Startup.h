#pragma once

#include "shell/AppState.h"
#include "shell/Progress.h"
#include "store/DatabaseFiles.h"

#include <QString>

namespace kadrix {

// The start-up the program and kadrix-cli share, without any window.

// Sets the folders for a program whose executable lies in programFolder, by
// programFoldersFor: state.programFolder becomes the folder delivered files
// are read from (beside the program, or the installed share folder), and
// state.dataFolder the one the program's own files go to.
void setProgramFolders(AppState& state, const QString& programFolder);

// The settings file, in the data folder.
[[nodiscard]] QString settingsPathOf(const AppState& state);

// Loads the settings (window rectangles fitted to a screen of the given size
// in twips; 0 by 0 when there is no screen) and points DatabasePath at the
// program's own catalog database in the data folder.
void loadStartupState(AppState& state, double screenWidthTwips, double screenHeightTwips);

// Makes a new catalog database at path from the template delivered beside
// the program, replacing a file already there.
[[nodiscard]] DatabaseFileResult newDatabaseFromTemplate(const AppState& state, const QString& path,
                                                         Progress& progress);

// The first start: DatabasePath is made from the template when no file is
// there. Succeeds without touching anything when the file exists.
[[nodiscard]] DatabaseFileResult createDatabaseOnFirstUse(const AppState& state,
                                                          Progress& progress);

}  // namespace kadrix
