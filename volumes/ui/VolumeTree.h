#pragma once

#include "volumes/VolumeList.h"

#include <map>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <vector>

namespace kadrix {

class Shell;

// The volume list cVolumes: one root node named after the catalog database
// and one node per volume in display order. Nodes are numbered from 1 in the
// order they were added: the root is node 1, the volume at list position p is
// node p + 2. A volume node is expanded (and shows "open") exactly while its
// contents are shown in the contents window.
class VolumeTree : public QTreeWidget {
    Q_OBJECT
public:
    // panel1 and panel2 are the main window's status panels, which the load
    // and the node clicks write.
    VolumeTree(Shell& shell, QLabel& panel1, QLabel& panel2, QWidget* parent = nullptr);

    // Reloads the arrays and the tree from the Index table of DatabasePath, in
    // the busy state. Throws DbError when the database cannot be opened or
    // read; the busy state has been left by then and the tree is unchanged.
    void reload();
    // reload for a command that changed the Index table: a failure is
    // reported instead of thrown, and the volume node that was open (found by
    // its table) is opened and selected again; else nothing is selected.
    void reloadKeepingOpenNode();
    // Writes the status panels for SelectedVolume.
    void showVolumeStatus();

    [[nodiscard]] int nodeCount() const;
    // The node of an index from 1; null when there is none.
    [[nodiscard]] QTreeWidgetItem* node(int index) const;
    // The index of a node (0 for none).
    [[nodiscard]] int nodeIndex(const QTreeWidgetItem* item) const;
    [[nodiscard]] QTreeWidgetItem* selectedNode() const;
    // Expands or collapses a node; a volume node then shows "open" or its
    // drive picture, also without children.
    void setNodeExpanded(int index, bool expanded);
    [[nodiscard]] bool isNodeExpanded(int index) const;
    [[nodiscard]] QString pictureKey(int index) const;

    // Which volumes are connected now: their mount point by table name. A
    // connected volume's node shows a mark on its picture and says where in
    // its tool tip; kept for the nodes a reload makes.
    void setConnected(std::map<QString, QString> mountPointsByTable);
    // The mount point a volume node shows; empty when not connected.
    [[nodiscard]] QString connectedAt(int index) const;

    // A line per volume, by table name, that its node's tool tip shows below
    // where it is connected (when it was last verified); kept for the nodes a
    // reload makes.
    void setNotes(std::map<QString, QString> notesByTable);
    // The note a volume node shows; empty when it has none.
    [[nodiscard]] QString noteAt(int index) const;

    // The node click: the root empties both panels; a volume
    // node sets SelectedVolume and shows its status.
    void nodeClick(QTreeWidgetItem* item);

Q_SIGNALS:
    // The nodes were made again from the catalog.
    void reloaded();
    // The status panels were written for this list position; -1: emptied.
    void volumeStatusShown(int position);
    // A double-click on a volume node while not busy: the contents window's hook.
    void openVolumeRequested(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild(const std::vector<VolumeListEntry>& entries);
    void onDoubleClick();
    void showPicture(QTreeWidgetItem* item);
    void showConnected();
    void showToolTip(QTreeWidgetItem* item, const QString& table);

    Shell& m_shell;
    QLabel& m_panel1;
    QLabel& m_panel2;
    std::map<QString, QString> m_connected;  // by table name in lower case
    std::map<QString, QString> m_notes;      // by table name in lower case
};

}  // namespace kadrix
