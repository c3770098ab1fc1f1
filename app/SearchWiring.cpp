#include "app/SearchWiring.h"

#include "app/OpenOnMedium.h"
#include "search/ui/SearchWindow.h"
#include "shell/ui/Shell.h"
#include "volumes/ui/VolumesWindow.h"

#include <QPointer>

namespace kadrix {

namespace {

// Keeps the one search window and shows it when asked for.
class SearchWiring : public QObject {
public:
    SearchWiring(Shell& shell, VolumesWindow& main)
        : QObject(&main), m_shell(shell), m_main(main) {}

    // Shows the search window, creating it when it does not exist and
    // bringing it to the front when it does, then minimises the main window.
    void ShowSearch() {
        if (m_window == nullptr) {
            m_window = new SearchWindow(m_shell, &m_main);
            connect(&m_shell, &Shell::volumeListChanged, m_window.data(),
                    &SearchWindow::volumeListChanged);
            connect(&m_shell, &Shell::databaseChanged, m_window.data(),
                    &SearchWindow::databaseChanged);
            m_window->setOpenOnMedium([this](const QString& table, std::int64_t key, bool folder) {
                openEntryOnMedium(m_shell, table, key, folder);
            });
        }
        m_window->scopeChosen();
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_main.setWindowState(m_main.windowState() | Qt::WindowMinimized);
    }

private:
    Shell& m_shell;
    VolumesWindow& m_main;
    QPointer<SearchWindow> m_window;
};

}  // namespace

void installSearchWindow(Shell& shell, VolumesWindow& main) {
    auto* wiring = new SearchWiring(shell, main);
    QObject::connect(&shell, &Shell::searchRequested, wiring, &SearchWiring::ShowSearch);
    main.setCommand(QStringLiteral("search"), [&shell] {
        shell.state().SearchScope = -1;
        Q_EMIT shell.searchRequested();
    });
}

}  // namespace kadrix
