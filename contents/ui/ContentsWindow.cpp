/*
 * Runs the window that shows one catalogued volume as a lazily read tree with a toolbar, a details
 * line and a status line. OpenVolume hands a table name to LoadContents, which reads the top
 * level; ExpandFolder fills deeper folders when they are activated, and a changed sort order goes
 * through reloadInNewOrder. Delete, description and export find their volume through shownTable,
 * which relies on the shared AppState. Reads open a database for the one call, while changes go
 * through a CatalogWriter and then emit catalogWritten. Loading, deleting and exporting set
 * m_working, and closeEvent refuses to close the window while it is set.
 */
#include "contents/ui/ContentsWindow.h"

#include "contents/ContentsCommands.h"
#include "contents/ContentsTree.h"
#include "contents/EntryDetails.h"
#include "contents/VolumeExport.h"
#include "contents/VolumeStatistics.h"
#include "settings/ui/WindowLayout.h"
#include "shell/ui/CommandToolbar.h"
#include "shell/ui/OpenOnMediumActions.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "store/CatalogWriter.h"
#include "store/Database.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeySequence>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kadrix {

namespace {

// The title while no volume is shown: set at the start and again when a load fails.
const QString kIdleCaption = QStringLiteral("Volume Contents");
constexpr int kToolbarPicture = 14;
const QString kCaptionPrefix = QStringLiteral("Contents: ");

// The toolbar from left to right; each button's picture has its key.
constexpr CommandToolbar::Button kButtons[] = {
    {"delete", "Delete Item"},
    {"collapse", "Collapse Tree"},
    {"description", "Add File/Folder Description"},
    {nullptr, nullptr},
    {"search", "Search Files/Folders THIS volume only", Qt::CTRL | Qt::Key_F},
    {nullptr, nullptr},
    {"sort_name_az", "Sort files by NAME, a-z"},
    {"sort_name_za", "Sort files by NAME, z-a"},
    {"sort_extension_az", "Sort files by EXTENSION, a-z"},
    {"sort_extension_za", "Sort files by EXTENSION, z-a"},
    {"sort_size_az", "Sort files by FILESIZE, a-z"},
    {"sort_size_za", "Sort files by FILESIZE, z-a"},
    {nullptr, nullptr},
    {"tile", "Attach Contents to Volume List"},
    {"center", "Center all windows"},
    {nullptr, nullptr},
    {"export", "Export volume"},
};

}  // namespace

