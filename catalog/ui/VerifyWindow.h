#pragma once

#include "catalog/VolumeVerify.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>

namespace kadrix {

class AnimatedIcon;
class Shell;

// The window fVerify of "Verify Volume": while a volume's medium is read, how
// far it got with an abort button; then the summary of the run, its counts
// by status and each problem with its status and what differs.
class VerifyWindow : public QWidget {
    Q_OBJECT
public:
    VerifyWindow(Shell& shell, QWidget* parent);

    // Verifies in the busy state, showing bytes read, the rate and the time
    // left; "&Abort" (or closing the window) stops the run, whose checks so
    // far are kept as a partial run of the history. Then shows the result.
    const VerifyResult& run(const VerifyRequest& request, const QString& volumeName);

    [[nodiscard]] const VerifyResult& result() const { return m_result; }
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] const QString& tableName() const { return m_tableName; }

    [[nodiscard]] QLabel& volumeLabel() { return *m_volume; }
    [[nodiscard]] QLabel& progressLabel() { return *m_progressText; }
    [[nodiscard]] QProgressBar& progressBar() { return *m_bar; }
    [[nodiscard]] QPushButton& abortButton() { return *m_abort; }
    [[nodiscard]] QLabel& summaryLabel() { return *m_summary; }
    [[nodiscard]] QLabel& countsLabel() { return *m_counts; }
    [[nodiscard]] QTreeWidget& problemList() { return *m_problems; }
    [[nodiscard]] QPushButton& closeButton() { return *m_close; }

    // The problem list's columns.
    enum Column { StatusColumn, PathColumn, DetailColumn };

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showResult(const QString& volumeName, const QString& folder);

    Shell& m_shell;
    QLabel* m_volume = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_abort = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_problemsCaption = nullptr;
    QTreeWidget* m_problems = nullptr;
    QPushButton* m_close = nullptr;
    AnimatedIcon* m_animation = nullptr;
    VerifyResult m_result;
    QString m_tableName;
    std::atomic<bool> m_stop{false};  // "&Abort": the reading stops
    bool m_running = false;
    bool m_closeAfterRun = false;
};

}  // namespace kadrix
