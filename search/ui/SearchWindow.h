#pragma once

#include "search/MoreCriteria.h"
#include "search/SearchCriteria.h"
#include "search/ui/ResultBox.h"
#include "search/ui/SummaryLabel.h"
#include "shell/ui/AnimatedIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QString>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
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
    // The criteria of the "More criteria" tab as its controls hold them now,
    // and those values put into its controls.
    [[nodiscard]] MoreCriteria moreCriteria() const;
    void setMoreCriteria(const MoreCriteria& more);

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

    // What the area below the label shows, chosen by three buttons at the
    // right of the size criterion's first row: the result box, the sortable
    // hits grouped by volume with their counts, or the more criteria.
    enum View { TextView = 0, ListView = 1, MoreView = 2 };
    [[nodiscard]] QStackedWidget& views() const { return *m_views; }
    [[nodiscard]] QToolButton& viewButton(View view) const { return *m_viewButton[view]; }
    void showView(View view);
    [[nodiscard]] QTreeWidget& hitList() const { return *m_hitList; }
    // The last run in one line ("12 found in 2 volumes", an abort said first).
    [[nodiscard]] SummaryLabel& summary() const { return *m_summary; }
    // The controls of the more criteria, by their object names.
    [[nodiscard]] QCheckBox& modifiedAfterCheck() const { return *m_afterCheck; }
    [[nodiscard]] QDateEdit& modifiedAfter() const { return *m_after; }
    [[nodiscard]] QCheckBox& modifiedBeforeCheck() const { return *m_beforeCheck; }
    [[nodiscard]] QDateEdit& modifiedBefore() const { return *m_before; }
    [[nodiscard]] QCheckBox& wholeNameCheck() const { return *m_wholeNameCheck; }
    [[nodiscard]] QLineEdit& wholeName() const { return *m_wholeName; }
    [[nodiscard]] QCheckBox& detailsCheck() const { return *m_detailsCheck; }
    [[nodiscard]] QLineEdit& details() const { return *m_details; }
    [[nodiscard]] QRadioButton& wildcards() const { return *m_wildcards; }
    [[nodiscard]] QRadioButton& regularExpression() const { return *m_regex; }
    [[nodiscard]] QCheckBox& foldersOnly() const { return *m_foldersOnly; }
    [[nodiscard]] QCheckBox& sizeCheck() const { return *m_sizeCheck; }
    [[nodiscard]] QLineEdit& sizeFrom() const { return *m_sizeFrom; }
    [[nodiscard]] QLineEdit& sizeTo() const { return *m_sizeTo; }
    [[nodiscard]] QComboBox& sizeUnit() const { return *m_sizeUnit; }
    [[nodiscard]] QComboBox& volume() const { return *m_volume; }

    // "Open File" and "Open Containing Folder" of the hit list's context menu:
    // called with the selected hit's volume table and INDEXKEY.
    void setOpenOnMedium(
        std::function<void(const QString& tableName, std::int64_t indexKey, bool folder)> open);
    [[nodiscard]] QAction& openFileAction() const { return *m_openFile; }
    [[nodiscard]] QAction& openFolderAction() const { return *m_openFolder; }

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
    QWidget* createMoreCriteria(double dpi);
    void moreCriteriaChanged();
    void fillVolumeChoice();
    void showHits(const SearchResult& result);
    void loadRemembered();
    void saveRemembered() const;
    void applyMinimumSize();
    [[nodiscard]] int scopeForRun() const;
    void openSelectedHit(bool containingFolder);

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
    QStackedWidget* m_views = nullptr;
    QToolButton* m_viewButton[3] = {};
    QTreeWidget* m_hitList = nullptr;
    SummaryLabel* m_summary = nullptr;
    QCheckBox* m_afterCheck = nullptr;
    QDateEdit* m_after = nullptr;
    QCheckBox* m_beforeCheck = nullptr;
    QDateEdit* m_before = nullptr;
    QCheckBox* m_wholeNameCheck = nullptr;
    QLineEdit* m_wholeName = nullptr;
    QCheckBox* m_detailsCheck = nullptr;
    QLineEdit* m_details = nullptr;
    QRadioButton* m_wildcards = nullptr;
    QRadioButton* m_regex = nullptr;
    QCheckBox* m_foldersOnly = nullptr;
    QCheckBox* m_sizeCheck = nullptr;
    QLineEdit* m_sizeFrom = nullptr;
    QLineEdit* m_sizeTo = nullptr;
    QComboBox* m_sizeUnit = nullptr;
    QComboBox* m_volume = nullptr;
    QAction* m_openFile = nullptr;
    QAction* m_openFolder = nullptr;
    std::function<void(const QString&, std::int64_t, bool)> m_openOnMedium;
    // The volume chosen, kept while the list of choices is filled again.
    QString m_volumeTable;

    // The table of a one-volume scope; lost when another database opened.
    QString m_scopeTable;
    bool m_scopeLost = false;
    bool m_running = false;
    bool m_closeAfterRun = false;
    bool m_shownOnce = false;
};

}  // namespace kadrix
