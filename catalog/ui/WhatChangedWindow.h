#pragma once

#include "catalog/VolumeDiff.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <optional>

namespace kadrix {

class LinuxDriveSystem;
class Shell;

// The window fWhatChanged: a catalogued volume and the folder its medium is
// mounted at (found when it is connected, else chosen), what changed on the
// medium since its catalogue as a tree of the added, removed and changed
// entries, and a new catalogue of the volume that keeps its descriptions.
// Not modal; destroyed when closed.
class WhatChangedWindow : public QWidget {
    Q_OBJECT
public:
    // media: the system's mounts, where connected volumes are found.
    WhatChangedWindow(Shell& shell, LinuxDriveSystem& media, QWidget* parent);
    ~WhatChangedWindow() override;

    // Chooses the volume of this table (the main window's selected one) and
    // looks for its medium; nothing while a run is on.
    void chooseVolume(const QString& tableName);
    // The volume list again (a volume catalogued, renamed, deleted; another
    // catalog), the chosen volume kept where it is still there.
    void reloadVolumes();

    // "Co&mpare": the medium at the folder against the volume's catalogue.
    void compareClick();
    // "&Catalogue Again": the volume catalogued anew from the folder, with
    // its descriptions, archives and hashes as before; then compared again.
    void catalogueAgainClick();
    // "&Browse...": the folder chosen through the prompter's folder dialog.
    void browseClick();
    // "C&lose": abort while busy, else close.
    void closeClick();

    [[nodiscard]] QComboBox& volumeList() { return *m_volume; }
    [[nodiscard]] QLineEdit& folderField() { return *m_folder; }
    [[nodiscard]] QLabel& whereLabel() { return *m_where; }
    [[nodiscard]] QTreeWidget& changeTree() { return *m_tree; }
    // "12 added, 3 removed, 5 changed" after a comparison.
    [[nodiscard]] QLabel& countsLabel() { return *m_counts; }
    // What the last run did or why it could not (a line under the tree).
    [[nodiscard]] QLabel& statusLabel() { return *m_status; }
    [[nodiscard]] QPushButton& compareButton() { return *m_compare; }
    [[nodiscard]] QPushButton& againButton() { return *m_again; }
    [[nodiscard]] QPushButton& browseButton() { return *m_browse; }
    [[nodiscard]] QPushButton& closeButton() { return *m_close; }
    // The last comparison, while it stands for the chosen volume and folder.
    [[nodiscard]] const std::optional<VolumeDiffResult>& lastResult() const { return m_result; }

    // The columns of the change tree.
    enum Column { NameColumn, ChangeColumn, CataloguedColumn, NowColumn };

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void volumeActivated();
    void findMount();
    void clearResult();
    void showResult(const VolumeDiffResult& result);
    // The comparison's end when it is no comparison: what to tell the user.
    [[nodiscard]] QString failureText(const VolumeDiffResult& result) const;
    [[nodiscard]] QString chosenTable() const;
    [[nodiscard]] QString chosenName() const;
    void setRunning(bool running);
    void updateButtons();

    Shell& m_shell;
    LinuxDriveSystem& m_media;
    QComboBox* m_volume = nullptr;
    QLineEdit* m_folder = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_where = nullptr;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_compare = nullptr;
    QPushButton* m_again = nullptr;
    QPushButton* m_close = nullptr;
    std::optional<VolumeDiffResult> m_result;
    bool m_running = false;
};

}  // namespace kadrix
