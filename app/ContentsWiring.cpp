/*
 * Opens catalogued volumes and single entries in one contents window, made on the first request
 * and again after it was destroyed. Requests arrive as shell signals: openVolume marks the volume
 * in the main list and loads it, while openEntry goes through openVolume and then walks the tree
 * down to the entry. The shell's AppState is shared by all steps: BusyFlag blocks new requests,
 * VolumeTables turns a position into a table name, and ContentsLoaded tells whether the tree can
 * be walked. While no window exists, the wiring itself clears that flag.
 */
#include "app/ContentsWiring.h"

#include "app/OpenOnMedium.h"
#include "contents/EntryLineage.h"
#include "contents/ui/ContentsWindow.h"
#include "shell/Startup.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "volumes/ui/VolumesWindow.h"

#include <QPointer>

#include <algorithm>

namespace kadrix {

namespace {

const char* const kWiringName = "ContentsWiring";

// Lives as long as the main window; holds the contents window while it exists.
class ContentsWiring : public QObject {
    Q_OBJECT
public:
    ContentsWiring(Shell& shell, VolumesWindow& main)
        : QObject(&main), m_shell(shell), m_main(main) {
        setObjectName(QLatin1String(kWiringName));
        connect(&shell, &Shell::openVolumeRequested, this, &ContentsWiring::openVolume);
        connect(&shell, &Shell::openEntryRequested, this, &ContentsWiring::openEntry);
        connect(&shell, &Shell::databaseChanged, this, &ContentsWiring::databaseChanged);
        connect(&shell, &Shell::volumeDeleted, this, &ContentsWiring::volumeDeleted);
    }

    [[nodiscard]] ContentsWindow* window() const { return m_window.data(); }

private:
    // Connections are made only on the path that creates the window; a second set on a living
    // window would run its slots twice for one signal.
    ContentsWindow& ensureWindow() {
        if (m_window != nullptr)
            return *m_window;
        m_window = new ContentsWindow(m_shell, &m_main);
        ContentsWindow* w = m_window;
        connect(&m_shell, &Shell::volumeCatalogued, w, &ContentsWindow::volumeCatalogued);
        connect(&m_shell, &Shell::volumeDeleted, w, &ContentsWindow::volumeDeleted);
        // Another catalog: the shown volume is not in it, and its caption and
        // figures over an empty tree would tell of a catalog no longer open.
        connect(&m_shell, &Shell::databaseChanged, w, &ContentsWindow::clearAndClose);
        connect(&m_shell, &Shell::optionsChanged, w, &ContentsWindow::optionsChanged);
        // The text is saved at the start and put back at the end, so the two signals must
        // alternate: a second start before the finish would save "Loading..." as the text to
        // restore.
        connect(w, &ContentsWindow::loadStarted, this, [this] {
            m_keptPanelText = m_main.panel(2).text();
            m_main.panel(2).setText(QStringLiteral("Loading..."));
        });
        connect(w, &ContentsWindow::loadFinished, this,
                [this] { m_main.panel(2).setText(m_keptPanelText); });
        connect(w, &ContentsWindow::closing, this, [this] { showVolumes(-1); });
        w->setOpenOnMedium([this](std::int64_t key, bool containingFolder) {
            openOnMedium(key, containingFolder);
        });
        // Searching this volume alone: the search window takes the scope.
        w->setCommand(QStringLiteral("search"), [this] {
            // The scope has to be set before the signal, because the search window reads its scope
            // while handling it. The main window's own "search" command sets -1 instead, for all
            // volumes.
            m_shell.state().SearchScope = m_shell.state().ShownVolume;
            Q_EMIT m_shell.searchRequested();
        });
        return *w;
    }

    // The shown volume's entry through the desktop, or which medium to insert.
    void openOnMedium(std::int64_t key, bool containingFolder) {
        const AppState& state = m_shell.state();
        if (state.ShownVolume < 0 || state.ShownVolume >= int(state.VolumeTables.size()))
            return;
        openEntryOnMedium(m_shell, state.VolumeTables[std::size_t(state.ShownVolume)], key,
                          containingFolder);
    }

