/*
 * Puts the "atrisk" command on the main window and keeps one at-risk window behind it. The wiring
 * object is a child of the main window and is found again by its object name, so no caller has to
 * hold it. While the window exists, shell signals go straight to it, and its request to open a
 * file goes to openEntryOnMedium.
 */
#include "app/AtRiskWiring.h"

#include "app/OpenOnMedium.h"
#include "catalog/ui/AtRiskWindow.h"
#include "shell/ui/Shell.h"
#include "volumes/ui/VolumesWindow.h"

#include <QPointer>

namespace kadrix {

namespace {

// Must stay unique among the main window's direct children: AtRiskWiring has no Q_OBJECT, so
// findChild tells it apart by this name alone.
const char* const kWiringName = "AtRiskWiring";

// Lives as long as the main window; holds the at-risk window while it exists.
class AtRiskWiring : public QObject {
public:
    AtRiskWiring(Shell& shell, VolumesWindow& main) : QObject(&main), m_shell(shell), m_main(main) {
        setObjectName(QLatin1String(kWiringName));
        main.setCommand(QStringLiteral("atrisk"), [this] { show(); });
    }

    [[nodiscard]] AtRiskWindow* window() const { return m_window.data(); }

private:
    void show() {
        if (m_window == nullptr) {
            m_window = new AtRiskWindow(m_shell, &m_main);
            AtRiskWindow* w = m_window;
            // With w as the receiver, Qt drops these connections when the window is destroyed, so
            // the next window starts with one set.
            for (auto changed : {&Shell::volumeListChanged, &Shell::databaseChanged})
                connect(&m_shell, changed, w, &AtRiskWindow::catalogChanged);
            connect(&m_shell, &Shell::volumeCatalogued, w, &AtRiskWindow::catalogChanged);
            connect(&m_shell, &Shell::volumeDeleted, w, &AtRiskWindow::catalogChanged);
            w->setOpenOnMedium([this](const QString& table, std::int64_t key, bool folder) {
                openEntryOnMedium(m_shell, table, key, folder);
            });
        }
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }

    Shell& m_shell;
    VolumesWindow& m_main;
    QPointer<AtRiskWindow> m_window;
};

}  // namespace

void installAtRiskWindow(Shell& shell, VolumesWindow& main) {
    if (main.findChild<AtRiskWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly))
        return;
    new AtRiskWiring(shell, main);
}

AtRiskWindow* atRiskWindow(const VolumesWindow& main) {
    const auto* wiring =
        main.findChild<AtRiskWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly);
    return wiring == nullptr ? nullptr : wiring->window();
}

}  // namespace kadrix
