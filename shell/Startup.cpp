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
    if (QFileInfo::exists(state.DatabasePath))
        return {true, {}};
    return newDatabaseFromTemplate(state, state.DatabasePath, progress);
}

}  // namespace kadrix
