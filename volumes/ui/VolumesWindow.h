#pragma once

#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/HelpLauncher.h"
#include "store/CatalogStamp.h"
#include "volumes/ui/VolumeTree.h"

#include <QAction>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>

namespace kadrix {

class DriveSystem;
class LinuxDriveSystem;
class MountWatch;
class Shell;
struct ConnectedUpdateSummary;

// The main window fVolumes: the volume list between its toolbar and its status
// bar, the program's start-up and shutdown, and the toolbar's command table.
// The windows it opens on the shell's requests (contents, search) are wired
// in by the program (wireMainWindow), so this window knows none of them.
class VolumesWindow : public QMainWindow {
    Q_OBJECT
public:
    // drives: the drive layer the catalog window lists and measures.
    VolumesWindow(Shell& shell, DriveSystem& drives);
    ~VolumesWindow() override;

    // The start-up sequence: settings, the remembered rectangle (minimised
    // with run style 1), the build values, the database path, the caption,
    // the volume list, StartupDone. A missing catalog database is made from
    // the template; one that cannot be opened is reported and the user may
    // open another or create a new one. False when the user chose neither:
    // the program then ends without showing a broken window.
    [[nodiscard]] bool startUp();

    // A toolbar button's command: nothing at all while BusyFlag is set.
    void buttonClick(const QString& key);
    // Installs the command behind a toolbar key. The windows this one opens
    // (catalog, options, About) are other rooms' windows: the program wires
    // them in through their keys, as it wires the contents and search windows.
    void setCommand(const QString& key, std::function<void()> command);
    // Runs a key's command, busy or not.
    void runCommand(const QString& key);

    // The catalog, options and About windows, through their keys.
    void showCatalogWindow();
    void showOptionsWindow();
    void showAboutWindow();

    // The commands on the selected volume: "delete" asks, then removes its
    // catalogue; "rename" asks for the new name. Each says what failed and
    // never leaves BusyFlag set.
    void deleteVolumeClick();
    void renameVolumeClick();
    // "open": another catalog database; a file that is no catalog is refused
    // and the previous one stays. "new": a copy of the template, asking
    // before an existing file is replaced.
    void openDatabaseClick();
    void newDatabaseClick();
    // "help": the help viewer on the help file, not waited for.
    void helpClick();
    // "update": every connected catalogued volume catalogued again, with its
    // descriptions, one after another; then a summary of what became of each.
    void updateConnectedClick();
    // Marks the volumes whose media are mounted now; run at start-up, after
    // each reload and shortly after the mount table changes.
    void refreshConnected();
    // What the last update did (for its callers and tests); null before one.
    [[nodiscard]] const ConnectedUpdateSummary* lastUpdate() const { return m_lastUpdate.get(); }
    // How long a change of the mount table settles before the marks are
    // redrawn: mounting comes in bursts.
    static constexpr int kMountSettleMs = 250;
    // Tests stand in their own starter of the help viewer.
    void setProgramStarter(ProgramStarter& starter) { m_starter = &starter; }

    [[nodiscard]] VolumeTree& volumeTree() { return *m_tree; }
    [[nodiscard]] QToolBar& toolbar() { return *m_toolbar; }
    [[nodiscard]] QStatusBar& statusBarControl() { return *m_status; }
    [[nodiscard]] QLabel& panel(int n) { return n == 1 ? *m_panel1 : *m_panel2; }
    [[nodiscard]] QAction* button(const QString& key) const;
    // A key's entry in the menu bar, shown while a command is installed for
    // it; null for a key the menu bar does not name.
    [[nodiscard]] QAction* menuEntry(const QString& key) const;
    // "Update Connected Volumes": Ctrl+U, the menu bar and the volume list's
    // context menu.
    [[nodiscard]] QAction& updateAction() const { return *m_updateAction; }
    // The line above an empty volume list, and the label that shows it.
    [[nodiscard]] QString emptyListHint() const;
    [[nodiscard]] QLabel& emptyHintLabel() { return *m_emptyHint; }
    [[nodiscard]] AnimatedIcon& animation() { return *m_animation; }
    [[nodiscard]] DriveSystem& drives() const { return m_drives; }
    // How long a change of the catalog file by another program settles
    // before the list is reloaded.
    static constexpr int kCatalogSettleMs = 300;

    // The smallest outer size the resize rule allows, in twips.
    static constexpr int kMinimumWidthTwips = 2650;
    static constexpr int kMinimumHeightTwips = 1500;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildToolbar();
    void buildMenuBar();
    // Hides the menus whose entries are all hidden.
    void showMenus();
    void showEmptyHint();
    void applyResizeRule();
    [[nodiscard]] bool openCatalog();
    [[nodiscard]] bool createFromTemplate(const QString& path);
    void installCommands();
    // The catalog file is watched, so changes by another program (kadrix-cli)
    // show without a restart; what this program itself wrote, and its own
    // reads, are not taken for such a change.
    void watchCatalog();
    void catalogFileChanged();

    Shell& m_shell;
    DriveSystem& m_drives;
    QToolBar* m_toolbar = nullptr;
    QStatusBar* m_status = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    VolumeTree* m_tree = nullptr;
    AnimatedIcon* m_animation = nullptr;
    SystemProgramStarter m_systemStarter;
    ProgramStarter* m_starter = &m_systemStarter;
    QFileSystemWatcher m_watcher;
    QTimer m_catalogSettle;
    CatalogStamp m_catalogSeen;
    std::map<QString, std::function<void()>> m_commands;
    // The system's mounts, for the connected marks and the update.
    std::unique_ptr<LinuxDriveSystem> m_media;
    std::unique_ptr<MountWatch> m_mountWatch;
    QTimer m_mountSettle;
    QAction* m_updateAction = nullptr;
    std::map<QString, QAction*> m_menuEntries;
    QLabel* m_emptyHint = nullptr;
    std::unique_ptr<ConnectedUpdateSummary> m_lastUpdate;
    bool m_resizing = false;
};

}  // namespace kadrix
