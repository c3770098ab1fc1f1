/*
 * Builds the main window around the volume list and carries the program from start-up to closing.
 * A toolbar click goes by its key to buttonClick, which runs the command that setCommand stored
 * under that key, so other windows can plug in without the toolbar knowing them. The tree reloads
 * on the shell's signals and hands its own open requests back to the shell. startUp has to follow
 * the constructor, because it fills the tree built there. Settings, database path and busy flag
 * live in the shell's shared state.
 */
#include "app/VolumesWindow.h"

#include "app/SearchWiring.h"
#include "catalog/ui/CatalogWindow.h"
#include "settings/SettingsFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace kadrix {

namespace {

const QString kDatabaseFilter = QStringLiteral("Kadrix Database files (*.mdb)");
const QString kDatabaseSuffix = QStringLiteral("mdb");

struct ButtonDesign {
    const char* key;  // nullptr: a separator
    // Serves as the action's text as well, which the icon-only style keeps off the button.
    const char* toolTip;
};

// The toolbar from left to right; each button's picture has its key.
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

}  // namespace

// With CustomizeWindowHint the window gets just the hints listed, so it has no maximise button.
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

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("cStatus"));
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
    // Stretch 0 keeps the first panel near its minimum width; stretch 1 gives the second the rest.
    m_status->addWidget(m_panel1, 0);
    m_status->addWidget(m_panel2, 1);
    setStatusBar(m_status);

    // The tree fills the space between toolbar and status bar, 25 twips in.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    const int margin = twipsToPixels(25, dpi);
    layout->setContentsMargins(margin, margin, margin, margin);
    // The tree takes both panels by reference, so they have to exist by now.
    m_tree = new VolumeTree(shell, *m_panel1, *m_panel2, central);
    layout->addWidget(m_tree);
    setCentralWidget(central);

    m_animation = new AnimatedIcon(*this, shell, 40, AnimatedIcon::Role::Advances);

    // The default rectangle, until the remembered one is restored.
    setOuterRect(*this, QRect(twipsToPixels(1380, dpi), twipsToPixels(1800, dpi),
                              twipsToPixels(4620, dpi), twipsToPixels(4815, dpi)));
    // Provisional: Qt applies this to the inner size, and applyResizeRule lowers it by the frame
    // once that can be measured.
    setMinimumSize(twipsToPixels(kMinimumWidthTwips, dpi), twipsToPixels(kMinimumHeightTwips, dpi));

    setCommand(QStringLiteral("catalog"), [this] { showCatalogWindow(); });

    // What commands report, the list shows; what the list asks for, others do.
    connect(&shell, &Shell::volumeListChanged, m_tree, &VolumeTree::reloadKeepingOpenNode);
    connect(&shell, &Shell::databaseChanged, m_tree, &VolumeTree::reloadKeepingOpenNode);
    connect(m_tree, &VolumeTree::openVolumeRequested, &shell, &Shell::openVolumeRequested);
    // Comes last, so that the window it receives already has its toolbar, tree and command table.
    installSearchWindow(m_shell, *this);
}

VolumesWindow::~VolumesWindow() = default;

void VolumesWindow::buildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("cToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(20, 20));
    // Without this, a right click would bring up QMainWindow's own menu, in which the toolbar can
    // be hidden.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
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
        // The key is captured by value, since the local one is gone when the click comes.
        connect(action, &QAction::triggered, this, [this, key] { buttonClick(key); });
    }
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

QAction* VolumesWindow::button(const QString& key) const {
    for (QAction* action : m_toolbar->actions()) {
        if (action->data().toString() == key)
            return action;
    }
    return nullptr;
}

// A second command for the same key replaces the first; an empty function leaves the button
// without effect.
void VolumesWindow::setCommand(const QString& key, std::function<void()> command) {
    m_commands[key] = std::move(command);
}

void VolumesWindow::buttonClick(const QString& key) {
    // One test for every button: a long operation is running.
    if (m_shell.state().BusyFlag)
        return;
    // Looked up with find, because operator[] would add an empty entry for a key that has no
    // command yet.
    const auto it = m_commands.find(key);
    if (it != m_commands.end() && it->second)
        it->second();
}

CatalogWindow* VolumesWindow::catalogWindow() const {
    return m_catalog.data();
}

// The QPointer turns null if the catalog window is destroyed, and the next call then makes a new
// one.
void VolumesWindow::showCatalogWindow() {
    if (m_catalog == nullptr)
        m_catalog = new CatalogWindow(m_shell, m_drives, this);
    m_catalog->show();
    m_catalog->raise();
    m_catalog->activateWindow();
}

