#pragma once

#include "shell/Settings.h"
#include "store/Version.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kadrix {

// The program's module-level state: one object, created by the program and
// handed to every window and command. Nothing else is global.
struct AppState {
    // Where delivered files are read (the program folder) and where the files
    // the program writes go (the program folder when writable, else the
    // user's data folder).
    QString programFolder;
    QString dataFolder;

    QString DatabasePath;
    QString BuildText = kBuildText;
    bool StartupDone = false;

    Settings settings;

    // Plain flags, not counts. Atomic because the walker's thread reads AbortFlag.
    std::atomic<bool> BusyFlag{false};
    std::atomic<bool> AbortFlag{false};
    std::int16_t FrameCounter = 0;

    // Per volume-list position: table name, free bytes, catalogue date text.
    // The one copy of the loaded list, in display order.
    std::vector<QString> VolumeTables;
    std::vector<double> VolumeFree;
    std::vector<QString> VolumeDates;

    int SelectedVolume = -1;
    int ShownVolume = -1;
    QString ShownVolumeName;
    bool ContentsWindowOpen = false;
    bool ContentsLoaded = false;
    int SearchScope = -1;  // -1: all volumes
};

}  // namespace kadrix
