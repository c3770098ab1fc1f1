#pragma once

#include "shell/ui/AnimatedIcon.h"
#include "volumes/ui/VolumeTree.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QToolBar>

#include <functional>
#include <map>

namespace kadrix {

class CatalogWindow;
class DriveSystem;
class Shell;

// The main window fVolumes: the volume list between its toolbar and its status
// bar, the program's start-up and shutdown, and the toolbar's command table.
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
    // Installs the command behind a toolbar key (the windows that come later
    // bring theirs); "catalog" is the window's own.
    void setCommand(const QString& key, std::function<void()> command);

    // The catalog window, created when first shown; brought to the front
    // when already open.
    void showCatalogWindow();

    [[nodiscard]] VolumeTree& volumeTree() { return *m_tree; }
    [[nodiscard]] QToolBar& toolbar() { return *m_toolbar; }
    [[nodiscard]] QStatusBar& statusBarControl() { return *m_status; }
    [[nodiscard]] QLabel& panel(int n) { return n == 1 ? *m_panel1 : *m_panel2; }
    [[nodiscard]] QAction* button(const QString& key) const;
    [[nodiscard]] AnimatedIcon& animation() { return *m_animation; }
    [[nodiscard]] CatalogWindow* catalogWindow() const;

    // The smallest outer size the resize rule allows, in twips.
    static constexpr int kMinimumWidthTwips = 2650;
    static constexpr int kMinimumHeightTwips = 1500;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildToolbar();
    void applyResizeRule();
    [[nodiscard]] bool openCatalog();
    [[nodiscard]] bool createFromTemplate(const QString& path);

    Shell& m_shell;
    DriveSystem& m_drives;
    QToolBar* m_toolbar = nullptr;
    QStatusBar* m_status = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    VolumeTree* m_tree = nullptr;
    AnimatedIcon* m_animation = nullptr;
    QPointer<CatalogWindow> m_catalog;
    std::map<QString, std::function<void()>> m_commands;
    bool m_resizing = false;
};

}  // namespace kadrix
