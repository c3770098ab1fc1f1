/*
 * Starts the windowed program: it builds the shared state, the shell and the drive system, wires
 * the main window to them and runs the event loop.
 */
#include "app/MainWiring.h"
#include "catalog/LinuxDriveSystem.h"
#include "shell/AppState.h"
#include "shell/Startup.h"
#include "shell/ui/QtPrompter.h"
#include "shell/ui/Shell.h"
#include "store/CatalogLock.h"
#include "volumes/ui/VolumesWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KadrixPro"));
    QApplication::setOrganizationName(QStringLiteral("Kadrix"));
    // What a writer that finds the catalog busy is told holds it.
    kadrix::CatalogLock::setRunName(QStringLiteral("kadrix"));

    // Each object here uses earlier ones, so the order matters; destruction runs in reverse and
    // the window goes first.
    kadrix::AppState state;
    kadrix::setProgramFolders(state, QApplication::applicationDirPath());
    kadrix::QtPrompter prompter;
    kadrix::Shell shell(state, prompter);
    QApplication::setWindowIcon(shell.artwork().windowIcon());
    kadrix::LinuxDriveSystem drives(shell.settingsPath());

    kadrix::VolumesWindow window(shell, drives);
    kadrix::wireMainWindow(shell, window);
    // A failed start-up exits with 1 before the window is shown.
    if (!window.startUp())
        return 1;
    window.show();
    return app.exec();
}