ContentsWindow::ContentsWindow(Shell& shell, QWidget* parent)
    // Sizable, without minimise and maximise boxes; owned by the main window,
    // so it has no entry of its own in the task bar.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_shell(shell) {
    setObjectName(QStringLiteral("fContents"));
    // An accepted close also deletes this object, so whatever must be saved from the window is
    // saved in closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kIdleCaption);
    shell.windows().fContents = this;
    const double dpi = logicalDpi(this);

    // The toolbar comes first: the layout takes it below, and the date sorts are attached to its
    // buttons.
    buildToolbar();
    m_tree = new ContentsTreeView(shell, this);
    // The tree has the keyboard first; Tab goes on to the toolbar's buttons.
    m_tree->setFocus(Qt::OtherFocusReason);
    // Hidden while a volume loads, without the layout closing the gap.
    QSizePolicy policy = m_tree->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_tree->setSizePolicy(policy);
    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("cStatus"));
    m_status->setAccessibleName(QStringLiteral("Status"));
    m_status->setSizeGripEnabled(true);
    // A label of its own: a status message would be wiped by the tool tips.
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_status->addWidget(m_statusText, 1);
    // The selected photo's or song's details, a line of its own above the
    // status line, shown only for an entry that has them.
    m_detailsText = new QLabel(this);
    m_detailsText->setObjectName(QStringLiteral("DetailsText"));
    m_detailsText->setAccessibleName(QStringLiteral("Details"));
    // Plain text, so that details holding angle brackets are shown as they stand and not read as
    // markup.
    m_detailsText->setTextFormat(Qt::PlainText);
    m_detailsText->setMinimumWidth(0);
    // With the width ignored, a long text cannot force the window wider. What is cut off can still
    // be read in the tool tip, which showSelectedDetails fills with the same text.
    m_detailsText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detailsText->setContentsMargins(twipsToPixels(60, dpi), 0, twipsToPixels(60, dpi), 0);
    m_detailsText->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    auto* treeBox = new QVBoxLayout;
    const int margin = twipsToPixels(25, dpi);
    treeBox->setContentsMargins(margin, twipsToPixels(65, dpi), margin, margin);
    treeBox->addWidget(m_tree);
    layout->addLayout(treeBox, 1);
    layout->addWidget(m_detailsText);
    layout->addWidget(m_status);

    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);

    connect(m_tree, &ContentsTreeView::folderActivated, this, [this] {
        // ExpandFolder handles DbError itself. Other exceptions are stopped here, because Qt does
        // not support exceptions leaving a slot.
        try {
            ExpandFolder();
        } catch (const std::exception& error) {
            reportFailure(QStringLiteral("Cannot read the folder"), error);
        }
    });

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { showSelectedDetails(); });

    // The entry on its medium, when the medium is at hand.
    const OpenOnMediumActions open =
        addOpenOnMediumActions(*m_tree, *this, [this](bool folder) { openSelected(folder); });
    m_openFile = open.file;
    m_openFolder = open.folder;

    // The sorts by date beside the toolbar's: in context menus, so that the
    // toolbar keeps its buttons.
    m_sortNewest = new QAction(QStringLiteral("Sort by &Date, newest first"), this);
    m_sortNewest->setObjectName(QStringLiteral("sortDateNewest"));
    m_sortOldest = new QAction(QStringLiteral("Sort by Date, &oldest first"), this);
    m_sortOldest->setObjectName(QStringLiteral("sortDateOldest"));
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    m_tree->addAction(separator);
    for (QAction* action : {m_sortNewest, m_sortOldest}) {
        action->setCheckable(true);
        m_tree->addAction(action);
    }
    connect(m_sortNewest, &QAction::triggered, this, [this] { sortClick(kSortDateNewest); });
    connect(m_sortOldest, &QAction::triggered, this, [this] { sortClick(kSortDateOldest); });
    for (const ContentsSortMode& sort : kContentsSortModes) {
        if (QWidget* widget = m_toolbar->widgetForAction(button(QLatin1String(sort.buttonKey)))) {
            widget->setContextMenuPolicy(Qt::ActionsContextMenu);
            // The tree's menu and those of the sort buttons share these two action objects, so one
            // call of showSortMode sets the ticks right in all of them.
            widget->addActions({m_sortNewest, m_sortOldest});
        }
    }
    showSortMode();

    // A twip is 1/1440 inch: at 96 dpi this is a window of 346 by 344 pixels at position 190, 105.
    setOuterRect(*this, QRect(twipsToPixels(2850, dpi), twipsToPixels(1575, dpi),
                              twipsToPixels(5190, dpi), twipsToPixels(5160, dpi)));
    RestoreWindow(shell, WindowId::Contents);
}

ContentsWindow::~ContentsWindow() = default;

// Focus has to be noted before the tree is hidden, since hiding moves it. The flag is only added
// to here, so a second hideTree before the next showTree does not forget that the tree had the
// keyboard.
void ContentsWindow::hideTree() {
    // A hidden tree hands the keyboard on to the toolbar; it gets it back.
    m_treeHadFocus = m_treeHadFocus || focusWidget() == m_tree;
    m_tree->hide();
}

void ContentsWindow::showTree() {
    m_tree->show();
    // Reads the note and clears it in one step. LoadContents also comes here when the database
    // could not be opened and hideTree never ran; the flag is then false and the focus stays where
    // it is.
    if (std::exchange(m_treeHadFocus, false))
        m_tree->setFocus(Qt::OtherFocusReason);
}

