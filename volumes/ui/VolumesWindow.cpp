#include "volumes/ui/VolumesWindow.h"

#include "catalog/CatalogCommand.h"
#include "catalog/ConnectedUpdate.h"
#include "catalog/ConnectedVolumes.h"
#include "catalog/DriveSystem.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/VolumeRemoval.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/StartupSettings.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "shell/ui/CommandToolbar.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"
#include "store/Version.h"
#include "volumes/VolumeCommands.h"
#include "volumes/VolumeList.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kadrix {

namespace {

const QString kDatabaseFilter = QStringLiteral("Kadrix Database files (*.mdb)");
const QString kDatabaseSuffix = QStringLiteral("mdb");

struct ButtonDesign {
    const char* key;  // nullptr: a separator
    const char* toolTip;
};

// The toolbar from left to right; each button's picture has its key. Its
// keyboard shortcuts are the menu bar's (kMenuEntries).
constexpr ButtonDesign kButtons[] = {
    {"catalog", "Catalog Disk"},
    {"open", "Open a new database"},
    {"new", "Create a new database of volumes"},
    {nullptr, nullptr},
    {"delete", "Delete a volume from this database"},
    {"rename", "Rename a volume"},
    {nullptr, nullptr},
    {"help", "Help"},
    {"about", "About Kadrix Pro"},
    {"options", "Options"},
    {nullptr, nullptr},
    {"search", "Search files/folders ALL volumes"},
};

enum class Menu { File, Volume, Tools, Help };
constexpr const char* kMenuTitles[] = {"&File", "&Volume", "&Tools", "&Help"};

struct MenuEntry {
    const char* key;  // nullptr: a separator
    Menu menu;
    const char* text;
    QKeyCombination shortcut = Qt::Key_unknown;
};

// The menu bar: every command of the window by its key, with the key desktop
// users expect. An entry shows only while a command is installed for its key
// (setCommand), so a command that a program does not wire in is not offered;
// a menu with no entry shown is hidden with them.
constexpr MenuEntry kMenuEntries[] = {
    {"catalog", Menu::File, "&Catalog Disk...", Qt::CTRL | Qt::Key_K},
    {"open", Menu::File, "&Open Database...", Qt::CTRL | Qt::Key_O},
    {"new", Menu::File, "&New Database...", Qt::CTRL | Qt::Key_N},
    {nullptr, Menu::File, nullptr},
    {"exit", Menu::File, "E&xit", Qt::CTRL | Qt::Key_Q},
    {"rename", Menu::Volume, "&Rename...", Qt::Key_F2},
    {"delete", Menu::Volume, "&Delete", Qt::Key_Delete},
    {nullptr, Menu::Volume, nullptr},
    {"verify", Menu::Volume, "&Verify Volume...", Qt::CTRL | Qt::Key_I},
    {"history", Menu::Volume, "Verification &History...", Qt::CTRL | Qt::Key_H},
    {nullptr, Menu::Volume, nullptr},
    {"update", Menu::Volume, "&Update Connected Volumes", Qt::CTRL | Qt::Key_U},
    {"search", Menu::Tools, "&Search...", Qt::CTRL | Qt::Key_F},
    {"duplicates", Menu::Tools, "&Duplicates...", Qt::CTRL | Qt::Key_D},
    {"changes", Menu::Tools, "&What Changed...", Qt::CTRL | Qt::Key_G},
    {"atrisk", Menu::Tools, "At &Risk...", Qt::CTRL | Qt::Key_R},
    {nullptr, Menu::Tools, nullptr},
    {"options", Menu::Tools, "&Options...", Qt::CTRL | Qt::Key_Comma},
    {"help", Menu::Help, "&Help", Qt::Key_F1},
    {"about", Menu::Help, "&About Kadrix Pro", Qt::CTRL | Qt::Key_F1},
};

// The toolbar's pictures: small enough that all nine buttons fit the
// window's default width.
constexpr int kToolbarPicture = 16;

// Says what stands in the way of using a file as the catalog: not a catalog
// database, or one whose volume list cannot be read. Empty when it serves.
// "<file>: <reason>", the file named once: store failures name it already.
QString aboutFile(const QString& path, const QString& reason) {
    const QString shown = QDir::toNativeSeparators(path);
    return reason.contains(path) || reason.contains(shown)
               ? reason
               : QStringLiteral("%1: %2").arg(shown, reason);
}

QString unusableCatalog(const QString& path, bool autoCap) {
    if (const DatabaseFileResult check = checkCatalogDatabase(path); !check)
        return check.error;
    try {
        // Only looked at: a file the user merely tried stays as it was.
        Database db = Database::openForReading(path);
        (void)readVolumeIndex(db, autoCap);
    } catch (const DbError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return plainMessage(error);
    }
    return {};
}

}  // namespace

