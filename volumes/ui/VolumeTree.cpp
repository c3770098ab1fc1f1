/*
 * Shows the catalog's volumes as a two-level tree over arrays in the shared AppState. A reload
 * reads and sorts the Index rows, replaces the arrays, then makes the nodes in the same order, so
 * a node's index minus 2 is its position in the arrays. Mount points and notes are kept in maps by
 * lower-case table name, so they outlive the nodes and are put back on new ones. Clicks and key
 * moves end in the status panels, while Enter and double-clicks only emit a list position.
 */
#include "volumes/ui/VolumeTree.h"

#include "shell/TextHelpers.h"
#include "shell/ui/Shell.h"
#include "shell/ui/TreeControl.h"
#include "shell/ui/WindowProgress.h"
#include "store/Database.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>

namespace kadrix {

namespace {

// Item data: the picture key shown while collapsed, and the expanded mark.
constexpr int kPictureRole = Qt::UserRole + 1;
constexpr int kExpandedRole = Qt::UserRole + 2;
// The mount point text itself; an empty or unset value means not connected.
constexpr int kConnectedRole = Qt::UserRole + 3;

// A volume picture with the connected mark: a green dot in its lower right corner.
QIcon withConnectedMark(const QIcon& picture) {
    QIcon out;
    for (const int size : {16, 32}) {
        QPixmap pixmap = picture.pixmap(size, size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        }
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The dot covers half the picture's width, inset by half a pixel to leave room for the
        // outline. At size 16, d is 8 and the dot runs from 7.5 to 15.5; the pen, 1 wide, then
        // reaches just to 16.
        const qreal d = size * 0.5;
        const QRectF dot(size - d - 0.5, size - d - 0.5, d, d);
        painter.setPen(QPen(QColor(0x1e, 0x5c, 0x24), size / 16.0));
        painter.setBrush(QColor(0x3f, 0xc0, 0x4c));
        painter.drawEllipse(dot);
        // The painter must let go of the pixmap before the icon takes its copy.
        painter.end();
        out.addPixmap(pixmap);
    }
    return out;
}

}  // namespace

// The shell and both panels are held by reference and must outlive the tree.
VolumeTree::VolumeTree(Shell& shell, QLabel& panel1, QLabel& panel2, QWidget* parent)
    : QTreeWidget(parent), m_shell(shell), m_panel1(panel1), m_panel2(panel2) {
    setObjectName(QStringLiteral("cVolumes"));
    // A double-click opens a volume; it must not fold the tree.
    setUpTreeControl(*this);
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { nodeClick(item); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { onDoubleClick(); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        item->setData(0, kExpandedRole, true);
        showPicture(item);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        item->setData(0, kExpandedRole, false);
        showPicture(item);
    });
}

void VolumeTree::reload() {
    AppState& state = m_shell.state();
    // Only read: the file stays exactly as it was for its watchers.
    Database db = Database::openForReading(state.DatabasePath);
    m_panel2.setText(QStringLiteral("Loading volume list"));
    BusyScope busy(m_shell);
    // The panels are emptied on every way out, the thrown one included.
    const auto clearPanels = qScopeGuard([this] {
        m_panel1.clear();
        m_panel2.clear();
    });
    // ShownVolume is a position in the old arrays, so its table name is taken before they are
    // replaced.
    QString shownTable;
    if (state.ContentsLoaded && state.ShownVolume >= 0 &&
        state.ShownVolume < int(state.VolumeTables.size()))
        shownTable = state.VolumeTables[state.ShownVolume];
    WindowProgress progress(state, nullptr, nullptr);
    // Reading and sorting work on a local list. A failure here throws before the arrays or nodes
    // are touched, so the two still agree.
    std::vector<VolumeListEntry> entries = readVolumeIndex(db, state.settings.AutoCap, &progress);
    m_panel1.setText(QStringLiteral("Sorting"));
    sortVolumeList(entries, &progress);
    db.close();

    // The state's arrays are the one copy of the list; the nodes carry only
    // what they show.
    state.VolumeTables.clear();
    state.VolumeFree.clear();
    state.VolumeDates.clear();
    for (const VolumeListEntry& entry : entries) {
        state.VolumeTables.push_back(entry.tableName);
        state.VolumeFree.push_back(entry.free);
        state.VolumeDates.push_back(entry.date);
    }
    // Needs the new arrays in place: showConnected, which it calls, looks up each node's table in
    // VolumeTables.
    rebuild(entries);
    busy.end();
    // The same table may now stand elsewhere: a shown volume at position 1 that sorts to 4 after a
    // rename makes ShownVolume 4. It becomes -1 when the table is gone.
    if (!shownTable.isEmpty())
        state.ShownVolume = findVolumePosition(entries, shownTable);
    Q_EMIT reloaded();
}

void VolumeTree::setConnected(std::map<QString, QString> mountPointsByTable) {
    // The map given replaces the old one whole, so a volume missing from it loses its mark. Of two
    // keys that differ only in case, the first is kept.
    m_connected.clear();
    for (auto& [table, mountPoint] : mountPointsByTable)
        m_connected.emplace(table.toLower(), std::move(mountPoint));
    showConnected();
}

QString VolumeTree::connectedAt(int index) const {
    const QTreeWidgetItem* item = node(index);
    return item && index >= 2 ? item->data(0, kConnectedRole).toString() : QString();
}

void VolumeTree::showConnected() {
    const AppState& state = m_shell.state();
    // Bounded by both the array and the nodes, so a call before the first load does nothing.
    for (int p = 0; p < int(state.VolumeTables.size()) && p + 2 <= nodeCount(); ++p) {
        QTreeWidgetItem* item = node(p + 2);
        const auto it = m_connected.find(state.VolumeTables[std::size_t(p)].toLower());
        const QString at = it == m_connected.end() ? QString() : it->second;
        // New nodes have no mount point yet, so after a rebuild only connected volumes get past
        // this test.
        if (item->data(0, kConnectedRole).toString() == at)
            continue;
        // Stored first, because the tool tip and the picture are both made from this value.
        item->setData(0, kConnectedRole, at);
        showToolTip(item, state.VolumeTables[std::size_t(p)]);
        showPicture(item);
    }
}

void VolumeTree::setNotes(std::map<QString, QString> notesByTable) {
    m_notes.clear();
    for (auto& [table, note] : notesByTable)
        m_notes.emplace(table.toLower(), std::move(note));
    const AppState& state = m_shell.state();
    // Every tool tip is written again, not just those with a note, so that a dropped note
    // disappears.
    for (int p = 0; p < int(state.VolumeTables.size()) && p + 2 <= nodeCount(); ++p)
        showToolTip(node(p + 2), state.VolumeTables[std::size_t(p)]);
}

QString VolumeTree::noteAt(int index) const {
    const AppState& state = m_shell.state();
    if (index < 2 || index > nodeCount() || index - 2 >= int(state.VolumeTables.size()))
        return {};
    const auto it = m_notes.find(state.VolumeTables[std::size_t(index - 2)].toLower());
    return it == m_notes.end() ? QString() : it->second;
}

void VolumeTree::showToolTip(QTreeWidgetItem* item, const QString& table) {
    QStringList lines;
    if (const QString at = item->data(0, kConnectedRole).toString(); !at.isEmpty())
        lines << QStringLiteral("connected at ") + at;
    if (const auto it = m_notes.find(table.toLower()); it != m_notes.end() && !it->second.isEmpty())
        lines << it->second;
    // With no lines this sets an empty text, which removes an earlier tool tip.
    item->setToolTip(0, lines.join(QLatin1Char('\n')));
}

void VolumeTree::reloadKeepingOpenNode() {
    // The volume node that was open is found again by its table, not by its
    // text: two volumes may be listed under one name.
    const AppState& state = m_shell.state();
    QString openTable;
    for (int i = 2; i <= nodeCount(); ++i) {
        if (isNodeExpanded(i) && i - 2 < int(state.VolumeTables.size()))
            openTable = state.VolumeTables[std::size_t(i - 2)];
    }
    // After a failed read the old nodes and arrays are still there, so the steps below select the
    // open volume in the old tree.
    try {
        reload();
    } catch (const std::exception& error) {
        m_shell.prompter().message(
            QStringLiteral("Cannot reload the volume list: %1").arg(plainMessage(error)));
    }
    // A load leaves nothing selected; only the volume still open is again.
    clearSelection();
    if (openTable.isEmpty())
        return;
    for (int p = 0; p < int(state.VolumeTables.size()) && p + 2 <= nodeCount(); ++p) {
        if (state.VolumeTables[std::size_t(p)].compare(openTable, Qt::CaseInsensitive) != 0)
            continue;
        // Selecting from code emits no itemClicked, so SelectedVolume and the status panels stay
        // as they are.
        setNodeExpanded(p + 2, true);
        setCurrentItem(node(p + 2));
        node(p + 2)->setSelected(true);
        return;
    }
}

void VolumeTree::rebuild(const std::vector<VolumeListEntry>& entries) {
    // Deletes all the items; a node pointer held from before a reload must not be used afterwards.
    clear();
    auto* root =
        new QTreeWidgetItem(this, QStringList{DatabaseBaseName(m_shell.state().DatabasePath)});
    root->setData(0, kPictureRole, QStringLiteral("logo"));
    for (const VolumeListEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(root, QStringList{entry.displayName});
        item->setData(0, kPictureRole, volumePictureKey(entry));
        showToolTip(item, entry.tableName);
        showPicture(item);
    }
    // Runs once all nodes exist, since it finds them by index.
    showConnected();
    root->setExpanded(true);
    root->setData(0, kExpandedRole, true);
    showPicture(root);
}

// Derives the icon from the item's three data roles, so it has to be called after a change to one
// of them.
void VolumeTree::showPicture(QTreeWidgetItem* item) {
    const QString closedKey = item->data(0, kPictureRole).toString();
    const bool expanded = item->data(0, kExpandedRole).toBool();
    // The root's expanded picture is its logo; a volume's is "open".
    const QString key = expanded && item->parent() != nullptr ? QStringLiteral("open") : closedKey;
    const QIcon picture = m_shell.artwork().volumePicture(key);
    const bool connected = !item->data(0, kConnectedRole).toString().isEmpty();
    item->setIcon(0, connected ? withConnectedMark(picture) : picture);
}

int VolumeTree::nodeCount() const {
    const QTreeWidgetItem* root = topLevelItem(0);
    return root == nullptr ? 0 : 1 + root->childCount();
}

QTreeWidgetItem* VolumeTree::node(int index) const {
    QTreeWidgetItem* root = topLevelItem(0);
    if (root == nullptr || index < 1)
        return nullptr;
    if (index == 1)
        return root;
    // child gives null for a position out of range, so an index past the last node needs no test
    // of its own.
    return root->child(index - 2);
}

int VolumeTree::nodeIndex(const QTreeWidgetItem* item) const {
    if (item == nullptr)
        return 0;
    const QTreeWidgetItem* parentItem = item->parent();
    if (parentItem == nullptr)
        return item == topLevelItem(0) ? 1 : 0;
    // The inverse of node: the first volume is child 0 and gets index 2. The cast only satisfies
    // indexOfChild's signature; the item is not changed.
    return parentItem->indexOfChild(const_cast<QTreeWidgetItem*>(item)) + 2;
}

QTreeWidgetItem* VolumeTree::selectedNode() const {
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void VolumeTree::setNodeExpanded(int index, bool expanded) {
    QTreeWidgetItem* item = node(index);
    if (item == nullptr)
        return;
    // Written here as well as in the signal handlers, so the picture of a childless volume node
    // does not depend on the view reporting the change.
    item->setData(0, kExpandedRole, expanded);
    item->setExpanded(expanded);
    showPicture(item);
}

bool VolumeTree::isNodeExpanded(int index) const {
    const QTreeWidgetItem* item = node(index);
    return item != nullptr && item->data(0, kExpandedRole).toBool();
}

// Repeats the choice made in showPicture; the two must be changed together.
QString VolumeTree::pictureKey(int index) const {
    const QTreeWidgetItem* item = node(index);
    if (item == nullptr)
        return {};
    if (item->parent() != nullptr && item->data(0, kExpandedRole).toBool())
        return QStringLiteral("open");
    return item->data(0, kPictureRole).toString();
}

void VolumeTree::nodeClick(QTreeWidgetItem* item) {
    const int index = nodeIndex(item);
    // Covers the root (1) and no node (0). SelectedVolume keeps its former value.
    if (index < 2) {
        m_panel1.clear();
        m_panel2.clear();
        Q_EMIT volumeStatusShown(-1);
        return;
    }
    m_shell.state().SelectedVolume = index - 2;
    showVolumeStatus();
}

void VolumeTree::showVolumeStatus() {
    const AppState& state = m_shell.state();
    const int p = state.SelectedVolume;
    // A position that no longer fits the arrays leaves the panels alone and emits nothing.
    if (p < 0 || p >= int(state.VolumeDates.size()) || p >= int(state.VolumeFree.size()))
        return;
    m_panel1.setText(volumeStatusDate(state.VolumeDates[p]));
    m_panel2.setText(volumeStatusFree(state.VolumeFree[p]));
    Q_EMIT volumeStatusShown(p);
}

void VolumeTree::keyPressEvent(QKeyEvent* event) {
    // Enter opens the selected volume, as a double-click does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Handled before the base class sees the key, and accepted even when nothing opens because
        // the program is busy or the root is selected.
        onDoubleClick();
        event->accept();
        return;
    }
    // A node reached with the keyboard counts as clicked, as in the system's
    // tree; a node selected by the program does not.
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(event);
    // A key that does not move the current item, such as Up on the root, is no click.
    if (currentItem() != nullptr && currentItem() != before)
        nodeClick(currentItem());
}

void VolumeTree::onDoubleClick() {
    // Events are pumped while a list loads, so a double-click can arrive then; its position would
    // refer to arrays about to be replaced.
    if (m_shell.state().BusyFlag)
        return;
    const int index = nodeIndex(selectedNode());
    if (index < 2)
        return;
    Q_EMIT openVolumeRequested(index - 2);
}

}  // namespace kadrix
