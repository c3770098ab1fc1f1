#pragma once

#include "catalog/ui/AtRiskModel.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTreeView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace kadrix {

class AnimatedIcon;
class Shell;

// The files held on fewer volumes than wanted, grouped by volume, with the
// files never hashed apart: what `kadrix-cli at-risk` reports, from the same
// core calls. The catalogue is read on a worker thread while this thread
// keeps the windows painted and the abort button working; another count of
// copies or another volume is counted again from the files already read.
class AtRiskWindow : public QWidget {
    Q_OBJECT
public:
    AtRiskWindow(Shell& shell, QWidget* parent);
    ~AtRiskWindow() override;

    static inline const QString kIdleCaption = QStringLiteral("At Risk");
    static inline const QString kBusyCaption = QStringLiteral("Finding files at risk...");

    // Reads the catalogue's files again and shows the report ("&Refresh",
    // and the first showing).
    void refresh();
    // The report again from the files read, for the copies and the volume
    // chosen now.
    void recount();
    // Asks a run to stop; the window then lists nothing until the next one.
    void abortClick();

    // The catalogue changed (a volume catalogued, deleted or renamed, another
    // database): read again when shown, else at the next showing.
    void catalogChanged();

    // "Open File" and "Open Containing Folder" of the selected file: called
    // with its volume table and INDEXKEY.
    void setOpenOnMedium(
        std::function<void(const QString& tableName, std::int64_t indexKey, bool folder)> open);

    [[nodiscard]] QSpinBox& copies() const { return *m_copies; }
    [[nodiscard]] QComboBox& volume() const { return *m_volume; }
    [[nodiscard]] QPushButton& refreshButton() const { return *m_refresh; }
    [[nodiscard]] QPushButton& abortButton() const { return *m_abort; }
    [[nodiscard]] QTreeView& tree() const { return *m_tree; }
    [[nodiscard]] AtRiskModel& model() const { return *m_model; }
    [[nodiscard]] QLabel& summary() const { return *m_summary; }
    [[nodiscard]] QAction& openFileAction() const { return *m_openFile; }
    [[nodiscard]] QAction& openFolderAction() const { return *m_openFolder; }
    [[nodiscard]] bool running() const { return m_running; }

    // Called once a run has ended and its result is shown, for tests.
    std::function<void()> onShown;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void run(bool reload);
    void showResult(std::shared_ptr<const AtRiskShown> shown);
    void fillVolumeChoice();
    void setRunning(bool running);
    void openSelected(bool containingFolder);
    void updateOpenActions();

    Shell& m_shell;
    QSpinBox* m_copies = nullptr;
    QComboBox* m_volume = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_abort = nullptr;
    QTreeView* m_tree = nullptr;
    AtRiskModel* m_model = nullptr;
    QLabel* m_summary = nullptr;
    QAction* m_openFile = nullptr;
    QAction* m_openFolder = nullptr;
    AnimatedIcon* m_animation = nullptr;
    std::function<void(const QString&, std::int64_t, bool)> m_openOnMedium;

    // The files read last, kept for counting again without reading.
    std::shared_ptr<const CatalogContents> m_contents;
    std::vector<QString> m_names;  // display names, by table position
    bool m_stale = true;           // the catalogue changed since it was read
    std::uint64_t m_changes = 0;   // changes told so far
    bool m_rerun = false;          // a change came during a run
    bool m_running = false;
    bool m_closeAfterRun = false;
};

}  // namespace kadrix
