#include "contents/ui/ContentsTreeView.h"

#include "shell/ui/TreeControl.h"

#include "shell/ui/Shell.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QList>

namespace kadrix {

namespace {

// Item data: the node key, the pictures shown collapsed and expanded, and the
// expanded mark (kept by us: a childless folder shows "open" once expanded).
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kPictureRole = Qt::UserRole + 2;
constexpr int kExpandedPictureRole = Qt::UserRole + 3;
constexpr int kExpandedRole = Qt::UserRole + 4;

}  // namespace

ContentsTreeView::ContentsTreeView(Shell& shell, QWidget* parent)
    : QTreeWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("cContents"));
    setAccessibleName(QStringLiteral("Volume contents"));
    // The double-click is the window's: it reads an unread folder, or folds a
    // read one as the tree's own double-click does.
    setUpTreeControl(*this);
    // The dates stand at the right; the node texts take the rest of the width.
    setColumnCount(2);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(kDateColumn, QHeaderView::ResizeToContents);
    setColumnHidden(kDateColumn, true);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { Q_EMIT folderActivated(); });
    // The user's own folding (the arrows, the keys) changes the picture too.
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { markExpanded(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { markExpanded(item, false); });
}

void ContentsTreeView::setDatesShown(bool shown) {
    setColumnHidden(kDateColumn, !shown);
}

void ContentsTreeView::clearNodes() {
    clear();
    m_byKey.clear();
}

void ContentsTreeView::addNodes(QTreeWidgetItem* parent, const std::vector<ContentsNode>& nodes) {
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(nodes.size()));
    for (const ContentsNode& node : nodes) {
        if (m_byKey.contains(node.key))
            continue;
        auto* item = new QTreeWidgetItem(QStringList{node.text, entryDateText(node.mtime)});
        item->setTextAlignment(kDateColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kKeyRole, node.key);
        item->setData(0, kPictureRole, node.image);
        item->setData(0, kExpandedPictureRole, node.expandedImage);
        item->setIcon(0, m_shell.artwork().treePicture(node.image));
        m_byKey.insert(node.key, item);
        items.append(item);
    }
    // One insertion for the lot: the view lays out once, not once per row.
    if (parent == nullptr) {
        addTopLevelItems(items);
    } else {
        parent->addChildren(items);
    }
}

void ContentsTreeView::forget(QTreeWidgetItem* item) {
    m_byKey.remove(nodeKey(item));
    for (int i = 0; i < item->childCount(); ++i)
        forget(item->child(i));
}

void ContentsTreeView::removeNode(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    forget(item);
    // A tree item belongs to its tree; deleting it is how it leaves, with
    // its children.
    delete item;
}

void ContentsTreeView::setNodeExpanded(QTreeWidgetItem* item, bool expanded) {
    if (item == nullptr)
        return;
    item->setExpanded(expanded);
    markExpanded(item, expanded);
}

void ContentsTreeView::markExpanded(QTreeWidgetItem* item, bool expanded) {
    item->setData(0, kExpandedRole, expanded);
    item->setIcon(0, m_shell.artwork().treePicture(shownPictureKey(item)));
}

QTreeWidgetItem* ContentsTreeView::nodeByKey(const QString& key) const {
    return m_byKey.value(key, nullptr);
}

QTreeWidgetItem* ContentsTreeView::selectedNode() const {
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

QString ContentsTreeView::nodeKey(const QTreeWidgetItem* item) {
    return item == nullptr ? QString() : item->data(0, kKeyRole).toString();
}

QString ContentsTreeView::pictureKey(const QTreeWidgetItem* item) {
    return item == nullptr ? QString() : item->data(0, kPictureRole).toString();
}

QString ContentsTreeView::shownPictureKey(const QTreeWidgetItem* item) {
    if (item == nullptr)
        return {};
    const QString expanded = item->data(0, kExpandedPictureRole).toString();
    if (isNodeExpanded(item) && !expanded.isEmpty())
        return expanded;
    return pictureKey(item);
}

bool ContentsTreeView::isNodeExpanded(const QTreeWidgetItem* item) {
    return item != nullptr && item->data(0, kExpandedRole).toBool();
}

void ContentsTreeView::keyPressEvent(QKeyEvent* event) {
    // Enter does what a double-click does, so the tree works from the keyboard.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentItem() != nullptr) {
        if (!currentItem()->isSelected())
            currentItem()->setSelected(true);
        Q_EMIT folderActivated();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

}  // namespace kadrix