void ContentsWindow::setOpenOnMedium(std::function<void(std::int64_t, bool)> open) {
    m_openOnMedium = std::move(open);
}

void ContentsWindow::openSelected(bool containingFolder) {
    // Does nothing until setOpenOnMedium has supplied the callback, nor while other work is
    // running.
    if (m_shell.state().BusyFlag || !m_openOnMedium)
        return;
    // The callback takes the numeric INDEXKEY, not the node key: a node "m42" is passed on as 42.
    const std::optional<std::int64_t> key =
        indexKeyFromNodeKey(ContentsTreeView::nodeKey(m_tree->selectedNode()));
    if (key)
        m_openOnMedium(*key, containingFolder);
}

void ContentsWindow::buildToolbar() {
    m_toolbar = new CommandToolbar(
        m_shell, kButtons,
        [this](const QString& key) { return m_shell.artwork().contentsToolbarPicture(key); }, this);
    // Small pictures, packed tight: all thirteen buttons fit the window's
    // first-start width, with none behind the toolbar's overflow.
    m_toolbar->setIconSize(QSize(kToolbarPicture, kToolbarPicture));
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    m_toolbar->layout()->setSpacing(0);
    // The style's padding around each picture would push the last buttons
    // behind the overflow at the settings' default width of 5000 twips.
    m_toolbar->setStyleSheet(QStringLiteral("QToolButton { padding: 1px; }"));
    // The mode is copied into each closure, so every sort button keeps its own after the loop
    // variable has moved on.
    for (const ContentsSortMode& sort : kContentsSortModes)
        setCommand(QString::fromLatin1(sort.buttonKey),
                   [this, mode = sort.mode] { sortClick(mode); });
    setCommand(QStringLiteral("delete"), [this] { DeleteEntry(); });
    setCommand(QStringLiteral("collapse"), [this] { CollapseTree(); });
    setCommand(QStringLiteral("description"), [this] { EditDescription(); });
    setCommand(QStringLiteral("tile"), [this] { TileWindows(m_shell); });
    setCommand(QStringLiteral("center"), [this] { CenterWindows(m_shell); });
    setCommand(QStringLiteral("export"), [this] { ExportVolume(); });
}

QAction* ContentsWindow::button(const QString& key) const {
    return m_toolbar->button(key);
}

void ContentsWindow::setCommand(const QString& key, std::function<void()> command) {
    m_toolbar->setCommand(key, std::move(command));
}

void ContentsWindow::buttonClick(const QString& key) {
    m_toolbar->buttonClick(key);
}

void ContentsWindow::showSelectedDetails() {
    QString text;
    const std::optional<std::int64_t> key =
        indexKeyFromNodeKey(ContentsTreeView::nodeKey(m_tree->selectedNode()));
    const QString table = shownTable();
    // Nothing is read while a load runs; its end selects again.
    if (key && !table.isEmpty() && !m_shell.state().BusyFlag) {
        try {
            Database db = Database::openForReading(m_shell.state().DatabasePath);
            text = entryDetailsText(db, table, *key);
        } catch (const std::exception&) {
            // The details are a help, not the window's business: none shown.
        }
    }
    // Reached on every path: with no selection, during a load or after a failed read the text is
    // empty, which wipes the former entry's details and hides the line, giving its height back to
    // the tree.
    m_detailsText->setText(text);
    m_detailsText->setToolTip(text);
    m_detailsText->setVisible(!text.isEmpty());
}

void ContentsWindow::reportFailure(const QString& what, const std::exception& error) {
    m_shell.prompter().message(what + QStringLiteral(": ") + plainMessage(error));
}