bool VolumesWindow::startUp() {
    AppState& state = m_shell.state();
    const QSizeF screen = screenSizeTwips();
    // This replaces the settings as a whole, so it comes before anything that works from them,
    // such as restoring the window.
    state.settings = LoadSettings(m_shell.settingsPath(), screen.width(), screen.height());
    RestoreWindow(m_shell, WindowId::Main);
    state.BuildText = QStringLiteral("Version 1.01");
    state.VersionNumber = 1.0004;
    state.DatabasePath = inFolder(state.dataFolder, kDatabaseFile);
    setWindowTitle(QStringLiteral("Kadrix Pro ") + state.BuildText);
    // openCatalog reads DatabasePath and may change it, so the default path is set before this
    // call.
    if (!openCatalog())
        return false;
    state.StartupDone = true;
    return true;
}

// Reports a failure itself, so a caller may ignore the result if it checks the file afterwards.
bool VolumesWindow::createFromTemplate(const QString& path) {
    WindowProgress progress(m_shell.state(), nullptr, nullptr);
    BusyScope busy(m_shell);
    const DatabaseFileResult result =
        newDatabase(inFolder(m_shell.state().programFolder, kTemplateFile), path, progress);
    // Ended by hand before the message, so that the user does not answer it while the program
    // still counts as busy.
    busy.end();
    if (!result)
        m_shell.prompter().message(result.error);
    return bool(result);
}

// Loops until a database loads or the user declines both offers. A newly chosen or created file
// gets no shortcut: it passes the same check and reload on the next round.
bool VolumesWindow::openCatalog() {
    AppState& state = m_shell.state();
    Prompter& prompter = m_shell.prompter();
    // The first start: the catalog is made from the template, unasked.
    if (!QFileInfo::exists(state.DatabasePath))
        (void)createFromTemplate(state.DatabasePath);
    for (;;) {
        QString reason;
        // The file check comes first and gives a reason without an exception; a database that
        // passes it can still fail in reload, and that DbError ends in the same question.
        if (const DatabaseFileResult check = checkCatalogDatabase(state.DatabasePath); !check) {
            reason = check.error;
        } else {
            try {
                m_tree->reload();
                return true;
            } catch (const DbError& error) {
                reason = QString::fromUtf8(error.what());
            }
        }
        const QString question = QStringLiteral(
                                     "The catalog database %1 cannot be opened: %2\n\n"
                                     "Open another catalog database?")
                                     .arg(QDir::toNativeSeparators(state.DatabasePath), reason);
        if (prompter.yesNo(question)) {
            const QString file =
                prompter.openFile(QStringLiteral("Choose a database to open..."),
                                  state.programFolder, kDatabaseFilter, kDatabaseSuffix);
            if (!file.isEmpty())
                state.DatabasePath = file;
            // After a cancelled file dialog the path is unchanged, so the same database is tried
            // again and the question returns.
            continue;
        }
        if (!prompter.yesNo(QStringLiteral("Create a new catalog database instead?")))
            return false;
        const QString file = prompter.saveFile(QStringLiteral("Name your new database file..."),
                                               state.dataFolder, kDatabaseFilter, kDatabaseSuffix);
        // The path moves only once the new file has been made; after a cancel or a failed copy the
        // old one is tried again.
        if (!file.isEmpty() && createFromTemplate(file))
            state.DatabasePath = file;
    }
}

// The position is captured at every close but written to the settings file only when Startup is 2.
// A failed write is ignored, so it cannot keep the window open.
void VolumesWindow::closeEvent(QCloseEvent* event) {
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
    // Minimising and restoring need not change the size, so resizeEvent alone could miss them.
    if (event->type() == QEvent::WindowStateChange)
        applyResizeRule();
}

// Ties the contents window to this one's minimised state and holds the outer size at the minimum.
// The size calls below can cause another resizeEvent, which leads back here; m_resizing stops that
// recursion.
void VolumesWindow::applyResizeRule() {
    if (m_resizing)
        return;
    QWidget* contents = m_shell.windows().fContents;
    // Returns before any measuring, as a minimised window has no useful size to correct.
    if (isMinimized()) {
        if (contents != nullptr)
            contents->hide();
        return;
    }
    // Only a contents window that counts as open comes back; one the user had closed stays hidden.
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
    // Qt's minimum excludes the frame, so the frame is taken off. At 96 dpi 1500 twips are 100
    // pixels; with 30 pixels of frame height the inner minimum is 70. A negative difference counts
    // as no frame, and the result is at least 1.
    setMinimumSize(std::max(1, minWidth - std::max(0, frame.width())),
                   std::max(1, minHeight - std::max(0, frame.height())));
    m_resizing = false;
    // Only the side that is too small grows and the top left corner stays: with a minimum height
    // of 100, an outer size of 300 by 80 becomes 300 by 100.
    if (outer.width() < minWidth || outer.height() < minHeight) {
        m_resizing = true;
        setOuterRect(*this, QRect(outer.topLeft(), QSize(std::max(outer.width(), minWidth),
                                                         std::max(outer.height(), minHeight))));
        m_resizing = false;
    }
}

}  // namespace kadrix