VolumesWindow::VolumesWindow(Shell& shell, DriveSystem& drives)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      m_shell(shell),
      m_drives(drives) {
    setObjectName(QStringLiteral("fVolumes"));
    shell.windows().fVolumes = this;
    const double dpi = logicalDpi(this);

    buildToolbar();
    buildMenuBar();

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("cStatus"));
    m_status->setAccessibleName(QStringLiteral("Status"));
    m_panel1 = new QLabel(m_status);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setAlignment(Qt::AlignCenter);
    m_panel1->setMinimumWidth(twipsToPixels(1764, dpi));
    m_panel1->setFrameShape(QFrame::StyledPanel);
    m_panel1->setFrameShadow(QFrame::Sunken);
    m_panel2 = new QLabel(m_status);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    m_panel2->setFrameShape(QFrame::StyledPanel);
    m_panel2->setFrameShadow(QFrame::Sunken);
    m_status->addWidget(m_panel1, 0);
    m_status->addWidget(m_panel2, 1);
    setStatusBar(m_status);

    // The tree fills the space between toolbar and status bar, 25 twips in.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    const int margin = twipsToPixels(25, dpi);
    layout->setContentsMargins(margin, margin, margin, margin);
    // What a first start shows above the empty list: how to fill it.
    m_emptyHint = new QLabel(central);
    m_emptyHint->setObjectName(QStringLiteral("EmptyHint"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setContentsMargins(margin, margin, margin, margin);
    m_emptyHint->setVisible(false);
    m_tree = new VolumeTree(shell, *m_panel1, *m_panel2, central);
    m_tree->setAccessibleName(QStringLiteral("Volumes"));
    layout->addWidget(m_emptyHint);
    layout->addWidget(m_tree);
    setCentralWidget(central);
    connect(m_tree, &VolumeTree::reloaded, this, &VolumesWindow::showEmptyHint);
    // The list has the keyboard first; Tab goes on to the toolbar's buttons.
    m_tree->setFocus(Qt::OtherFocusReason);

    m_animation = new AnimatedIcon(*this, shell, 40, AnimatedIcon::Role::Advances);

    // The default rectangle, until the remembered one is restored.
    setOuterRect(*this, QRect(twipsToPixels(1380, dpi), twipsToPixels(1800, dpi),
                              twipsToPixels(4620, dpi), twipsToPixels(4815, dpi)));
    setMinimumSize(twipsToPixels(kMinimumWidthTwips, dpi), twipsToPixels(kMinimumHeightTwips, dpi));

    installCommands();

    // "Update Connected Volumes" is also in the volume list's context menu.
    m_updateAction = menuEntry(QStringLiteral("update"));
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_tree->addAction(m_updateAction);

    // What commands report, the list shows; what the list asks for, others do.
    connect(&shell, &Shell::volumeListChanged, m_tree, &VolumeTree::reloadKeepingOpenNode);
    connect(&shell, &Shell::databaseChanged, m_tree, &VolumeTree::reloadKeepingOpenNode);
    connect(m_tree, &VolumeTree::openVolumeRequested, &shell, &Shell::openVolumeRequested);
}

VolumesWindow::~VolumesWindow() = default;

namespace {

// The update's one progress: the panels say which volume of how many and
// what its walk has found; each run's own captions are not shown.
class UpdateProgress : public WindowProgress {
public:
    UpdateProgress(AppState& state, QLabel& panel2)
        : WindowProgress(state, nullptr, nullptr), m_panel2(panel2) {}
    void setCaption(const QString&) override {}
    void found(std::int64_t folders, std::int64_t files, const QString&) override {
        m_panel2.setText(
            QStringLiteral("%1: %2 folders, %3 files")
                .arg(name, QLocale().toString(qint64(folders)), QLocale().toString(qint64(files))));
    }
    QString name;

private:
    QLabel& m_panel2;
};

}  // namespace

void VolumesWindow::refreshConnected() {
    if (!m_media)
        return;
    std::map<QString, QString> byTable;
    try {
        Database db = Database::openForReading(m_shell.state().DatabasePath);
        for (const auto& [table, volume] : ConnectedVolumes::find(db, *m_media))
            byTable.emplace(table, volume.mountPoint);
    } catch (const std::exception&) {
        // An unreadable catalog shows no volume as connected; its list says why.
    }
    m_tree->setConnected(std::move(byTable));
}

void VolumesWindow::updateConnectedClick() {
    if (!m_media)
        return;
    AppState& state = m_shell.state();
    UpdateProgress progress(state, *m_panel2);
    ConnectedUpdateRequest request;
    request.databasePath = state.DatabasePath;
    request.dataFolder = state.dataFolder;
    request.settingsPath = settingsPathOf(state);
    request.cancel = &state.AbortFlag;
    request.starting = [this, &progress](int index, int count, const QString& name) {
        progress.name = name;
        m_panel1->setText(QStringLiteral("Updating %1 of %2").arg(index + 1).arg(count));
        m_panel2->setText(name);
        progress.pumpEvents(1);
    };
    BusyScope busy(m_shell);
    ConnectedUpdateSummary summary =
        ConnectedUpdate::run(request, *m_media, m_shell.prompter(), progress);
    busy.end();
    m_panel1->clear();
    m_panel2->clear();
    state.AbortFlag = false;
    if (!summary.opened) {
        m_shell.prompter().message(
            QStringLiteral("Cannot update the connected volumes: %1").arg(summary.error));
        return;
    }
    if (summary.count(VolumeUpdate::End::Updated) > 0)
        Q_EMIT m_shell.volumeListChanged();
    QStringList lines{connectedUpdateText(summary) + QLatin1Char('.')};
    for (const VolumeUpdate& v : summary.volumes) {
        if (v.end == VolumeUpdate::End::Claimed && v.conflict) {
            lines << QStringLiteral(
                         "%1 carries the marker of \"%2\" but does not look like it; "
                         "it was not catalogued (use Catalog Disk to decide).")
                         .arg(v.mountPoint, v.conflict->storedName);
        } else if (v.end == VolumeUpdate::End::Failed) {
            lines << QStringLiteral("\"%1\" failed: %2").arg(v.name, v.message);
        }
    }
    if (summary.aborted)
        lines << kAbortedMessage;
    m_lastUpdate = std::make_unique<ConnectedUpdateSummary>(std::move(summary));
    m_shell.prompter().message(lines.join(QLatin1Char('\n')));
}

void VolumesWindow::buildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("cToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(kToolbarPicture, kToolbarPicture));
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setAccessibleName(QStringLiteral("Commands"));
    CommandToolbar::nameOverflowButton(*m_toolbar);
    // Tight, so that all nine buttons fit the smallest width the resize
    // rule allows: the style's padding and separators would push the last
    // ones behind the toolbar's overflow.
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    m_toolbar->layout()->setSpacing(0);
    // A button is its picture in a one-pixel frame that shows on hover and
    // on keyboard focus.
    m_toolbar->setStyleSheet(QStringLiteral(
        "QToolBar { padding: 0px; spacing: 0px; }"
        "QToolBar::separator { width: 3px; }"
        "QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 0px; }"
        "QToolButton:hover { border-color: palette(mid); background: palette(button); }"
        "QToolButton:pressed { background: palette(midlight); }"
        "QToolButton:focus { border-color: palette(highlight); }"));
    for (const ButtonDesign& design : kButtons) {
        if (design.key == nullptr) {
            m_toolbar->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(design.key);
        QAction* action = m_toolbar->addAction(m_shell.artwork().toolbarPicture(key),
                                               QString::fromLatin1(design.toolTip));
        action->setObjectName(key);
        action->setData(key);
        action->setToolTip(QString::fromLatin1(design.toolTip));
        connect(action, &QAction::triggered, this, [this, key] { buttonClick(key); });
        // Tab reaches the buttons; Qt's toolbar makes them mouse-only.
        if (QWidget* button = m_toolbar->widgetForAction(action)) {
            button->setFocusPolicy(Qt::TabFocus);
            button->setFixedWidth(kToolbarPicture + 2);
        }
    }
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

void VolumesWindow::buildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("cMenu"));
    bar->setAccessibleName(QStringLiteral("Menu"));
    // Its four menus fit the smallest width the resize rule allows, with
    // none behind the menu bar's overflow.
    bar->setStyleSheet(
        QStringLiteral("QMenuBar::item { padding: 3px 3px; background: transparent; }"
                       "QMenuBar::item:selected { background: palette(highlight); color: "
                       "palette(highlighted-text); }"));
    std::vector<QMenu*> menus;
    for (const char* title : kMenuTitles) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(title));
        menu->setSeparatorsCollapsible(true);
        menus.push_back(menu);
    }
    for (const MenuEntry& entry : kMenuEntries) {
        QMenu* menu = menus[std::size_t(entry.menu)];
        if (entry.key == nullptr) {
            menu->addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(entry.key);
        QAction* action =
            menu->addAction(m_shell.artwork().toolbarPicture(key), QString::fromLatin1(entry.text));
        action->setData(key);
        action->setShortcut(QKeySequence(entry.shortcut));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, [this, key] { buttonClick(key); });
        m_menuEntries[key] = action;
    }
    showMenus();
    // The menu bar's own button for menus that do not fit, named for screen
    // readers as the toolbar's is.
    for (QToolButton* more : bar->findChildren<QToolButton*>(
             QStringLiteral("qt_menubar_ext_button"), Qt::FindDirectChildrenOnly))
        more->setAccessibleName(QStringLiteral("More menus"));
}

