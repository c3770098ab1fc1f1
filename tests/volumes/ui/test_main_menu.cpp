// The main window's menu bar: every command by its key with its access key and
// shortcut, an entry shown only while a command is installed for its key; the
// line that an empty volume list shows; Ctrl+F in each window that searches.
#include "app/ContentsWiring.h"
#include "contents/ui/ContentsWindow.h"
#include "search/ui/SearchWindow.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <set>

using namespace kadrix;

namespace {

// One program run over a catalog of the test's own. Wired: the windows the
// program wires in; else the main window alone, with its own commands.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    explicit Run(bool wired = true, bool withVolume = true) {
        test::prepareState(state, dir);
        QVERIFY(test::copyTemplate(databasePath()));
        if (withVolume) {
            Database db = Database::open(databasePath());
            test::Entry file;
            file.key = 2;
            file.name = "report";
            file.extension = QByteArray("doc");
            file.size = 100;
            file.parent = 1;
            file.indent = 2;
            file.path = "\\\\report.doc . . . (100)";
            test::addIndexedVolume(db, QStringLiteral("t1"), QStringLiteral("Alpha"), {file});
        }
        shell = std::make_unique<Shell>(state, prompter);
        window = wired ? std::make_unique<test::MainWindow>(*shell, drives)
                       : std::make_unique<VolumesWindow>(*shell, drives);
        QVERIFY(window->startUp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
    }
    [[nodiscard]] QString databasePath() const { return inFolder(dir.path(), kDatabaseFile); }
    // The menu of the menu bar that holds the entry.
    [[nodiscard]] QAction* menuOf(const QAction* entry) const {
        for (QAction* title : window->menuBar()->actions()) {
            if (title->menu() != nullptr && title->menu()->actions().contains(entry))
                return title;
        }
        return nullptr;
    }
    [[nodiscard]] QStringList shownKeys() const {
        QStringList keys;
        for (QAction* title : window->menuBar()->actions()) {
            for (QAction* entry : title->menu()->actions()) {
                if (!entry->isSeparator() && entry->isVisible() && title->isVisible())
                    keys << entry->data().toString();
            }
        }
        return keys;
    }
};

// The letter after the one "&" of a text; empty when there is none or more.
QString accessKey(const QString& text) {
    const int at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size() || text.indexOf(QLatin1Char('&'), at + 1) >= 0)
        return {};
    return text.mid(at + 1, 1).toUpper();
}

const QStringList kOwnKeys{"open", "new", "exit", "rename", "delete", "update", "help"};

}  // namespace

class TestMainMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each entry: its menu, text and shortcut; it runs its key's command, by
    // the menu and by the key, not while a long operation runs, and it is
    // gone while no command is installed for its key.
    void entryRunsItsCommand_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        const auto row = [](const char* key, const char* menu, const char* text,
                            QKeyCombination shortcut) {
            QTest::newRow(key) << QString::fromLatin1(key) << QString::fromLatin1(menu)
                               << QString::fromLatin1(text) << QKeySequence(shortcut);
        };
        row("catalog", "&File", "&Catalog Disk...", Qt::CTRL | Qt::Key_K);
        row("open", "&File", "&Open Database...", Qt::CTRL | Qt::Key_O);
        row("new", "&File", "&New Database...", Qt::CTRL | Qt::Key_N);
        row("exit", "&File", "E&xit", Qt::CTRL | Qt::Key_Q);
        row("rename", "&Volume", "&Rename...", Qt::Key_F2);
        row("delete", "&Volume", "&Delete", Qt::Key_Delete);
        row("verify", "&Volume", "&Verify Volume...", Qt::CTRL | Qt::Key_I);
        row("history", "&Volume", "Verification &History...", Qt::CTRL | Qt::Key_H);
        row("update", "&Volume", "&Update Connected Volumes", Qt::CTRL | Qt::Key_U);
        row("search", "&Tools", "&Search...", Qt::CTRL | Qt::Key_F);
        row("duplicates", "&Tools", "&Duplicates...", Qt::CTRL | Qt::Key_D);
        row("changes", "&Tools", "&What Changed...", Qt::CTRL | Qt::Key_G);
        row("atrisk", "&Tools", "At &Risk...", Qt::CTRL | Qt::Key_R);
        row("options", "&Tools", "&Options...", Qt::CTRL | Qt::Key_Comma);
        row("help", "&Help", "&Help", Qt::Key_F1);
        row("about", "&Help", "&About Kadrix Pro", Qt::CTRL | Qt::Key_F1);
    }
    void entryRunsItsCommand() {
        QFETCH(QString, key);
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        Run run(false);
        QAction* entry = run.window->menuEntry(key);
        QVERIFY(entry != nullptr);
        QCOMPARE(entry->text(), text);
        QCOMPARE(entry->shortcut(), shortcut);
        QAction* title = run.menuOf(entry);
        QVERIFY(title != nullptr);
        QCOMPARE(title->text(), menu);
        int runs = 0;
        run.window->setCommand(key, [&] { ++runs; });
        QVERIFY(entry->isVisible());
        QVERIFY(title->isVisible());
        entry->trigger();
        QCOMPARE(runs, 1);
        run.window->volumeTree().setFocus();
        QTest::keySequence(run.window.get(), shortcut);
        QCOMPARE(runs, 2);
        run.state.BusyFlag = true;
        entry->trigger();
        QTest::keySequence(run.window.get(), shortcut);
        run.state.BusyFlag = false;
        QCOMPARE(runs, 2);
        // No command, no entry, and its key does nothing.
        run.window->setCommand(key, {});
        QVERIFY(!entry->isVisible());
        QTest::keySequence(run.window.get(), shortcut);
        QCOMPARE(runs, 2);
        QVERIFY(run.prompter.shown.empty());
    }

    // The main window alone offers its own commands; the program's wiring
    // adds the windows it installs, and a menu left without entries is gone.
    void entriesShowWhileInstalled() {
        {
            Run run(false);
            QStringList shown = run.shownKeys();
            shown.sort();
            QStringList own = kOwnKeys;
            own.sort();
            QCOMPARE(shown, own);
            QAction* tools = run.menuOf(run.window->menuEntry(QStringLiteral("search")));
            QVERIFY(!tools->isVisible());
            run.window->setCommand(QStringLiteral("duplicates"), [] {});
            QVERIFY(tools->isVisible());
            QVERIFY(run.shownKeys().contains(QStringLiteral("duplicates")));
            run.window->setCommand(QStringLiteral("duplicates"), nullptr);
            QVERIFY(!tools->isVisible());
        }
        Run run;
        const QStringList shown = run.shownKeys();
        for (const QString& key : kOwnKeys + QStringList{"catalog", "options", "about", "search"})
            QVERIFY2(shown.contains(key), qPrintable(key));
        // The toolbar keeps all its buttons, whatever the menus show.
        for (QAction* action : run.window->toolbar().actions())
            QVERIFY(action->isVisible());
    }

    // Each key reaches one command: no shortcut of the window twice, hidden
    // entries included (they show once their windows are wired in), and
    // every menu entry has one. Access keys are told apart within a menu.
    void shortcutsAndAccessKeysAreDistinct() {
        Run run;
        std::map<QString, QString> owners;
        for (QAction* action : run.window->findChildren<QAction*>()) {
            for (const QKeySequence& sequence : action->shortcuts()) {
                const QString key = sequence.toString(QKeySequence::PortableText);
                const QString owner = action->text() + QLatin1Char('/') + action->toolTip();
                const auto [it, added] = owners.emplace(key, owner);
                QVERIFY2(added,
                         qPrintable(QStringLiteral("%1: %2 and %3").arg(key, it->second, owner)));
            }
        }
        QSet<QString> titles;
        int entries = 0;
        for (QAction* title : run.window->menuBar()->actions()) {
            const QString letter = accessKey(title->text());
            QVERIFY2(!letter.isEmpty() && !titles.contains(letter), qPrintable(title->text()));
            titles << letter;
            QSet<QString> letters;
            for (QAction* entry : title->menu()->actions()) {
                if (entry->isSeparator())
                    continue;
                ++entries;
                QVERIFY2(!entry->shortcut().isEmpty(), qPrintable(entry->text()));
                const QString key = accessKey(entry->text());
                QVERIFY2(!key.isEmpty() && !letters.contains(key), qPrintable(entry->text()));
                letters << key;
            }
        }
        QCOMPARE(entries, 16);
        QCOMPARE(titles.size(), 4);
    }

    // An empty catalog says, above its list, how to begin; the first volume
    // takes the line away, and it comes back when the last one goes.
    void emptyListSaysHowToBegin() {
        Run run(true, false);
        QLabel& hint = run.window->emptyHintLabel();
        QVERIFY(hint.isVisible());
        QCOMPARE(hint.text(),
                 "No volumes yet: choose Catalog Disk (Ctrl+K) to catalogue a first medium.");
        QVERIFY(hint.geometry().bottom() <
                run.window->volumeTree().mapTo(hint.parentWidget(), QPoint(0, 0)).y());
        test::addIndexRows(run.databasePath(), {{"t1", "Alpha"}});
        Q_EMIT run.shell->volumeListChanged();
        QCOMPARE(run.window->volumeTree().nodeCount(), 2);
        QVERIFY(!hint.isVisible());
        run.window->volumeTree().setCurrentItem(run.window->volumeTree().node(2));
        run.prompter.yesNoAnswers = {true};
        run.window->buttonClick(QStringLiteral("delete"));
        QCOMPARE(run.window->volumeTree().nodeCount(), 1);
        QVERIFY(hint.isVisible());
    }

    // Ctrl+F searches from each window: all volumes from the main window, the
    // shown volume from the contents window, and in the search window it
    // goes to the file name to look for.
    void ctrlFSearchesInEachWindow() {
        Run run;
        QSignalSpy search(run.shell.get(), &Shell::searchRequested);
        run.window->volumeTree().setFocus();
        QTest::keySequence(run.window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(search.count(), 1);
        QCOMPARE(run.state.SearchScope, -1);
        auto* searchWindow = qobject_cast<SearchWindow*>(run.shell->windows().fSearch.data());
        QVERIFY(searchWindow != nullptr);
        searchWindow->close();

        Q_EMIT run.shell->openVolumeRequested(0);
        ContentsWindow* contents = contentsWindow(*run.window);
        QVERIFY(contents != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(contents));
        contents->activateWindow();
        contents->tree().setFocus();
        QTest::keySequence(contents, QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(search.count(), 2);
        QCOMPARE(run.state.SearchScope, 0);

        searchWindow = qobject_cast<SearchWindow*>(run.shell->windows().fSearch.data());
        QVERIFY(searchWindow != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(searchWindow));
        searchWindow->activateWindow();
        if (searchWindow->check(1).isChecked())
            searchWindow->check(1).click();
        searchWindow->text(1).setText(QStringLiteral("report"));
        QVERIFY(!searchWindow->text(1).isEnabled());
        searchWindow->check(2).setFocus();
        QTest::keySequence(searchWindow, QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(searchWindow->check(1).isChecked());
        QVERIFY(searchWindow->text(1).isEnabled());
        QCOMPARE(searchWindow->focusWidget(), &searchWindow->text(1));
        QCOMPARE(searchWindow->text(1).selectedText(), QStringLiteral("report"));
        QVERIFY(run.prompter.shown.empty());
    }
};

QTEST_MAIN(TestMainMenu)
#include "test_main_menu.moc"
