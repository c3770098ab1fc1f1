#pragma once

#include "store/Verifications.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <vector>

namespace kadrix {

class AnimatedIcon;
class Shell;

// The window fVerifyHistory: the verifications of one volume, newest first,
// with the date, duration, files and bytes checked and the counts by status
// of each (partial runs marked so); the run selected shows its problems.
class VerificationHistoryWindow : public QWidget {
    Q_OBJECT
public:
    VerificationHistoryWindow(Shell& shell, QWidget* parent);

    // Shows the history of this volume, read from the catalog now; the
    // newest run is selected.
    void showVolume(const QString& tableName, const QString& volumeName);
    // Reads the shown volume's history again (a verification ended).
    void reload();

    [[nodiscard]] const QString& tableName() const { return m_tableName; }
    [[nodiscard]] const std::vector<VerificationRecord>& runs() const { return m_runs; }
    [[nodiscard]] QLabel& infoLabel() { return *m_info; }
    [[nodiscard]] QTreeWidget& runList() { return *m_runList; }
    [[nodiscard]] QLabel& problemsLabel() { return *m_problemsLabel; }
    [[nodiscard]] QTreeWidget& problemList() { return *m_problems; }
    // The reminder at start of the volumes due, kept in the settings file
    // as soon as it is changed.
    [[nodiscard]] QCheckBox& reminder() { return *m_reminder; }
    [[nodiscard]] QSpinBox& reminderDays() { return *m_reminderDays; }

    // The run list's columns.
    enum Column {
        DateColumn,
        EndedColumn,
        FilesColumn,
        BytesColumn,
        SecondsColumn,
        DamagedColumn,
        ModifiedColumn,
        MissingColumn,
        NewColumn,
        UnreadableColumn,
        MovedColumn,
    };

private:
    void showProblems();

    Shell& m_shell;
    QString m_tableName;
    QString m_volumeName;
    std::vector<VerificationRecord> m_runs;
    QLabel* m_info = nullptr;
    QTreeWidget* m_runList = nullptr;
    QLabel* m_problemsLabel = nullptr;
    QTreeWidget* m_problems = nullptr;
    QCheckBox* m_reminder = nullptr;
    QSpinBox* m_reminderDays = nullptr;
    QPushButton* m_close = nullptr;
    AnimatedIcon* m_animation = nullptr;
};

}  // namespace kadrix
