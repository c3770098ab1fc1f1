/*
 * Puts the "duplicates" command on the main window and runs the first search for duplicates when
 * the window has no result yet. The window is made on demand and told of catalog changes by shell
 * signals. The wiring outlives it, and so can carry its last position over to the next window.
 * Opening a file and searching are handed to the program's shared routes.
 */
#include "app/DuplicatesWiring.h"

#include "app/OpenOnMedium.h"
#include "duplicates/ui/DuplicatesWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/ui/Shell.h"
#include "volumes/ui/VolumesWindow.h"

#include <QPointer>

#include <optional>

namespace kadrix {

namespace {

const char* const kWiringName = "DuplicatesWiring";

// Lives as long as the main window; holds the duplicates window while it exists.
class DuplicatesWiring : public QObject {
public:
    DuplicatesWiring(Shell& shell, VolumesWindow& main)
        : QObject(&main), m_shell(shell), m_main(main) {
        setObjectName(QLatin1String(kWiringName));
        main.setCommand(QStringLiteral("duplicates"), [this] { showDuplicates(); });
    }

    [[nodiscard]] DuplicatesWindow* window() const { return m_window.data(); }

private:
    void showDuplicates() {
        // While the shell is busy the command does nothing, not even raise a window already open.
        if (m_shell.state().BusyFlag)
            return;
        DuplicatesWindow& w = ensureWindow();
        w.show();
        w.raise();
        w.activateWindow();
        // A window that already has a result is only brought forward; the search is not run again.
        if (!w.hasResult())
            w.findClick();
    }

    DuplicatesWindow& ensureWindow() {
        if (m_window != nullptr)
            return *m_window;
        m_window = new DuplicatesWindow(m_shell, &m_main);
        DuplicatesWindow* w = m_window;
        // Empty until a window has been closed in this run, so the first one keeps its own
        // placement.
        if (m_rect)
            w->placeAt(*m_rect);
        // The rectangle is taken on closing, while the window still exists to be measured.
        connect(w, &DuplicatesWindow::closing, this, [this, w] { m_rect = outerNormalRect(*w); });
        connect(&m_shell, &Shell::volumeListChanged, w, &DuplicatesWindow::catalogChanged);
        connect(&m_shell, &Shell::databaseChanged, w, &DuplicatesWindow::databaseChanged);
        connect(&m_shell, &Shell::volumeCatalogued, w, &DuplicatesWindow::volumeChanged);
        connect(&m_shell, &Shell::volumeDeleted, w, &DuplicatesWindow::volumeChanged);
        w->setOpenOnMedium([this](const QString& table, std::int64_t key, bool folder) {
            openEntryOnMedium(m_shell, table, key, folder);
        });
        // Going through the main window's "search" key also runs its command, which sets
        // SearchScope to -1, so the search covers all volumes.
        w->setSearchCommand([this] { m_main.buttonClick(QStringLiteral("search")); });
        return *w;
    }

    Shell& m_shell;
    VolumesWindow& m_main;
    QPointer<DuplicatesWindow> m_window;
    // Where the window was when last closed in this run.
    std::optional<QRect> m_rect;
};

}  // namespace

void installDuplicatesWindow(Shell& shell, VolumesWindow& main) {
    if (main.findChild<DuplicatesWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly))
        return;
    new DuplicatesWiring(shell, main);
}

DuplicatesWindow* duplicatesWindow(const VolumesWindow& main) {
    const auto* wiring =
        main.findChild<DuplicatesWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly);
    return wiring == nullptr ? nullptr : wiring->window();
}

}  // namespace kadrix
