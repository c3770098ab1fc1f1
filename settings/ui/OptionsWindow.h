#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

namespace kadrix {

class AnimatedIcon;
class ExclusionsDialog;
class Shell;

// The options window fOptions: the five preferences of the settings file,
// read from the file when it opens and written, and applied, by "&Save
// Options"; and the compaction of the current catalog database.
class OptionsWindow : public QWidget {
    Q_OBJECT
public:
    // driveEntries: the system's drive list as the drive list shows it
    // ("c: [/]", ...), first to last.
    OptionsWindow(Shell& shell, const QStringList& driveEntries, QWidget* parent);

    // The six entries of Combo1; an entry's position is its SortMode.
    static const QStringList& sortEntries();
    // The window's outer size in twips, frame included.
    static QSize outerTwips() { return {3795, 4830}; }

    // Click of Command1 "&Save Options": writes and applies, then closes.
    void saveClick();
    // Click of Command4 "&Compact current database". False when it failed
    // (said in a message; the database is as it was).
    bool compactClick();

    [[nodiscard]] QRadioButton& option1(int n) { return *m_option1[std::size_t(n)]; }
    [[nodiscard]] QCheckBox& check2() { return *m_check2; }
    [[nodiscard]] QCheckBox& check3() { return *m_check3; }
    [[nodiscard]] QComboBox& combo1() { return *m_combo1; }
    [[nodiscard]] QComboBox& drive1() { return *m_drive1; }
    [[nodiscard]] QPushButton& command1() { return *m_command1; }
    [[nodiscard]] QPushButton& command4() { return *m_command4; }
    // "E&xclusions...": the default list of folders a catalogue leaves
    // out (the section Exclude), edited in a box of its own and written by Save.
    [[nodiscard]] QPushButton& command5() { return *m_command5; }
    // Opens the list's editor (window-modal); its OK makes the edited list Save's.
    ExclusionsDialog* exclusionsClick();
    // The default list as Save writes it; nothing when it was not edited.
    [[nodiscard]] const std::optional<QStringList>& editedExclusions() const {
        return m_exclusions;
    }
    [[nodiscard]] AnimatedIcon& animation() { return *m_animation; }

private:
    void load(const QStringList& driveEntries);

    Shell& m_shell;
    std::array<QRadioButton*, 3> m_option1{};
    QButtonGroup* m_runStyle = nullptr;
    QCheckBox* m_check2 = nullptr;
    QCheckBox* m_check3 = nullptr;
    QComboBox* m_combo1 = nullptr;
    QComboBox* m_drive1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command4 = nullptr;
    QPushButton* m_command5 = nullptr;
    std::optional<QStringList> m_exclusions;
    std::int16_t m_storedSortMode = 0;
    AnimatedIcon* m_animation = nullptr;
    // Whether Save writes Drive: the file held one, or the user picked an entry.
    bool m_driveStored = false;
    bool m_driveChosen = false;
    int m_loadedDrive = -1;
};

}  // namespace kadrix
