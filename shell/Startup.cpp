/*
 * Turns the executable's folder into the start-up paths and creates the catalog database when it
 * is missing. setProgramFolders has to run first, since the path functions read the folders it
 * stores in AppState.
 */
#include "shell/Startup.h"

#include "shell/Paths.h"

#include <QFileInfo>

namespace kadrix {

void setProgramFolders(AppState& state, const QString& programFolder) {
    const ProgramFolders folders = programFoldersFor(programFolder);
    state.programFolder = folders.delivered;
    state.dataFolder = folders.data;
}

QString settingsPathOf(const AppState& state) {
    return inFolder(state.dataFolder, kSettingsFile);
}

QString templatePathOf(const AppState& state) {
    return inFolder(state.programFolder, kTemplateFile);
}

DatabaseFileResult newDatabaseFromTemplate(const AppState& state, const QString& path,
                                           Progress& progress) {
    return newDatabase(templatePathOf(state), path, progress);
}

DatabaseFileResult createDatabaseOnFirstUse(const AppState& state, Progress& progress) {
    if (state.DatabasePath.isEmpty())
        return Outcome::failure(noDataFolderText());
    // Tested before anything is written: newDatabaseFromTemplate replaces a file already there, so
    // a later start would overwrite the catalog.
    if (QFileInfo::exists(state.DatabasePath))
        return {true, {}};
    // The program's own catalog is the first file of its data folder.
    if (QFileInfo(state.DatabasePath).absolutePath() ==
        QFileInfo(state.dataFolder).absoluteFilePath()) {
        // Has to precede the database's creation in this folder; a failure returns before that is
        // tried.
        if (Outcome made = makeDataFolder(state.dataFolder); !made)
            return made;
    }
    return newDatabaseFromTemplate(state, state.DatabasePath, progress);
}

}  // namespace kadrix
