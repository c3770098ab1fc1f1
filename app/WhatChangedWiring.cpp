/*
 * Puts the What Changed window behind the main window's "changes" command. A small object owned by
 * the main window stores that command, creates the window on demand and keeps it up to date
 * through the shell's signals. whatChangedWindow finds this object again by its name, so nothing
 * else has to hold a pointer to it.
 */
#include "app/WhatChangedWiring.h"

#include "catalog/LinuxDriveSystem.h"
#include "catalog/ui/WhatChangedWindow.h"
#include "shell/Startup.h"
#include "shell/ui/Shell.h"
#include "volumes/ui/VolumesWindow.h"

#include <QPointer>

#include <memory>

namespace kadrix {

namespace {

// The class has no Q_OBJECT, so findChild cannot tell it from other QObjects by type; this name
// has to be unique among the main window's direct children.
const char* const kWiringName = "WhatChangedWiring";

// Lives as long as the main window; holds the window while it exists and
// the system's mounts it finds connected media in.
class WhatChangedWiring : public QObject {
public:
    WhatChangedWiring(Shell& shell, VolumesWindow& main)
        : QObject(&main), m_shell(shell), m_main(main) {
        setObjectName(QLatin1String(kWiringName));
        main.setCommand(QStringLiteral("changes"), [this] { show(); });
    }

    // Becomes null by itself when the window is destroyed, which makes show() build a new one.
    QPointer<WhatChangedWindow> window;

private:
    void show() {
        if (window == nullptr) {
            // The mounts are read when asked, so one made now serves every later look.
            if (!m_media)
                m_media = std::make_unique<LinuxDriveSystem>(settingsPathOf(m_shell.state()));
            window = new WhatChangedWindow(m_shell, *m_media, &m_main);
            // Connected only on creation: Qt drops these connections along with the window, and
            // repeating them at each show would reload it several times per signal.
            connect(&m_shell, &Shell::volumeListChanged, window.data(),
                    &WhatChangedWindow::reloadVolumes);
            connect(&m_shell, &Shell::databaseChanged, window.data(),
                    &WhatChangedWindow::reloadVolumes);
        }
        const AppState& state = m_shell.state();
        // With three tables the indexes 0 to 2 pass; -1 or 3 leaves the window's choice as it is.
        if (state.SelectedVolume >= 0 &&
            std::size_t(state.SelectedVolume) < state.VolumeTables.size())
            window->chooseVolume(state.VolumeTables[std::size_t(state.SelectedVolume)]);
        window->show();
        window->raise();
        window->activateWindow();
    }

    Shell& m_shell;
    VolumesWindow& m_main;
    std::unique_ptr<LinuxDriveSystem> m_media;
};

}  // namespace

void installWhatChangedWindow(Shell& shell, VolumesWindow& main) {
    // Not a leak: the constructor makes the main window its parent, which deletes it.
    new WhatChangedWiring(shell, main);
}

WhatChangedWindow* whatChangedWindow(const VolumesWindow& main) {
    const auto* wiring =
        main.findChild<WhatChangedWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly);
    return wiring ? wiring->window.data() : nullptr;
}

}  // namespace kadrix
