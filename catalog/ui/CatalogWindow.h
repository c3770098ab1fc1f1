#pragma once

#include "shell/ui/AnimatedIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace kadrix {

class BusyScope;
struct CatalogOutcome;
struct CatalogRequest;
class Database;
class DriveSystem;
class ExclusionsDialog;
struct IdentifiedAnswer;
struct IdentifiedVolume;
class Shell;

// The catalog window fCatalog: pick a drive, choose whether descriptions are
// carried over, catalogue. Not modal; it stays open for the next medium and
// is destroyed when closed.
class CatalogWindow : public QWidget {
    Q_OBJECT
public:
    CatalogWindow(Shell& shell, DriveSystem& drives, QWidget* parent);
    ~CatalogWindow() override;

    // The drive list's entry that maps another folder to a free letter.
    static inline const QString kOtherFolder = QStringLiteral("Other folder...");

    // Click of Command1: the catalog command.
    void catalogClick();
    // Click of Command2: abort while busy, else close and show the main window.
    void closeClick();
    // Fills Drive1 from the drive layer and preselects the Drive setting.
    void loadDrives();

    [[nodiscard]] QComboBox& drive1() { return *m_drive1; }
    [[nodiscard]] QCheckBox& check1() { return *m_check1; }
    // "Hash file contents": the run also stores each file's content hash.
    [[nodiscard]] QCheckBox& check2() { return *m_check2; }
    // "Look inside archives": the run also lists the members of archives.
    [[nodiscard]] QCheckBox& check3() { return *m_check3; }
    // The folders the next run leaves out, and "E&xclude...", which edits them.
    [[nodiscard]] QLabel& label3() { return *m_label3; }
    [[nodiscard]] QPushButton& command3() { return *m_command3; }
    // The patterns the next run leaves out: the ones remembered for the
    // drive's volume, else the options window's default, as edited here.
    [[nodiscard]] const QStringList& exclusions() const { return m_exclusions; }
    // Click of Command3: opens the list's editor (window-modal); its OK
    // makes the edited list this window's.
    ExclusionsDialog* exclusionsClick();
    // "Read photo and music details": the run also reads photo and music metadata.
    [[nodiscard]] QCheckBox& check4() { return *m_check4; }
    [[nodiscard]] QPushButton& command1() { return *m_command1; }
    [[nodiscard]] QPushButton& command2() { return *m_command2; }
    [[nodiscard]] QLabel& label1() { return *m_label1; }
    [[nodiscard]] QProgressBar& progressBar1() { return *m_progress; }
    // The run's status line: what the walk has found so far, then what the
    // run catalogued, until the next run.
    [[nodiscard]] QLabel& label2() { return *m_label2; }
    [[nodiscard]] AnimatedIcon& animation() { return *m_animation; }

    // How long the run waits for a drive to get ready; the standard 15
    // seconds unless a test shortens it.
    std::optional<std::chrono::milliseconds> driveWait;

    // Called when the run reaches a phase, for tests and the screenshots: the
    // caption has just been set.
    std::function<void(const QString& caption)> onCaption;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void driveActivated(int index);
    void fillDrives();
    void selectDrive(const QString& driveSetting);
    void driveSettingChanged();
    void preselectFirstStart();
    void mapOtherFolder();
    void restoreIdle();
    // The end of a run, before its message: the lists told, the window idle.
    void endRun(const CatalogOutcome& outcome, bool wentBusy, std::chrono::milliseconds elapsed,
                BusyScope& busy);
    // The catalog command's request as this window fills it.
    [[nodiscard]] CatalogRequest catalogRequest(const QString& drive);
    // The question before a re-catalogue with the box unticked.
    [[nodiscard]] IdentifiedAnswer askKeepDescriptions(Database& db, const IdentifiedVolume& found);
    void fitSize();
    // Offers the list for the drive now chosen: its volume's own, else the default.
    void offerExclusions();
    void showExclusions();

    Shell& m_shell;
    DriveSystem& m_drives;
    QComboBox* m_drive1 = nullptr;
    QCheckBox* m_check1 = nullptr;
    QCheckBox* m_check2 = nullptr;
    QCheckBox* m_check3 = nullptr;
    QCheckBox* m_check4 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QLabel* m_label3 = nullptr;
    QStringList m_exclusions;
    // Whose list it is: the volume table it was remembered for; empty: the default.
    QString m_exclusionsOf;
    bool m_exclusionsEdited = false;  // by the user since they were offered
    QLabel* m_label1 = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_label2 = nullptr;
    AnimatedIcon* m_animation = nullptr;
    int m_lastDrive = 0;
    // The Drive setting the list was last preselected from; empty when none
    // was stored.
    QString m_preselected;
    bool m_running = false;
};

}  // namespace kadrix