void VolumesWindow::showMenus() {
    for (QAction* title : menuBar()->actions()) {
        const QMenu* menu = title->menu();
        if (menu == nullptr)
            continue;
        const QList<QAction*> entries = menu->actions();
        title->setVisible(std::any_of(entries.begin(), entries.end(), [](const QAction* a) {
            return !a->isSeparator() && a->isVisible();
        }));
    }
}

QAction* VolumesWindow::menuEntry(const QString& key) const {
    const auto it = m_menuEntries.find(key);
    return it == m_menuEntries.end() ? nullptr : it->second;
}

QString VolumesWindow::emptyListHint() const {
    const QAction* catalog = menuEntry(QStringLiteral("catalog"));
    const QString command = QStringLiteral("Catalog Disk");
    const QString shortcut = catalog->shortcut().toString(QKeySequence::NativeText);
    return QStringLiteral("No volumes yet: choose %1 (%2) to catalogue a first medium.")
        .arg(command, shortcut);
}

void VolumesWindow::showEmptyHint() {
    // The root node alone: the catalog holds no volume.
    const bool empty = m_tree->nodeCount() <= 1;
    if (empty)
        m_emptyHint->setText(emptyListHint());
    m_emptyHint->setVisible(empty);
}

QAction* VolumesWindow::button(const QString& key) const {
    for (QAction* action : m_toolbar->actions()) {
        if (action->data().toString() == key)
            return action;
    }
    return nullptr;
}

