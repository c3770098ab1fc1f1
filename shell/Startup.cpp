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

DatabaseFileResult newDatabaseFromTemplate(const AppState& state, const QString& path,
                                           Progress& progress) {
    return newDatabase(inFolder(state.programFolder, kTemplateFile), path, progress);
}

DatabaseFileResult createDatabaseOnFirstUse(const AppState& state, Progress& progress) {
    if (QFileInfo::exists(state.DatabasePath))
        return {true, {}};
    return newDatabaseFromTemplate(state, state.DatabasePath, progress);
}

}  // namespace kadrix
