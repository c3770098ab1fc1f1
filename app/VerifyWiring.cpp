/*
 * Lets the user verify the selected volume against its medium, look at its past verifications and
 * see when it was last verified. The verify command finds the medium's folder, runs the check in a
 * window and then refreshes what depends on the result: tool tips, the status bar's third panel
 * and an open history window. The dates are kept in m_last, read again after each reload of the
 * volume tree and each run. An event filter on the main window gives one reminder of volumes due
 * for verification.
 */
#include "app/VerifyWiring.h"

#include "catalog/FolderExclusion.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/StoredVolume.h"
#include "catalog/VerifyReport.h"
#include "catalog/ui/VerificationHistoryWindow.h"
#include "catalog/ui/VerifyWindow.h"
#include "settings/VerifyReminder.h"
#include "shell/Startup.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace kadrix {

namespace {

const char* const kWiringName = "VerifyWiring";
// The reminder at start lists this many volumes, then how many more.
constexpr int kReminderLines = 20;

void bringToFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

// Held by value, so verify() can still use the table name after the run, whatever has become of
// the selection.
struct SelectedVolume {
    QString tableName;
    QString name;  // as the list shows it
};

// Lives as long as the main window; holds its verify and history windows.
class VerifyWiring : public QObject {
public:
    VerifyWiring(Shell& shell, VolumesWindow& main) : QObject(&main), m_shell(shell), m_main(main) {
        setObjectName(QLatin1String(kWiringName));
        main.setCommand(QStringLiteral("verify"), [this] { verify(); });
        main.setCommand(QStringLiteral("history"), [this] { showHistory(); });

        // Beside the two status panels, which keep their texts.
        m_panel = new QLabel(&main.statusBarControl());
        m_panel->setObjectName(QStringLiteral("Panel3"));
        m_panel->setFrameShape(QFrame::StyledPanel);
        m_panel->setFrameShadow(QFrame::Sunken);
        m_panel->setTextFormat(Qt::PlainText);
        // It gives way in a narrow window (its tip keeps the date): the
        // window's minimum width stays as it was.
        m_panel->setMinimumWidth(1);
        main.statusBarControl().addWidget(m_panel, 0);
        m_panel->hide();

        // Connected only after m_panel exists, because both slots reach clearPanel(), which uses
        // it without a test.
        VolumeTree& tree = main.volumeTree();
        connect(&tree, &VolumeTree::reloaded, this, &VerifyWiring::refreshLastVerified);
        connect(&tree, &VolumeTree::volumeStatusShown, this, &VerifyWiring::showPanel);
        // The history shown belongs to the catalog just left.
        connect(&shell, &Shell::databaseChanged, this, [this] {
            if (history != nullptr)
                history->close();
        });
        connect(&shell, &Shell::volumeDeleted, this, [this](const QString& table) {
            if (history != nullptr && history->tableName().compare(table, Qt::CaseInsensitive) == 0)
                history->close();
        });
        main.installEventFilter(this);
    }