void VolumesWindow::setCommand(const QString& key, std::function<void()> command) {
    const bool installed = bool(command);
    m_commands[key] = std::move(command);
    if (QAction* entry = menuEntry(key)) {
        entry->setVisible(installed);
        showMenus();
    }
}

void VolumesWindow::buttonClick(const QString& key) {
    // One test for every button: a long operation is running.
    if (m_shell.state().BusyFlag)
        return;
    const auto it = m_commands.find(key);
    if (it != m_commands.end() && it->second)
        it->second();
}

void VolumesWindow::runCommand(const QString& key) {
    const auto it = m_commands.find(key);
    if (it != m_commands.end() && it->second)
        it->second();
}

void VolumesWindow::showCatalogWindow() {
    runCommand(QStringLiteral("catalog"));
}

void VolumesWindow::showOptionsWindow() {
    runCommand(QStringLiteral("options"));
}

void VolumesWindow::showAboutWindow() {
    runCommand(QStringLiteral("about"));
}

bool VolumesWindow::startUp() {
    AppState& state = m_shell.state();
    const QSizeF screen = screenSizeTwips();
    loadStartupState(state, screen.width(), screen.height());
    // A settings file that cannot be read (a FIFO, a device, too large) is
    // left alone and the defaults serve; the user is told why.
    if (const QString problem = IniFile(settingsPathOf(state)).readProblem(); !problem.isEmpty())
        m_shell.prompter().message(problem + QStringLiteral("; the settings' defaults are used."));
    RestoreWindow(m_shell, WindowId::Main);
    state.BuildText = kBuildText;
    setWindowTitle(QStringLiteral("Kadrix Pro ") + state.BuildText);
    if (!openCatalog())
        return false;
    watchCatalog();
    // The media at hand, marked now and whenever something is mounted or unmounted.
    m_media = std::make_unique<LinuxDriveSystem>(settingsPathOf(state));
    m_mountSettle.setSingleShot(true);
    m_mountSettle.setInterval(kMountSettleMs);
    connect(&m_mountSettle, &QTimer::timeout, this, &VolumesWindow::refreshConnected);
    m_mountWatch = std::make_unique<MountWatch>([this] { m_mountSettle.start(); },
                                                m_media->sources().mountInfo);
    connect(m_tree, &VolumeTree::reloaded, this, &VolumesWindow::refreshConnected);
    refreshConnected();
    state.StartupDone = true;
    return true;
}

