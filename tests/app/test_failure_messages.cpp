// What each window says when the catalog is damaged: a volume's table gone
// while its Index row stays, or an Index table without the columns the
// program keeps. The message is for a person: what failed and what to do,
// never the engine's statement or its words.

#include "app/ContentsWiring.h"
#include "contents/ui/ContentsWindow.h"
#include "search/ui/SearchWindow.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// One file under the root, key 2: "readme".
test::Entry readme() {
    test::Entry e;
    e.key = 2;
    e.name = "readme";
    e.size = 10;
    e.path = test::storedPath(QStringLiteral("\\readme"), QStringLiteral("10 bytes"));
    return e;
}

// The volumes Intact and Broken (display order: Broken, Intact); Broken's
// table is dropped after the program has started.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> main;

    Run() {
        test::prepareState(state, dir);
        if (!test::copyTemplate(databasePath()))
            qFatal("no template");
        {
            Database db = Database::open(databasePath());
            const std::vector<test::Entry> rows = {readme()};
            test::addIndexedVolume(db, QStringLiteral("intact"), QStringLiteral("Intact"), rows);
            test::addIndexedVolume(db, QStringLiteral("979431700"), QStringLiteral("Broken"), rows);
        }
        shell = std::make_unique<Shell>(state, prompter);
        main = std::make_unique<test::MainWindow>(*shell, drives);
        if (!main->startUp())
            qFatal("no start-up");
        main->show();
    }
    [[nodiscard]] QString databasePath() const { return inFolder(dir.path(), kDatabaseFile); }
    void dropBrokenTable() {
        Database db = Database::open(databasePath());
        db.execute(QStringLiteral("DROP TABLE \"979431700\""));
    }
    void doubleClickVolume(int position) {
        VolumeTree& tree = main->volumeTree();
        QTreeWidgetItem* item = tree.node(position + 2);
        tree.scrollToItem(item);
        const QPoint at = tree.visualItemRect(item).center();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    }
};

// Plain: no statement, no engine words; names the catalog and what to do.
void verifyPlain(const QString& text, const QString& what, const QString& database) {
    QVERIFY2(text.startsWith(what), qPrintable(text));
    for (const char* engine : {"SELECT", "INSERT", "DELETE", "FROM", "no such", "979431700"})
        QVERIFY2(!text.contains(QLatin1String(engine), Qt::CaseInsensitive), qPrintable(text));
    QVERIFY2(text.contains(database), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("catalogue the volume again, or open another catalog "
                                         "database")),
             qPrintable(text));
}

}  // namespace

class TestFailureMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opening the volume whose table is gone: the contents window's status line.
    void contentsWindowOpen() {
        Run run;
        run.dropBrokenTable();
        run.doubleClickVolume(0);
        ContentsWindow* w = contentsWindow(*run.main);
        QVERIFY(w != nullptr);
        QVERIFY(!run.state.ContentsLoaded);
        verifyPlain(w->statusText(), QStringLiteral("Cannot load the volume: "),
                    run.databasePath());
        QVERIFY(run.prompter.messages().isEmpty());
    }

    // The table goes while the window shows it: a command on an entry says so.
    void contentsWindowCommand() {
        Run run;
        run.doubleClickVolume(0);
        ContentsWindow* w = contentsWindow(*run.main);
        QVERIFY(w != nullptr && run.state.ContentsLoaded);
        run.dropBrokenTable();
        QTreeWidgetItem* item = w->tree().nodeByKey(QStringLiteral("m2"));
        QVERIFY(item != nullptr);
        w->tree().setCurrentItem(item);
        item->setSelected(true);
        run.prompter.inputAnswers = {QStringLiteral("new words")};
        w->button(QStringLiteral("description"))->trigger();
        const QStringList messages = run.prompter.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(!messages.front().contains(QLatin1String("SELECT")) &&
                     !messages.front().contains(QLatin1String("UPDATE")) &&
                     !messages.front().contains(QLatin1String("no such")),
                 qPrintable(messages.front()));
        QVERIFY2(messages.front().contains(run.databasePath()), qPrintable(messages.front()));
    }

    // A search over every volume passes the broken one by and shows no engine text.
    void searchOverTheBrokenVolume() {
        Run run;
        run.dropBrokenTable();
        run.main->buttonClick(QStringLiteral("search"));
        auto* w = qobject_cast<SearchWindow*>(run.shell->windows().fSearch.data());
        QVERIFY(w != nullptr);
        w->check(1).click();
        w->text(1).setText(QStringLiteral("readme"));
        w->command1().click();
        for (const QString& m : run.prompter.messages())
            QVERIFY2(!m.contains(QLatin1String("SELECT")) && !m.contains(QLatin1String("no such")),
                     qPrintable(m));
        const QString shown = w->list1().toPlainText();
        QVERIFY2(shown.contains(QLatin1String("Intact")), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1String("SELECT")), qPrintable(shown));
    }

    // The volume list of a catalog whose Index table lacks its columns: the
    // main window refuses to open it, in plain words.
    void volumeListOfADamagedIndex() {
        Run run;
        const QString other = inFolder(run.dir.path(), "damaged.mdb");
        QVERIFY(test::copyTemplate(other));
        {
            Database db = Database::open(other);
            db.execute(QStringLiteral("DROP TABLE \"Index\"; CREATE TABLE \"Index\" (x)"));
        }
        run.prompter.fileAnswers = {other};
        run.main->openDatabaseClick();
        const QStringList messages = run.prompter.messages();
        QCOMPARE(messages.size(), 1);
        verifyPlain(messages.front(),
                    QStringLiteral("The file cannot be opened as a catalog database: "), other);
        QCOMPARE(run.state.DatabasePath, run.databasePath());
    }
};

QTEST_MAIN(TestFailureMessages)
#include "test_failure_messages.moc"