QString ContentsWindow::shownTable() const {
    const AppState& state = m_shell.state();
    // ShownVolume is a position in VolumeTables, or -1 when the loaded table was not found there.
    // The upper check covers a list that has since become shorter: with five tables, position 5
    // already gives the empty text. Callers test for that empty text before they touch the
    // catalog.
    if (state.ShownVolume < 0 || state.ShownVolume >= int(state.VolumeTables.size()))
        return {};
    return state.VolumeTables[state.ShownVolume];
}

void ContentsWindow::showContentsCaption() {
    setWindowTitle(kCaptionPrefix + m_shell.state().ShownVolumeName);
}

void ContentsWindow::OpenVolume(int position) {
    AppState& state = m_shell.state();
    // A load pumps events, so a second request can arrive in the middle of one. It is dropped
    // here, or two loads would fill the same tree.
    if (state.BusyFlag || position < 0 || position >= int(state.VolumeTables.size()))
        return;
    show();
    if (!m_placed) {
        // The frame is known only once the window is shown: placed again so
        // the remembered outer rectangle is the outer one.
        m_placed = true;
        RestoreWindow(m_shell, WindowId::Contents);
    }
    raise();
    activateWindow();
    state.ContentsWindowOpen = true;
    // A copy: the load pumps events, and the list may not change under it.
    const QString table = state.VolumeTables[position];
    // The statistics line is written here alone: reloads leave it as it is.
    if (LoadContents(table))
        ShowVolumeStatistics(table);
}

// Replaces whatever the tree holds with the root and first level of the given table. Every
// failure, whether thrown or found here, ends up as text in failure and leaves through the one
// block at the end. Returns true only when the tree shows the table.
bool ContentsWindow::LoadContents(const QString& tableName) {
    AppState& state = m_shell.state();
    // Holds for the whole function, so that a close arriving through the pumped events is ignored
    // while the tree is being filled. The rollback puts back the former value rather than plain
    // false.
    const QScopedValueRollback working(m_working, true);
    QString failure;
    try {
        // Only read: the catalog file stays untouched, so no watcher of it stirs.
        Database db = Database::openForReading(state.DatabasePath);
        hideTree();
        BusyScope busy(m_shell);
        m_tree->clearNodes();
        // From here the old volume counts as gone: sortClick, optionsChanged and ExportVolume test
        // this flag and leave a half-filled tree alone if an event reaches them during the load.
        state.ContentsLoaded = false;
        Q_EMIT loadStarted();
        // Panel 2 of the main window gets its text back on every way out.
        const auto finished = qScopeGuard([this] { Q_EMIT loadFinished(); });
        // A volume for which no name is found still loads, under an empty name.
        state.ShownVolumeName = loadShownVolumeName(db, tableName).value_or(QString());
        const std::vector<ContentsNode> nodes =
            loadTopLevel(db, tableName, state.settings.SortMode);
        if (nodes.empty()) {
            failure = QStringLiteral("the volume table \"%1\" holds no entries").arg(tableName);
        } else {
            // A volume catalogued without dates shows none, not a column of blanks.
            m_tree->setDatesShown(
                std::any_of(nodes.begin(), nodes.end(),
                            [](const ContentsNode& n) { return n.mtime.has_value(); }));
            // The first node becomes the root and the others go under it, so this call must come
            // before the one that asks for root(). With a single node the second list is empty and
            // the root stands alone.
            m_tree->addNodes(nullptr, {nodes.front()});
            m_tree->addNodes(m_tree->root(),
                             std::vector<ContentsNode>(nodes.begin() + 1, nodes.end()));
        }
        db.close();
        busy.end();
        if (failure.isEmpty()) {
            showContentsCaption();
            state.ContentsLoaded = true;
            // The order the tree is really in, as opposed to the one now set; optionsChanged
            // compares the two to decide on a reload.
            m_loadedSortMode = state.settings.SortMode;
            // Turns the table name back into a list position, ignoring case: a match on the third
            // table gives 2. Without a match the position is -1, shownTable then gives the empty
            // text, and reading folders, editing descriptions and exporting do nothing.
            const auto found = std::find_if(
                state.VolumeTables.begin(), state.VolumeTables.end(),
                [&](const QString& t) { return t.compare(tableName, Qt::CaseInsensitive) == 0; });
            state.ShownVolume =
                found == state.VolumeTables.end() ? -1 : int(found - state.VolumeTables.begin());
            m_tree->setNodeExpanded(m_tree->root(), true);
        }
    } catch (const std::exception& error) {
        failure = plainMessage(error);
    }
    showTree();
    if (!failure.isEmpty()) {
        // The error may have come after some nodes were added, so the tree is emptied again
        // instead of showing part of a volume. ShownVolume is not reset, which makes
        // ContentsLoaded the sign that nothing is shown.
        m_tree->clearNodes();
        state.ContentsLoaded = false;
        setWindowTitle(kIdleCaption);
        m_statusText->setText(QStringLiteral("Cannot load the volume: ") + failure);
        return false;
    }
    return true;
}