bool VolumesWindow::createFromTemplate(const QString& path) {
    WindowProgress progress(m_shell.state(), nullptr, nullptr);
    BusyScope busy(m_shell);
    const NewDatabaseRequest request{templatePathOf(m_shell.state()), path, ExistingFile::Replace};
    const NewDatabaseResult result = createDatabase(request, progress);
    busy.end();
    if (!result)
        m_shell.prompter().message(result.error);
    return bool(result);
}

bool VolumesWindow::openCatalog() {
    AppState& state = m_shell.state();
    Prompter& prompter = m_shell.prompter();
    // The first start: the catalog is made from the template, unasked (its
    // data folder with it).
    if (!QFileInfo::exists(state.DatabasePath)) {
        WindowProgress progress(state, nullptr, nullptr);
        BusyScope busy(m_shell);
        const DatabaseFileResult made = createDatabaseOnFirstUse(state, progress);
        busy.end();
        if (!made)
            prompter.message(made.error);
    }
    for (;;) {
        QString reason;
        if (const DatabaseFileResult check = checkCatalogDatabase(state.DatabasePath); !check) {
            reason = check.error;
        } else {
            try {
                m_tree->reload();
                return true;
            } catch (const DbError& error) {
                reason = error.message();
            }
        }
        const QString question = QStringLiteral(
                                     "The catalog database cannot be opened: %1\n\n"
                                     "Open another catalog database?")
                                     .arg(aboutFile(state.DatabasePath, reason));
        if (prompter.yesNo(question)) {
            const QString file =
                prompter.openFile(QStringLiteral("Choose a database to open..."),
                                  state.programFolder, kDatabaseFilter, kDatabaseSuffix);
            if (!file.isEmpty())
                state.DatabasePath = file;
            continue;
        }
        if (!prompter.yesNo(QStringLiteral("Create a new catalog database instead?")))
            return false;
        const QString file = prompter.saveFile(QStringLiteral("Name your new database file..."),
                                               state.dataFolder, kDatabaseFilter, kDatabaseSuffix);
        if (!file.isEmpty() && createFromTemplate(file))
            state.DatabasePath = file;
    }
}