    // The volume at position alone shows "open"; -1 closes them all.
    void showVolumes(int position) {
        // Volume nodes start at index 2, so position p is node p + 2: position 3 expands node 5
        // and collapses the others from 2 up. With -1 the match would be node 1, which the loop
        // never reaches, so they all collapse.
        VolumeTree& tree = m_main.volumeTree();
        for (int i = 2; i <= tree.nodeCount(); ++i)
            tree.setNodeExpanded(i, i == position + 2);
    }

    void openVolume(int position) {
        const AppState& state = m_shell.state();
        if (state.BusyFlag || position < 0 || position >= int(state.VolumeTables.size()))
            return;
        showVolumes(position);
        ensureWindow().OpenVolume(position);
    }

    // The volume of the table shown, the folders above the entry read and
    // opened, the entry selected: another window's "show me this file".
    void openEntry(const QString& tableName, qint64 indexKey) {
        const AppState& state = m_shell.state();
        const auto found = std::find_if(
            state.VolumeTables.begin(), state.VolumeTables.end(),
            [&](const QString& t) { return t.compare(tableName, Qt::CaseInsensitive) == 0; });
        if (state.BusyFlag || found == state.VolumeTables.end())
            return;
        // Read before the volume is opened, so a failed read gives a message and leaves the window
        // and the volume list as they were.
        std::vector<std::int64_t> lineage;
        try {
            Database db = Database::openForReading(state.DatabasePath);
            lineage = entryLineage(db, *found, indexKey);
        } catch (const std::exception& error) {
            m_shell.prompter().message(QStringLiteral("Cannot find the entry: ") +
                                       plainMessage(error));
            return;
        }
        openVolume(int(found - state.VolumeTables.begin()));
        // The walk starts as soon as openVolume returns, so it needs the load to be finished by
        // then; without a window or a loaded tree it ends here.
        if (m_window == nullptr || !state.ContentsLoaded)
            return;
        ContentsTreeView& tree = m_window->tree();
        QTreeWidgetItem* item = nullptr;
        // The lineage runs from the outermost folder to the entry. For keys 4, 9, 27 the folders 4
        // and 9 are opened and 27 is only selected. If 9 has no node, the walk stops with 4
        // selected and scrolled to; an empty lineage selects nothing.
        for (std::size_t i = 0; i < lineage.size(); ++i) {
            QTreeWidgetItem* next = tree.nodeByKey(contentsNodeKey(lineage[i]));
            if (next == nullptr)
                break;
            item = next;
            tree.setCurrentItem(item);
            item->setSelected(true);
            if (i + 1 == lineage.size())
                break;
            if (item->childCount() > 0) {
                tree.setNodeExpanded(item, true);
                continue;
            }
            // A folder without child nodes may not have been read yet. ExpandFolder takes no
            // argument, so the item is made current above before the call.
            try {
                m_window->ExpandFolder();
            } catch (const std::exception& error) {
                m_shell.prompter().message(QStringLiteral("Cannot read the folder: ") +
                                           plainMessage(error));
                break;
            }
        }
        if (item != nullptr)
            tree.scrollToItem(item);
    }

    // Without a window there is no tree to clear, but what the flag says
    // must still hold.
    void databaseChanged() {
        if (m_window == nullptr)
            m_shell.state().ContentsLoaded = false;
    }
    void volumeDeleted(const QString& tableName) {
        AppState& state = m_shell.state();
        // With a window, its own volumeDeleted slot takes the signal. The comparison needs
        // VolumeTables to hold the deleted table still at its old position.
        if (m_window != nullptr || state.ShownVolume < 0 ||
            state.ShownVolume >= int(state.VolumeTables.size()))
            return;
        if (state.VolumeTables[state.ShownVolume].compare(tableName, Qt::CaseInsensitive) == 0)
            state.ContentsLoaded = false;
    }

    Shell& m_shell;
    VolumesWindow& m_main;
    QPointer<ContentsWindow> m_window;
    QString m_keptPanelText;
};

}  // namespace

void installContentsWindow(Shell& shell, VolumesWindow& main) {
    if (main.findChild<ContentsWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly))
        return;
    new ContentsWiring(shell, main);
}

ContentsWindow* contentsWindow(const VolumesWindow& main) {
    const auto* wiring =
        main.findChild<ContentsWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly);
    return wiring == nullptr ? nullptr : wiring->window();
}

}  // namespace kadrix

#include "ContentsWiring.moc"