void ContentsWindow::ExpandFolder() {
    QTreeWidgetItem* item = m_tree->selectedNode();
    if (item == nullptr)
        return;
    // A folder read before folds and unfolds as the tree's own double-click does.
    if (item->childCount() > 0) {
        m_tree->setNodeExpanded(item, !item->isExpanded());
        return;
    }
    // Only nodes with another picture have children to read. A folder that proves empty still gets
    // its expanded picture below; as its child count stays 0, the next activation reads it again.
    if (ContentsTreeView::pictureKey(item) == QLatin1String("leaf"))
        return;
    const std::optional<std::int64_t> key = indexKeyFromNodeKey(ContentsTreeView::nodeKey(item));
    const QString table = shownTable();
    if (!key || table.isEmpty())
        return;
    // The key is kept because the item pointer would dangle if the node were removed meanwhile;
    // looking the key up again gives null in that case.
    const QString nodeKey = ContentsTreeView::nodeKey(item);
    try {
        Database db = Database::openForReading(m_shell.state().DatabasePath);
        const std::vector<ContentsNode> nodes =
            loadChildren(db, table, *key, m_shell.state().settings.SortMode);
        db.close();
        // The node may have gone while the database was read.
        item = m_tree->nodeByKey(nodeKey);
        if (item == nullptr)
            return;
        m_tree->addNodes(item, nodes);
        m_tree->setNodeExpanded(item, true);
    } catch (const DbError& error) {
        m_statusText->setText(QStringLiteral("Cannot read the folder: ") + plainMessage(error));
    }
}

void ContentsWindow::ClearContents() {
    m_tree->clearNodes();
    m_shell.state().ContentsLoaded = false;
}

void ContentsWindow::ShowVolumeStatistics(const QString& tableName) {
    if (tableName.isEmpty()) {
        m_statusText->clear();
        return;
    }
    try {
        Database db = Database::openForReading(m_shell.state().DatabasePath);
        m_statusText->setText(volumeStatisticsText(db, tableName));
    } catch (const DbError& error) {
        m_statusText->setText(QStringLiteral("Cannot read the volume's figures: ") +
                              plainMessage(error));
    }
}

void ContentsWindow::sortClick(int mode) {
    AppState& state = m_shell.state();
    // Must be worked out before the next line overwrites the setting, after which the two modes
    // would always be equal.
    const bool reload = mode != state.settings.SortMode && state.ContentsLoaded;
    state.settings.SortMode = std::int16_t(mode);
    // Needed even when the mode stays the same: a click toggles a checkable action, so choosing
    // the ticked order again would otherwise leave it without its tick.
    showSortMode();
    if (reload)
        reloadInNewOrder();
}

void ContentsWindow::showSortMode() {
    const int mode = m_shell.state().settings.SortMode;
    // setChecked emits toggled but not triggered, so setting the ticks does not start sortClick
    // again. For a mode other than the two date sorts both ticks are cleared.
    m_sortNewest->setChecked(mode == kSortDateNewest);
    m_sortOldest->setChecked(mode == kSortDateOldest);
}