void VolumesWindow::closeEvent(QCloseEvent* event) {
    // Closing the program during a run stops it (its statement included);
    // the program ends once the run has rolled back.
    if (m_shell.state().BusyFlag)
        m_shell.state().AbortFlag = true;
    CaptureWindow(m_shell, WindowId::Main);
    if (m_shell.state().settings.Startup == 2)
        (void)SaveWindowPositions(m_shell.settingsPath(), m_shell.state().settings);
    event->accept();
}

void VolumesWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applyResizeRule();
}

void VolumesWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        applyResizeRule();
}

void VolumesWindow::applyResizeRule() {
    if (m_resizing)
        return;
    QWidget* contents = m_shell.windows().fContents;
    if (isMinimized()) {
        if (contents != nullptr)
            contents->hide();
        return;
    }
    if (m_shell.state().ContentsWindowOpen && contents != nullptr)
        contents->show();
    // The outer size never goes below the minimum; the layout places the tree.
    const double dpi = logicalDpi(this);
    const QRect outer = outerNormalRect(*this);
    const int minWidth = twipsToPixels(kMinimumWidthTwips, dpi);
    const int minHeight = twipsToPixels(kMinimumHeightTwips, dpi);
    m_resizing = true;
    // The window system keeps the inner size; the frame is what it adds.
    const QSize frame = outer.size() - size();
    setMinimumSize(std::max(1, minWidth - std::max(0, frame.width())),
                   std::max(1, minHeight - std::max(0, frame.height())));
    m_resizing = false;
    if (outer.width() < minWidth || outer.height() < minHeight) {
        m_resizing = true;
        setOuterRect(*this, QRect(outer.topLeft(), QSize(std::max(outer.width(), minWidth),
                                                         std::max(outer.height(), minHeight))));
        m_resizing = false;
    }
}

}  // namespace kadrix

namespace kadrix {

void VolumesWindow::installCommands() {
    setCommand(QStringLiteral("delete"), [this] { deleteVolumeClick(); });
    setCommand(QStringLiteral("rename"), [this] { renameVolumeClick(); });
    setCommand(QStringLiteral("open"), [this] { openDatabaseClick(); });
    setCommand(QStringLiteral("new"), [this] { newDatabaseClick(); });
    setCommand(QStringLiteral("help"), [this] { helpClick(); });
    setCommand(QStringLiteral("update"), [this] { updateConnectedClick(); });
    // Closing asks a running command to stop, as the window's close box does.
    setCommand(QStringLiteral("exit"), [this] { close(); });

    m_catalogSettle.setSingleShot(true);
    m_catalogSettle.setInterval(kCatalogSettleMs);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
            [this] { m_catalogSettle.start(); });
    connect(&m_catalogSettle, &QTimer::timeout, this, &VolumesWindow::catalogFileChanged);
    // What this program changed it has shown already.
    connect(&m_shell, &Shell::volumeListChanged, this, &VolumesWindow::watchCatalog);
    connect(&m_shell, &Shell::databaseChanged, this, &VolumesWindow::watchCatalog);
    connect(&m_shell, &Shell::catalogWritten, this, &VolumesWindow::watchCatalog);
}

