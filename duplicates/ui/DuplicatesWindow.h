#pragma once

#include "duplicates/DuplicateListing.h"
#include "shell/ui/AnimatedIcon.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kadrix {

class Shell;

// The duplicates window fDuplicates: the files catalogued more than once,
// by name and size or by content, as groups that open to their files, the
// largest waste first. A double-click (or Enter) on a file asks the contents
// window for it. Created by the program's "duplicates" command, destroyed when closed.
class DuplicatesWindow : public QWidget {
    Q_OBJECT
public:
    DuplicatesWindow(Shell& shell, QWidget* parent);
    ~DuplicatesWindow() override;

    static inline const QString kIdleCaption = QStringLiteral("Duplicates");
    // The first-start outer size, in twips.
    static constexpr int kWidthTwips = 9000;
    static constexpr int kHeightTwips = 6000;

    enum Column { NameColumn, SizeColumn, WasteColumn, VolumeColumn, PathColumn };

    // Click of "&Find Duplicates": the comparison chosen over every volume,
    // the groups shown. Nothing while BusyFlag is set; by content is refused
    // with a message when no volume has content hashes.
    void findClick();
    // Click of "&Abort": asks the run to stop.
    void abortClick();
    // The catalog changed (a volume catalogued, deleted; another catalog):
    // whether content hashes exist is looked up again. Another catalog also
    // clears the groups, which named its volumes.
    void catalogChanged();
    void databaseChanged();
    // A volume was catalogued again or deleted: its keys changed, so groups
    // that name it are cleared rather than lead to other entries.
    void volumeChanged(const QString& tableName);

    // "Open File" and "Open Containing Folder" of a file's context menu:
    // called with its volume table and INDEXKEY; the program opens it.
    void setOpenOnMedium(
        std::function<void(const QString& tableName, std::int64_t indexKey, bool folder)> open);
    // Ctrl+F: the program's search.
    void setSearchCommand(std::function<void()> search);

    // The groups shown have been found at least once.
    [[nodiscard]] bool hasResult() const { return m_hasResult; }
    [[nodiscard]] bool running() const { return m_running; }

    [[nodiscard]] QRadioButton& byName() const { return *m_byName; }
    [[nodiscard]] QRadioButton& byContent() const { return *m_byContent; }
    [[nodiscard]] QLabel& hashNote() const { return *m_hashNote; }
    [[nodiscard]] QPushButton& findButton() const { return *m_find; }
    [[nodiscard]] QPushButton& abortButton() const { return *m_abort; }
    [[nodiscard]] QTreeWidget& groups() const { return *m_groups; }
    [[nodiscard]] QLabel& summary() const { return *m_summary; }
    [[nodiscard]] QAction& openFileAction() const { return *m_openFile; }
    [[nodiscard]] QAction& openFolderAction() const { return *m_openFolder; }
    [[nodiscard]] QAction& searchAction() const { return *m_searchAction; }

    // The file of a row: its volume table and INDEXKEY; none for a group's row.
    struct RowFile {
        QString tableName;
        std::int64_t indexKey = 0;
    };
    [[nodiscard]] std::optional<RowFile> fileOf(const QTreeWidgetItem* item) const;
    // A file's row asked for: the contents window shows it.
    void openInContents(const QTreeWidgetItem* item);

    // Places the window at this outer rectangle (pixels), kept on screen.
    void placeAt(const QRect& outer);

Q_SIGNALS:
    // The window is closing; its rectangle can still be read.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void arrangeControls(double dpi);
    void showListing(const DuplicateListing& listing, const std::vector<QString>& volumeNames,
                     DuplicateBasis basis);
    void showSummary(const DuplicateListing& listing, DuplicateBasis basis);
    void updateHashChoice();
    void updateOpenActions();
    void openSelected(bool containingFolder);
    void clearGroups(const QString& summary);
    void restoreRemembered();
    void saveRemembered() const;

    Shell& m_shell;
    QRadioButton* m_byName = nullptr;
    QRadioButton* m_byContent = nullptr;
    QLabel* m_hashNote = nullptr;
    QPushButton* m_find = nullptr;
    QPushButton* m_abort = nullptr;
    QTreeWidget* m_groups = nullptr;
    QLabel* m_summary = nullptr;
    QProgressBar* m_progress = nullptr;
    QAction* m_openFile = nullptr;
    QAction* m_openFolder = nullptr;
    QAction* m_searchAction = nullptr;
    AnimatedIcon* m_animation = nullptr;
    std::function<void(const QString&, std::int64_t, bool)> m_openOnMedium;
    std::function<void()> m_search;
    // The volume tables of the groups shown, by the positions the rows keep.
    std::vector<QString> m_tables;
    std::optional<QRect> m_placement;
    bool m_hasResult = false;
    bool m_running = false;
    bool m_closeAfterRun = false;
    bool m_shownOnce = false;
};

}  // namespace kadrix