void ContentsWindow::reloadInNewOrder() {
    // The folders the user has read, in tree order (a folder before the
    // folders in it), with whether each stood open, and the selected node:
    // a new order keeps what the user had open and where they were.
    struct ReadFolder {
        QString key;
        bool open = false;
    };
    std::vector<ReadFolder> read;
    for (QTreeWidgetItemIterator it(m_tree); *it != nullptr; ++it) {
        QTreeWidgetItem* item = *it;
        // The root is left out because LoadContents reads and expands it itself. The expanded mark
        // is tested beside the child count so that an empty folder the user has opened is
        // remembered too.
        if (item != m_tree->root() &&
            (item->childCount() > 0 || ContentsTreeView::isNodeExpanded(item)))
            read.push_back({ContentsTreeView::nodeKey(item), item->isExpanded()});
    }
    // Like the folders, the selection is kept as a key: LoadContents deletes all the items, and no
    // pointer to one outlives it.
    const QString selected = ContentsTreeView::nodeKey(m_tree->selectedNode());
    const AppState& state = m_shell.state();
    if (!LoadContents(shownTable()) || (read.empty() && selected.isEmpty()))
        return;
    try {
        Database db = Database::openForReading(state.DatabasePath);
        const QString table = shownTable();
        // Tree order matters. If folder "m5" holds folder "m9", reading "m5" creates the node of
        // "m9", which its own turn then finds; the other way round "m9" would not be found and
        // would stay unread. A folder that is no longer there is skipped, and so are the folders
        // inside it.
        for (const ReadFolder& folder : read) {
            QTreeWidgetItem* item = m_tree->nodeByKey(folder.key);
            const std::optional<std::int64_t> key = indexKeyFromNodeKey(folder.key);
            if (item == nullptr || !key)
                continue;
            m_tree->addNodes(item, loadChildren(db, table, *key, state.settings.SortMode));
            m_tree->setNodeExpanded(item, folder.open);
        }
    } catch (const DbError& error) {
        m_statusText->setText(QStringLiteral("Cannot read the folder: ") + plainMessage(error));
    }
    // An empty key, from no selection, is not expected to match a node. Making the item current
    // also runs showSelectedDetails for it.
    if (QTreeWidgetItem* item = m_tree->nodeByKey(selected)) {
        m_tree->setCurrentItem(item);
        item->setSelected(true);
        m_tree->scrollToItem(item);
    }
}

void ContentsWindow::DeleteEntry() {
    QTreeWidgetItem* item = m_tree->selectedNode();
    if (item == nullptr)
        return;
    Prompter& prompter = m_shell.prompter();
    if (item == m_tree->root()) {
        prompter.message(QStringLiteral("Cannot delete the root directory!"));
        return;
    }
    if (!prompter.yesNo(QStringLiteral("Delete this item (and its' children) from your catalog?"),
                        QStringLiteral("Delete item")))
        return;
    const QString nodeKey = ContentsTreeView::nodeKey(item);
    const std::optional<std::int64_t> key = indexKeyFromNodeKey(nodeKey);
    if (!key)
        return;
    const QString table = shownTable();
    const QString caption = windowTitle();
    setWindowTitle(QStringLiteral("Deleting item(s)..."));
    // Declared outside the block that follows, whose end restores the caption, the busy state and
    // m_working before a failure message waits for the user.
    EntryChange change;
    {
        const QScopedValueRollback working(m_working, true);
        BusyScope busy(m_shell);
        const auto restoreCaption = qScopeGuard([&] { setWindowTitle(caption); });
        try {
            CatalogWriter writer = CatalogWriter::open(m_shell.state().DatabasePath);
            // The prefix picks the free function; the bare name would find this method, which
            // takes no arguments.
            change = kadrix::DeleteEntry(writer.db(), {table, *key});
        } catch (const DbError& error) {
            change.error = plainMessage(error);
        }
        // The node goes only with its rows: a failed delete leaves both.
        if (change.ok) {
            // Looked up by key again, as the item may have gone meanwhile; removeNode accepts
            // null. The node's children and their keys go with it.
            m_tree->removeNode(m_tree->nodeByKey(nodeKey));
            Q_EMIT m_shell.catalogWritten();
        }
    }
    if (!change.ok)
        prompter.message(QStringLiteral("Cannot delete the entry: ") + change.error);
}