void VolumesWindow::helpClick() {
    (void)startHelp(inFolder(m_shell.state().programFolder, kHelpFile), *m_starter,
                    m_shell.prompter());
}

void VolumesWindow::deleteVolumeClick() {
    AppState& state = m_shell.state();
    if (state.BusyFlag)
        return;
    const int index = m_tree->nodeIndex(m_tree->selectedNode());
    if (index < 2 || index - 2 >= int(state.VolumeTables.size()))
        return;
    const QString t = state.VolumeTables[std::size_t(index - 2)];
    if (!m_shell.prompter().yesNo(QStringLiteral("Delete this Volume Catalog?"),
                                  QStringLiteral("Delete volume")))
        return;
    QString remembered = m_panel2->text();
    m_panel2->setText(QStringLiteral("Deleting volume..."));
    BusyScope busy(m_shell);
    const bool shown =
        state.ContentsLoaded && state.ShownVolume >= 0 &&
        state.ShownVolume < int(state.VolumeTables.size()) &&
        state.VolumeTables[std::size_t(state.ShownVolume)].compare(t, Qt::CaseInsensitive) == 0;
    // The letter the volume was catalogued under is given up with its last
    // volume. A volume gone meanwhile leaves the file as it was.
    const VolumeChange change =
        deleteVolumeFreeingLetter(state.DatabasePath, settingsPathOf(state), t).change;
    if (!change.ok) {
        // The change runs in one transaction: nothing of it was done.
        m_panel2->setText(remembered);
        busy.end();
        m_shell.prompter().message(
            QStringLiteral("The volume could not be deleted: %1").arg(change.error));
        return;
    }
    if (shown) {
        // The contents window closes itself on the signal; its volume's
        // texts leave the status bar with it.
        remembered.clear();
        m_panel1->clear();
    }
    Q_EMIT m_shell.volumeDeleted(t);
    Q_EMIT m_shell.volumeListChanged();
    m_panel2->setText(remembered);
}

void VolumesWindow::renameVolumeClick() {
    AppState& state = m_shell.state();
    if (state.BusyFlag)
        return;
    QTreeWidgetItem* node = m_tree->selectedNode();
    const int index = m_tree->nodeIndex(node);
    if (index < 2 || index - 2 >= int(state.VolumeTables.size()))
        return;
    const QString t = state.VolumeTables[std::size_t(index - 2)];
    const QString shownName = node->text(0);
    const QString answer =
        m_shell.prompter().input(QStringLiteral("Enter new name for this Volume"),
                                 QStringLiteral("Rename volume"), shownName);
    if (answer.isEmpty() || answer == shownName)
        return;
    // A name another volume has would no longer name one volume: the user
    // decides. Looked at read-only, so a No leaves the file as it was.
    RenameRequest request{t, answer};
    std::vector<VolumeNamesake> namesakes;
    try {
        Database look = Database::openForReading(state.DatabasePath);
        namesakes = findNamesakes(look, t, answer);
    } catch (const std::exception&) {
        // The rename itself says what is wrong with the catalog.
    }
    if (!namesakes.empty()) {
        QStringList names;
        for (const VolumeNamesake& other : namesakes)
            names << QStringLiteral("\"%1\"").arg(other.name);
        const QString who = names.size() == 1
                                ? QStringLiteral("The volume %1 has").arg(names.front())
                                : QStringLiteral("The volumes %1 have").arg(names.join(", "));
        if (!m_shell.prompter().yesNo(
                QStringLiteral("%1 this name already.  Name this volume \"%2\" all the same?")
                    .arg(who, answer),
                QStringLiteral("Rename volume")))
            return;
        request.shareName = true;
    }
    // The list may have been reloaded while the question was open.
    node = m_tree->node(index);
    if (index - 2 >= int(state.VolumeTables.size()) ||
        state.VolumeTables[std::size_t(index - 2)] != t)
        node = nullptr;
    VolumeChange change;
    {
        // BusyFlag alone: no hourglass, no events pumped.
        state.BusyFlag = true;
        const QString remembered = m_panel2->text();
        m_panel2->setText(QStringLiteral("Renaming volume..."));
        if (node != nullptr)
            node->setText(0, answer);
        // Opened for writing only when the rename changes something.
        change = renameVolumeInCatalog(state.DatabasePath, request);
        m_panel2->setText(remembered);
        state.BusyFlag = false;
    }
    if (!change.ok) {
        m_shell.prompter().message(
            QStringLiteral("The volume could not be renamed: %1").arg(change.error));
    }
    // Either way the list shows the names as stored.
    Q_EMIT m_shell.volumeListChanged();
}

