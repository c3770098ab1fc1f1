#pragma once

#include "contents/ui/ContentsTreeView.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/CommandToolbar.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>

namespace kadrix {

class Shell;

// The contents window fContents: the tree of the shown volume between its
// toolbar and its status line. Created by the program on the first volume
// double-click, destroyed when closed.
class ContentsWindow : public QWidget {
    Q_OBJECT
public:
    ContentsWindow(Shell& shell, QWidget* parent);
    ~ContentsWindow() override;

    // Shows the window and loads the volume at this list position with its
    // statistics line (no other load writes that line). Nothing while
    // BusyFlag is set or for a position outside the list.
    void OpenVolume(int position);
    // Fills the tree with the root and the root's entries of the volume table
    // and makes it the shown volume. False (ContentsLoaded false, the failure
    // in the status line) when it could not be read.
    bool LoadContents(const QString& tableName);
    // Reads the selected folder's entries on its first double-click.
    void ExpandFolder();
    // Removes every node; ContentsLoaded false. Caption and status line stay.
    void ClearContents();
    // The statistics line of a volume table in the status line.
    void ShowVolumeStatistics(const QString& tableName);

    // A toolbar button: nothing at all while BusyFlag is set.
    void buttonClick(const QString& key);
    // Installs the command behind a toolbar key; the window brings its own
    // for every key but "search", which the program installs.
    void setCommand(const QString& key, std::function<void()> command);
    // "Open File" and "Open Containing Folder" of the tree's context menu:
    // called with the selected entry's INDEXKEY; the program opens it.
    void setOpenOnMedium(std::function<void(std::int64_t indexKey, bool containingFolder)> open);
    [[nodiscard]] QAction& openFileAction() const { return *m_openFile; }
    [[nodiscard]] QAction& openFolderAction() const { return *m_openFolder; }
    // The sorts by date, newest or oldest first: in the tree's context menu
    // and in those of the toolbar's sort buttons; checked while in force.
    [[nodiscard]] QAction& sortNewestAction() const { return *m_sortNewest; }
    [[nodiscard]] QAction& sortOldestAction() const { return *m_sortOldest; }

    void DeleteEntry();
    void CollapseTree();
    void EditDescription();
    void ExportVolume();

    // The shown volume's table was catalogued again: reload it.
    void volumeCatalogued(const QString& tableName);
    // The shown volume was removed from the catalog: clear and close.
    void volumeDeleted(const QString& tableName);
    // The options changed: reload when the sort mode is not the one loaded.
    void optionsChanged();
    // Empties the tree and closes the window (the shown volume was deleted,
    // another catalog was opened).
    void clearAndClose();

    // The table at ShownVolume; empty when ShownVolume is outside the list.
    [[nodiscard]] QString shownTable() const;

    [[nodiscard]] ContentsTreeView& tree() { return *m_tree; }
    [[nodiscard]] CommandToolbar& toolbar() { return *m_toolbar; }
    [[nodiscard]] QString statusText() const { return m_statusText->text(); }
    // The selected entry's photo or music details; empty (and hidden) without.
    [[nodiscard]] QString detailsText() const { return m_detailsText->text(); }
    [[nodiscard]] QAction* button(const QString& key) const;
    [[nodiscard]] AnimatedIcon& animation() { return *m_animation; }

    // The smallest outer size the resize rule allows, in twips.
    static constexpr int kMinimumWidthTwips = 2500;
    static constexpr int kMinimumHeightTwips = 2000;

Q_SIGNALS:
    // A load begins and ends (on every way out): the main window's panel 2
    // says "Loading..." meanwhile.
    void loadStarted();
    void loadFinished();
    // The window is closing: the volume list shows no volume open any more.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolbar();
    // The tree hidden while it is rebuilt, and shown again with the keyboard
    // it had.
    void hideTree();
    void showTree();
    void sortClick(int mode);
    // LoadContents of the shown volume in the sort mode now in force, with
    // the folders that were read read again and the selection kept.
    void reloadInNewOrder();
    void applyResizeRule();
    void showContentsCaption();
    // A command's failure that no step of it expected: reported, never
    // thrown out of a handler.
    void reportFailure(const QString& what, const std::exception& error);

    Shell& m_shell;
    CommandToolbar* m_toolbar = nullptr;
    ContentsTreeView* m_tree = nullptr;
    QAction* m_openFile = nullptr;
    QAction* m_openFolder = nullptr;
    QAction* m_sortNewest = nullptr;
    QAction* m_sortOldest = nullptr;
    void showSortMode();
    std::function<void(std::int64_t, bool)> m_openOnMedium;
    void openSelected(bool containingFolder);
    QStatusBar* m_status = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_detailsText = nullptr;
    void showSelectedDetails();
    AnimatedIcon* m_animation = nullptr;
    int m_loadedSortMode = -1;
    bool m_resizing = false;
    // A load, delete or export of this window is running: it pumps events,
    // and the window must outlive it.
    bool m_working = false;
    bool m_placed = false;
    bool m_treeHadFocus = false;
};

}  // namespace kadrix
