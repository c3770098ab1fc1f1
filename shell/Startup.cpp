#include "shell/Startup.h"

#include "settings/SettingsFile.h"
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

void loadStartupState(AppState& state, double screenWidthTwips, double screenHeightTwips) {
    state.settings = LoadSettings(settingsPathOf(state), screenWidthTwips, screenHeightTwips);
    state.DatabasePath = inFolder(state.dataFolder, kDatabaseFile);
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