void ContentsWindow::CollapseTree() {
    hideTree();
    setCursor(Qt::WaitCursor);
    const QString caption = windowTitle();
    setWindowTitle(QStringLiteral("Collapsing the tree..."));
    const auto restore = qScopeGuard([&] {
        showTree();
        unsetCursor();
        setWindowTitle(caption);
    });
    // Leaves the root open and folds everything else. Two states are compared, the mark that picks
    // the picture and the view's own, because they can differ: an opened folder without children
    // carries the mark with nothing to unfold. Nodes already right in both are passed over, which
    // spares them a new icon.
    for (QTreeWidgetItemIterator it(m_tree); *it != nullptr; ++it) {
        QTreeWidgetItem* item = *it;
        const bool open = item == m_tree->root();
        if (ContentsTreeView::isNodeExpanded(item) != open || item->isExpanded() != open)
            m_tree->setNodeExpanded(item, open);
    }
}

void ContentsWindow::EditDescription() {
    QTreeWidgetItem* item = m_tree->selectedNode();
    if (item == nullptr)
        return;
    AppState& state = m_shell.state();
    const QString nodeKey = ContentsTreeView::nodeKey(item);
    const std::optional<std::int64_t> key = indexKeyFromNodeKey(nodeKey);
    const QString table = shownTable();
    if (!key || table.isEmpty() || state.BusyFlag)
        return;
    QString old;
    try {
        Database db = Database::openForReading(state.DatabasePath);
        if (const std::optional<ContentsNode> entry = loadEntry(db, table, *key))
            old = entry->description;
    } catch (const DbError&) {
        // The old text is only the input box's default: without it the box
        // starts empty.
    }
    Prompter& prompter = m_shell.prompter();
    const QString answer = prompter.input(QStringLiteral("Enter a description for this entry"),
                                          QStringLiteral("File Descriptions"), old);
    // An empty answer means deletion only if there was an old text, and then only once confirmed.
    // If the old text could not be read it counts as empty, so an empty answer changes nothing.
    if (answer.isEmpty()) {
        if (old.isEmpty())
            return;
        if (!prompter.yesNo(QStringLiteral("Delete the description?")))
            return;
    }
    // Lowered before the write and again after it, so that an abort raised earlier does not carry
    // into this change, nor one raised meanwhile into later work.
    state.AbortFlag = false;
    setCursor(Qt::WaitCursor);
    EntryChange change;
    try {
        CatalogWriter writer = CatalogWriter::open(state.DatabasePath);
        change = kadrix::EditDescription(writer.db(), {table, *key, answer});
    } catch (const DbError& error) {
        change.error = plainMessage(error);
    }
    // The node takes the text that the change returns, not the typed answer, and is looked up
    // again by key in case it has gone.
    if (change.ok && change.node) {
        if (QTreeWidgetItem* node = m_tree->nodeByKey(nodeKey))
            node->setText(0, change.node->text);
    }
    if (change.ok)
        Q_EMIT m_shell.catalogWritten();
    unsetCursor();
    state.AbortFlag = false;
    // What the user typed must not vanish without a word.
    if (!change.ok)
        prompter.message(QStringLiteral("Cannot store the description: ") + change.error);
}

