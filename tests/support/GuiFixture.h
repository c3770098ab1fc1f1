#pragma once

#include "app/MainWiring.h"
#include "shell/AppState.h"
#include "tests/support/CatalogFixture.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kadrix::test {

// The program folder of the build: the template dist.tpl lies there.
inline QString binFolder() {
    return QStringLiteral(KADRIX_BIN_DIR);
}

// A catalog database made the way the program makes one: a copy of the template.
inline bool copyTemplate(const QString& target) {
    QFile::remove(target);
    return QFile::copy(QDir(binFolder()).filePath(QStringLiteral("dist.tpl")), target);
}

// A state whose program folder is the build's and whose data folder is the
// test's own temporary folder.
inline void prepareState(AppState& state, const QTemporaryDir& dir) {
    state.programFolder = binFolder();
    state.dataFolder = dir.path();
}

// The main window as the program makes it: the contents and search windows
// wired in by the program's own wireMainWindow.
class MainWindow : public VolumesWindow {
public:
    MainWindow(Shell& shell, DriveSystem& drives) : VolumesWindow(shell, drives) {
        wireMainWindow(shell, *this);
    }
};

}  // namespace kadrix::test
