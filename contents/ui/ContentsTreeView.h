#pragma once

#include "contents/ContentsTree.h"

#include <QHash>
#include <QString>
#include <QTreeWidget>

#include <vector>

namespace kadrix {

class Shell;

// The contents tree cContents: one volume's folders and files, read lazily.
// Nodes carry their key ("m" + INDEXKEY) and their picture keys; a folder
// shows its expanded picture while it is expanded, also without children.
class ContentsTreeView : public QTreeWidget {
    Q_OBJECT
public:
    ContentsTreeView(Shell& shell, QWidget* parent);

    // Removes every node.
    void clearNodes();
    // The column of the entries' modified dates (1), beside the node texts;
    // hidden for a volume catalogued without dates.
    void setDatesShown(bool shown);
    [[nodiscard]] bool datesShown() const { return !isColumnHidden(kDateColumn); }
    static constexpr int kDateColumn = 1;
    // Adds nodes under parent (a top-level node when null). A node whose key
    // is already in the tree is skipped.
    void addNodes(QTreeWidgetItem* parent, const std::vector<ContentsNode>& nodes);
    // Removes a node and everything beneath it.
    void removeNode(QTreeWidgetItem* item);
    void setNodeExpanded(QTreeWidgetItem* item, bool expanded);

    [[nodiscard]] QTreeWidgetItem* root() const { return topLevelItem(0); }
    [[nodiscard]] QTreeWidgetItem* nodeByKey(const QString& key) const;
    [[nodiscard]] QTreeWidgetItem* selectedNode() const;
    [[nodiscard]] int nodeCount() const { return int(m_byKey.size()); }
    [[nodiscard]] static QString nodeKey(const QTreeWidgetItem* item);
    [[nodiscard]] static QString pictureKey(const QTreeWidgetItem* item);
    // The picture the node shows now: its expanded one while expanded.
    [[nodiscard]] static QString shownPictureKey(const QTreeWidgetItem* item);
    [[nodiscard]] static bool isNodeExpanded(const QTreeWidgetItem* item);

Q_SIGNALS:
    // A double-click on a node, or Enter on the current node.
    void folderActivated();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void markExpanded(QTreeWidgetItem* item, bool expanded);
    void forget(QTreeWidgetItem* item);

    Shell& m_shell;
    QHash<QString, QTreeWidgetItem*> m_byKey;
};

}  // namespace kadrix