void ContentsWindow::ExportVolume() {
    AppState& state = m_shell.state();
    if (state.BusyFlag || !state.ContentsLoaded)
        return;
    const QString table = shownTable();
    if (table.isEmpty())
        return;
    const QString file =
        m_shell.prompter().saveFile(QStringLiteral("Export Volume to Text file"), QDir::homePath(),
                                    QStringLiteral("Text files (*.txt)"), QStringLiteral("txt"));
    // The export's progress writes its own caption into the title. From here on every way out puts
    // the volume's caption back, a cancelled file dialog included.
    const auto ending = qScopeGuard([this] { showContentsCaption(); });
    if (file.isEmpty())
        return;
    // The status starts as Failed, so when opening the database throws, only the error text has to
    // be filled in and the check below reports it like a failure of the export itself.
    ExportResult result;
    {
        const QScopedValueRollback working(m_working, true);
        BusyScope busy(m_shell);
        WindowProgress progress(state, this, nullptr);
        try {
            Database db = Database::openForReading(state.DatabasePath);
            result = kadrix::ExportVolume(db, {table, state.ShownVolumeName, file}, &progress);
        } catch (const DbError& error) {
            result.error = plainMessage(error);
        }
    }
    if (result.status == ExportStatus::Failed) {
        m_shell.prompter().message(QStringLiteral("Cannot export the volume to %1: %2")
                                       .arg(QDir::toNativeSeparators(file), result.error));
    }
}

// Reloads only if the table catalogued is the one on show. The result can be ignored, since
// LoadContents reports a failure in the status line itself.
void ContentsWindow::volumeCatalogued(const QString& tableName) {
    if (m_shell.state().ContentsLoaded && shownTable().compare(tableName, Qt::CaseInsensitive) == 0)
        (void)LoadContents(shownTable());
}

void ContentsWindow::volumeDeleted(const QString& tableName) {
    if (m_shell.state().ContentsLoaded && shownTable().compare(tableName, Qt::CaseInsensitive) == 0)
        clearAndClose();
}

void ContentsWindow::optionsChanged() {
    showSortMode();
    const AppState& state = m_shell.state();
    // The setting has already changed when this is called, so it is compared with the order of the
    // last successful load, not with a former setting.
    if (state.ContentsLoaded && state.settings.SortMode != m_loadedSortMode)
        reloadInNewOrder();
}

// The tree is emptied first because the close can be refused: while m_working is set the window
// stays, but no longer shows the volume.
void ContentsWindow::clearAndClose() {
    ClearContents();
    close();
}

void ContentsWindow::closeEvent(QCloseEvent* event) {
    if (m_working) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT closing();
    m_shell.state().ContentsWindowOpen = false;
    // The window still exists at this point; WA_DeleteOnClose deletes it only after the close
    // event has been accepted and handled.
    CaptureWindow(m_shell, WindowId::Contents);
}

void ContentsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyResizeRule();
}

void ContentsWindow::applyResizeRule() {
    // Setting the minimum or the outer rectangle below can resize the window and so lead straight
    // back here; m_resizing ends that circle. A minimised window has no size worth correcting.
    if (m_resizing || isMinimized())
        return;
    // The rule is on the outer size; the window system keeps the inner one,
    // so the minimum is set on the inner size less the frame.
    const double dpi = logicalDpi(this);
    const QRect outer = outerNormalRect(*this);
    const QSize least(twipsToPixels(kMinimumWidthTwips, dpi),
                      twipsToPixels(kMinimumHeightTwips, dpi));
    // Suppose the outer size is 316 by 339 and the inner one 300 by 300: the frame is 16 by 39,
    // and a least outer size of 400 by 300 gives an inner minimum of 384 by 261. The outer width,
    // 316, is then raised to 400 while the height stays 339. Negative differences are cut to 0.
    const QSize frame = (outer.size() - size()).expandedTo(QSize(0, 0));
    m_resizing = true;
    const auto done = qScopeGuard([this] { m_resizing = false; });
    setMinimumSize((least - frame).expandedTo(QSize(1, 1)));
    if (outer.width() < least.width() || outer.height() < least.height())
        setOuterRect(*this, QRect(outer.topLeft(), outer.size().expandedTo(least)));
}

}  // namespace kadrix
