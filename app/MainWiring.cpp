/*
 * Calls each window's installer with the same shell and main window. The wiring objects they
 * create are children of the main window, which deletes them, so nothing is kept here.
 */
#include "app/MainWiring.h"

#include "app/AtRiskWiring.h"
#include "app/ContentsWiring.h"
#include "app/DuplicatesWiring.h"
#include "app/OwnWindowsWiring.h"
#include "app/SearchWiring.h"
#include "app/VerifyWiring.h"
#include "app/WhatChangedWiring.h"

namespace kadrix {

void wireMainWindow(Shell& shell, VolumesWindow& main) {
    installOwnWindows(shell, main);
    installContentsWindow(shell, main);
    installSearchWindow(shell, main);
    installAtRiskWindow(shell, main);
    installWhatChangedWindow(shell, main);
    installVerifyCommands(shell, main);
    installDuplicatesWindow(shell, main);
}

}  // namespace kadrix