void VolumesWindow::openDatabaseClick() {
    AppState& state = m_shell.state();
    const QString file =
        m_shell.prompter().openFile(QStringLiteral("Choose a database to open..."),
                                    state.programFolder, kDatabaseFilter, kDatabaseSuffix);
    if (file.isEmpty())
        return;
    // A file that is no catalog is refused before anything changes, so the
    // list and the path keep agreeing.
    if (const QString reason = unusableCatalog(file, state.settings.AutoCap); !reason.isEmpty()) {
        m_shell.prompter().message(
            QStringLiteral("The file cannot be opened as a catalog database: %1\n\n"
                           "The catalog database %2 stays open.")
                .arg(aboutFile(file, reason), QDir::toNativeSeparators(state.DatabasePath)));
        return;
    }
    state.DatabasePath = file;
    Q_EMIT m_shell.databaseChanged();
}

void VolumesWindow::newDatabaseClick() {
    AppState& state = m_shell.state();
    Prompter& prompter = m_shell.prompter();
    const QString aborted = QStringLiteral("Aborted by user!");
    const QString file = prompter.saveFile(QStringLiteral("Name your new database file..."),
                                           state.dataFolder, kDatabaseFilter, kDatabaseSuffix);
    if (file.isEmpty()) {
        prompter.message(aborted);
        return;
    }
    if (databaseFileExists(file) &&
        !prompter.yesNo(QStringLiteral("%1 already exists.  Replace it with a new, empty "
                                       "catalog database?")
                            .arg(QDir::toNativeSeparators(file)),
                        QStringLiteral("Create a new database"))) {
        prompter.message(aborted);
        return;
    }
    // A failed copy says why and keeps the catalog in use.
    if (!createFromTemplate(file))
        return;
    state.DatabasePath = file;
    Q_EMIT m_shell.databaseChanged();
}

void VolumesWindow::watchCatalog() {
    const QString path = m_shell.state().DatabasePath;
    const QStringList watched = m_watcher.files();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_watcher.addPath(path);
    m_catalogSeen = readCatalogStamp(path);
}

void VolumesWindow::catalogFileChanged() {
    // Not while a command runs or asks something: it reloads when it is done.
    if (m_shell.state().BusyFlag || QApplication::activeModalWidget() != nullptr) {
        m_catalogSettle.start();
        return;
    }
    const CatalogStamp now = readCatalogStamp(m_shell.state().DatabasePath);
    const bool changed = !(now == m_catalogSeen);
    // A file replaced by a rename is a new file to watch.
    watchCatalog();
    // Another program changed the Index table: every window that shows it follows.
    if (changed)
        Q_EMIT m_shell.volumeListChanged();
}

}  // namespace kadrix