    QPointer<VerifyWindow> verifying;
    QPointer<VerificationHistoryWindow> history;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once, when the main window is first shown after its start-up.
        if (watched == &m_main && event->type() == QEvent::Show && !m_reminded &&
            m_shell.state().StartupDone) {
            // Set before the timer is started, so another Show event cannot queue a second
            // reminder. The zero timer lets the handling of this event finish before a message box
            // opens. Show events before StartupDone do not use up the reminder.
            m_reminded = true;
            QTimer::singleShot(0, this, &VerifyWiring::remindOfDueVolumes);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    [[nodiscard]] std::optional<SelectedVolume> selected() const {
        const AppState& state = m_shell.state();
        VolumeTree& tree = m_main.volumeTree();
        QTreeWidgetItem* node = tree.selectedNode();
        // Volume nodes start at index 2: node 5 is VolumeTables[3]. With nothing selected the
        // index must come out below 2, since node is used right after this test.
        const int index = tree.nodeIndex(node);
        if (index < 2 || index - 2 >= int(state.VolumeTables.size()))
            return std::nullopt;
        return SelectedVolume{state.VolumeTables[std::size_t(index - 2)], node->text(0)};
    }

    void verify() {
        AppState& state = m_shell.state();
        const std::optional<SelectedVolume> volume = selected();
        if (!volume) {
            m_shell.prompter().message(
                QStringLiteral("Select the volume to verify in the list first."));
            return;
        }
        LinuxDriveSystem drives(settingsPathOf(state));
        QString folder = connectedFolderOf(state.DatabasePath, drives, volume->tableName);
        // No connected medium was found, so the user points to the folder, starting from /media if
        // there is one and otherwise from the home folder. Cancelling returns an empty folder and
        // ends the command before a window is made.
        if (folder.isEmpty()) {
            const QString media = QStringLiteral("/media");
            folder = m_shell.prompter().chooseFolder(
                QStringLiteral("Where is the medium of \"%1\"?").arg(volume->name),
                QFileInfo(media).isDir() ? media : QDir::homePath());
            if (folder.isEmpty())
                return;
        }
        VerifyRequest request;
        request.databasePath = state.DatabasePath;
        request.tableName = volume->tableName;
        request.folder = folder;
        request.exclude =
            volumeExclusionsFor(state.DatabasePath, settingsPathOf(state), volume->tableName);
        // Each run gets a new window, and the pointer follows the latest. It is shown before
        // run(), and the steps after run() count on the check being over when it returns.
        verifying = new VerifyWindow(m_shell, &m_main);
        bringToFront(*verifying);
        (void)verifying->run(request, volume->name);
        // The run wrote its history into the catalog: no change of the list.
        Q_EMIT m_shell.catalogWritten();
        refreshLastVerified();
        if (history != nullptr &&
            history->tableName().compare(volume->tableName, Qt::CaseInsensitive) == 0)
            history->reload();
    }

    void showHistory() {
        const std::optional<SelectedVolume> volume = selected();
        if (!volume) {
            m_shell.prompter().message(
                QStringLiteral("Select the volume whose verifications to show in the list "
                               "first."));
            return;
        }
        // One history window serves all volumes: if it is open, it is switched to the selected
        // one.
        if (history == nullptr)
            history = new VerificationHistoryWindow(m_shell, &m_main);
        history->showVolume(volume->tableName, volume->name);
        bringToFront(*history);
    }

    // The tool tips' and the panel's dates, after every reload and run.
    void refreshLastVerified() {
        // Cleared first, so that no date from the previous state stays visible if the read fails
        // or the selection has changed.
        clearPanel();
        const AppState& state = m_shell.state();
        try {
            Database db = Database::openForReading(state.DatabasePath);
            m_last = lastVerifications(db, state.VolumeTables);
        } catch (const std::exception&) {
            // The list says what is wrong with the catalog.
            m_last.clear();
        }
        // A volume never verified has no note: the list of a user who never
        // verifies stays as it was.
        std::map<QString, QString> notes;
        // An entry without a time stands for a volume never verified and is passed over.
        for (const auto& [table, last] : m_last) {
            if (last)
                notes.emplace(table, QStringLiteral("last verified ") + verifyTimeText(*last));
        }
        m_main.volumeTree().setNotes(std::move(notes));
        // A run ends with the verified volume still selected and shown.
        const int p = state.SelectedVolume;
        const int index = m_main.volumeTree().nodeIndex(m_main.volumeTree().selectedNode());
        if (p >= 0 && index == p + 2)
            showPanel(p);
    }

    // Shown for a verified volume alone, so that the two status panels
    // keep the whole bar otherwise.
    void showPanel(int position) {
        const AppState& state = m_shell.state();
        // The keys of m_last are in lower case, hence toLower(). A position out of range is
        // treated like a table that is not in the map: the panel is cleared.
        const auto it = position >= 0 && position < int(state.VolumeTables.size())
                            ? m_last.find(state.VolumeTables[std::size_t(position)].toLower())
                            : m_last.end();
        if (it == m_last.end() || !it->second) {
            clearPanel();
            return;
        }
        // The panel takes the first ten characters, so this text must begin with a date of that
        // length.
        const QString when = verifyTimeText(*it->second);
        // The date alone fits beside the free space; the tip has the time.
        m_panel->setText(QStringLiteral("verified ") + when.left(10));
        m_panel->setToolTip(QStringLiteral("last verified ") + when);
        m_panel->show();
    }

    // Hiding matters as much as emptying: a hidden widget takes no room in the status bar.
    void clearPanel() {
        m_panel->clear();
        m_panel->setToolTip({});
        m_panel->hide();
    }

    // Stays silent when the reminder is switched off, when nothing is due and when the catalog
    // cannot be read, so starting the program is not held up by a message without use.
    void remindOfDueVolumes() {
        const AppState& state = m_shell.state();
        const VerifyReminder reminder = readVerifyReminder(settingsPathOf(state));
        if (!reminder.atStart)
            return;
        std::vector<DueVolumeEntry> due;
        try {
            due = readDueVolumes(state.DatabasePath, state.settings.AutoCap, reminder.days,
                                 QDateTime::currentSecsSinceEpoch());
        } catch (const std::exception&) {
            return;
        }
        if (due.empty())
            return;
        QStringList lines{
            QStringLiteral("Volumes not verified for %1 days or never:").arg(reminder.days),
            QString()};
        // With 23 volumes due, 20 are listed and "and 3 more." follows; with exactly 20 there is
        // no such line.
        for (std::size_t i = 0; i < due.size() && i < std::size_t(kReminderLines); ++i)
            lines << dueVolumeLine(due[i]);
        if (due.size() > std::size_t(kReminderLines))
            lines << QStringLiteral("and %1 more.").arg(due.size() - std::size_t(kReminderLines));
        lines << QString() << QStringLiteral("Verify Volume checks the selected volume's medium.");
        m_shell.prompter().message(lines.join(QLatin1Char('\n')),
                                   QStringLiteral("Verification due"));
    }

    Shell& m_shell;
    VolumesWindow& m_main;
    QLabel* m_panel = nullptr;
    // No time means the volume has no verification on record.
    std::map<QString, std::optional<std::int64_t>> m_last;  // by table in lower case
    // Never set back, so the reminder comes at most once for each main window.
    bool m_reminded = false;
};

// VerifyWiring has no Q_OBJECT, so the object name is what identifies it here.
const VerifyWiring* wiringOf(const VolumesWindow& main) {
    return main.findChild<VerifyWiring*>(QLatin1String(kWiringName), Qt::FindDirectChildrenOnly);
}

}  // namespace

// Call this once for each main window: every call adds another wiring object and another status
// panel.
void installVerifyCommands(Shell& shell, VolumesWindow& main) {
    new VerifyWiring(shell, main);
}

// Gives the window of the latest run, or null before the first run and after that window is
// destroyed.
VerifyWindow* verifyWindow(const VolumesWindow& main) {
    const VerifyWiring* wiring = wiringOf(main);
    return wiring ? wiring->verifying.data() : nullptr;
}

VerificationHistoryWindow* verificationHistoryWindow(const VolumesWindow& main) {
    const VerifyWiring* wiring = wiringOf(main);
    return wiring ? wiring->history.data() : nullptr;
}

}  // namespace kadrix
