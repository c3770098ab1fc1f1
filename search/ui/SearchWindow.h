#pragma once

#include "search/SearchCriteria.h"
#include "search/ui/ResultBox.h"
#include "shell/ui/AnimatedIcon.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <functional>

namespace kadrix {

class Shell;

// The search window fSearch: the four criteria, the run with its progress in
// the caption and its abort button, and the result box. Created by ShowSearch
// and destroyed when closed; it may stay open while the user works elsewhere.
class SearchWindow : public QWidget {
    Q_OBJECT
public:
    SearchWindow(Shell& shell, QWidget* parent);
    ~SearchWindow() override;

    static inline const QString kIdleCaption = QStringLiteral("Filename Search Tool");
    // The smallest outer size the resize rule allows, in twips.
    static constexpr int kMinimumWidthTwips = 7250;
    static constexpr int kMinimumHeightTwips = 5220;

    // The click of each check box: enables what the checked boxes switch on,
    // and Find, Clear and the result box when any is checked; true then.
    bool UpdateCriteriaControls();
    // The criteria as the controls hold them now.
    [[nodiscard]] SearchCriteria criteria() const;

    // Click of Command1 "&Find Matching Files...": the search run.
    void findClick();
    // Click of Command2 "&Clear": every box unchecked, the texts kept.
    void clearClick();
    // Click of Command3 "&Abort": asks the run to stop at its next hit.
    void abortClick();

    // SearchScope has just been set for this window: a one-volume scope is
    // remembered by its table, so that the volume is found again (or known
    // to be gone) when the volume list changes.
    void scopeChosen();
    // The shell's signals this window follows.
    void volumeListChanged();
    void databaseChanged();

    [[nodiscard]] QCheckBox& check(int n) const;       // Check1 .. Check4
    [[nodiscard]] QLineEdit& text(int n) const;        // Text1 .. Text5
    [[nodiscard]] QRadioButton& option2(int i) const;  // Option2(0), Option2(1)
    [[nodiscard]] QPushButton& command1() const { return *m_command1; }
    [[nodiscard]] QPushButton& command2() const { return *m_command2; }
    [[nodiscard]] QPushButton& command3() const { return *m_command3; }
    [[nodiscard]] QLabel& label4() const { return *m_label4; }
    [[nodiscard]] ResultBox& list1() const { return *m_list1; }
    [[nodiscard]] AnimatedIcon& animation() const { return *m_animation; }

    // Called with every new caption (the run's progress), for tests.
    std::function<void(const QString& caption)> onCaption;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The controls with their captions and first states, then their places.
    void createControls(double dpi);
    void arrangeControls(double dpi);
    QGroupBox* criterionBox(const QString& name, QCheckBox* check, QLineEdit* text);
    void applyMinimumSize();
    [[nodiscard]] int scopeForRun() const;

    Shell& m_shell;
    QCheckBox* m_check[4] = {};
    QLineEdit* m_text[5] = {};
    QRadioButton* m_option2[2] = {};
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QLabel* m_label4 = nullptr;
    ResultBox* m_list1 = nullptr;
    AnimatedIcon* m_animation = nullptr;

    // The table of a one-volume scope; lost when another database opened.
    QString m_scopeTable;
    bool m_scopeLost = false;
    bool m_running = false;
    bool m_closeAfterRun = false;
    bool m_shownOnce = false;
};

}  // namespace kadrix
