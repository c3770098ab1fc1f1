#pragma once

#include "shell/AppState.h"
#include "store/DatabaseFiles.h"
#include "store/Progress.h"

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

// The template new catalog databases are made from, delivered beside the program.
[[nodiscard]] QString templatePathOf(const AppState& state);

// Makes a new catalog database at path from the template delivered beside
// the program, replacing a file already there.
[[nodiscard]] DatabaseFileResult newDatabaseFromTemplate(const AppState& state, const QString& path,
                                                         Progress& progress);

// The first start: DatabasePath is made from the template when no file is
// there, the data folder first when it lies there and is missing. Succeeds
// without touching anything when the file exists; fails with
// noDataFolderText() when there is no data folder.
[[nodiscard]] DatabaseFileResult createDatabaseOnFirstUse(const AppState& state,
                                                          Progress& progress);

}  // namespace kadrix
