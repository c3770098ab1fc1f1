// The main window's commands through real widgets, answered by the scripted
// prompter: delete and rename a volume, open and new catalog databases, the
// options window, compaction, the About window, help, and the command table.
#include "catalog/ui/CatalogWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/OptionsWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/AboutWindow.h"
#include "shell/ui/HelpLauncher.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestFiles.h"
#include "volumes/ui/VolumesWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// A starter of the help viewer that records what it was asked to start.
class RecordingStarter : public ProgramStarter {
public:
    // What startDetached() reports. Set to false it plays a desktop where the viewer cannot be
    // started; the command is recorded all the same.
    bool result = true;
    QStringList commands;
    // Starts nothing. The program and its arguments are kept as one text with a blank between
    // them, for example "xdg-open /tmp/x/Kadrix.html".
    bool startDetached(const QString& program, const QStringList& arguments) override {
        commands << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return result;
    }
};

// One program run over a data folder of the test's own, with three volumes.
struct Run {
    // Members are destroyed from the last to the first: the window goes, then the Shell, then the
    // starter, drives, prompter and state they were given, and the folder with the catalog file at
    // the end. Keep this order when adding members.
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    RecordingStarter starter;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    // Writes the catalog but makes no window, so that a test can still write settings, add drives
    // or change the catalog before start(). Of the volumes it adds the index rows; a test that
    // checks the drop of a volume's own table makes that table with addVolumeTable().
    explicit Run(bool withVolumes = true) {
        test::prepareState(state, dir);
        if (withVolumes) {
            QVERIFY(test::copyTemplate(databasePath()));
            // The tests rely on these values: panel 2 shows Alpha's 1457664 as "1.4mb free" and
            // Beta's 2147483647 as "2.1gb free". Gamma has a table and a name and nothing more.
            test::addIndexRows(databasePath(), {{"t1", "Alpha", "11/01/96", 2949120, 1457664, 2},
                                                {"t2", "Beta", "01/15/03", 1e10, 2147483647, 3},
                                                {"t3", "Gamma"}});
        }
        shell = std::make_unique<Shell>(state, prompter);
    }
    // Settings and drives that the start-up is to find must be in place before this call. The
    // recording starter is set before the window starts up, so no real viewer is reached.
    void start() {
        window = std::make_unique<test::MainWindow>(*shell, drives);
        window->setProgramStarter(starter);
        QVERIFY(window->startUp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    [[nodiscard]] QString path(const char* name) const { return inFolder(dir.path(), name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    // Goes to the settings file and not to state.settings, so it is meant for the time before
    // start().
    void writeSetting(const QString& key, const QString& value) {
        QVERIFY(IniFile(path(kSettingsFile)).write(QStringLiteral("Environment"), key, value));
    }
    // A missing key and a key stored empty both come back as an empty text. A test that must tell
    // them apart asks IniFile itself.
    [[nodiscard]] QString readSetting(const char* key) const {
        return IniFile(path(kSettingsFile))
            .read(QStringLiteral("Environment"), QLatin1String(key))
            .value_or(QString());
    }
    // Begins with node 1, the root, so a list of three volumes gives four texts: "Kadrix",
    // "Alpha", "Beta", "Gamma".
    [[nodiscard]] QStringList nodeTexts() const {
        QStringList texts;
        VolumeTree& tree = window->volumeTree();
        for (int i = 1; i <= tree.nodeCount(); ++i)
            texts << tree.node(i)->text(0);
        return texts;
    }
    // Node 1 is the root and the volumes follow from 2. The item is made current and then handed
    // to nodeClick() as a click would do, which fills the panels without a real mouse event.
    void select(int node) {
        VolumeTree& tree = window->volumeTree();
        tree.setCurrentItem(tree.node(node));
        tree.nodeClick(tree.node(node));
    }
    // Triggers the command's action directly. The prompter's answers must be queued before, as the
    // command asks its questions inside this call.
    void press(const char* key) { window->button(QLatin1String(key))->trigger(); }
};

// Reads the file over a connection of its own, so it shows what was stored and not what the window
// lists. Entries look like "t1=Alpha"; the sorting puts them in table order, so whole lists can be
// compared.
QStringList storedNames(const QString& databasePath) {
    Database db = Database::open(databasePath);
    Statement st =
        db.query(QStringLiteral("SELECT tablename || '=' || name FROM \"Index\" ORDER BY 1"));
    QStringList names;
    // The statement stands on its first row right after query(), so a row is read before next()
    // goes on; an empty table leaves the loop at once.
    for (; !st.atEnd(); st.next())
        names << st.toString(0);
    return names;
}

// Opens the file anew for each question, so the answer is the state of the file at that moment.
bool tableExists(const QString& databasePath, const QString& table) {
    return Database::open(databasePath).tableExists(table);
}

// A file that is missing or cannot be opened gives no bytes. The "new" test uses this: where no
// file was there before, an empty result says that none was made.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A volume table, so that a delete has something to drop.
void addVolumeTable(const QString& databasePath, const QString& table) {
    Database db = Database::open(databasePath);
    // An identifier cannot be bound as a parameter, so the table's name is set into the quoted
    // text.
    db.execute(
        QStringLiteral("CREATE TABLE \"%1\" (INDEXKEY INTEGER PRIMARY KEY, NAME TEXT)").arg(table));
}

// Renders at one size and in one pixel format, so that two icons can be compared as images.
QImage pictureOf(const QIcon& icon) {
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Each test makes its own Run and so starts from a fresh folder, catalog and settings. A function
// ending in _data gives the rows for the test of the same name, which runs once for each row and
// fetches the columns by name.
class TestMainCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Texts such as "2.1gb free" are compared literally. Under the user's own locale the decimal
    // point could come out as a comma.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void deleteVolume_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    // Follows one delete of Beta from the question to the file, the list, the two signals and
    // panel 2. With the answer No the same places must show that nothing happened.
    void deleteVolume() {
        QFETCH(bool, yes);
        Run run;
        addVolumeTable(run.databasePath(), QStringLiteral("t2"));
        run.start();
        run.select(3);  // Beta
        const QString panel2 = run.window->panel(2).text();
        QCOMPARE(panel2, QStringLiteral("2.1gb free"));
        QSignalSpy deleted(run.shell.get(), &Shell::volumeDeleted);
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        // The answer must be waiting before the button is pressed, because the question is asked
        // during the command.
        run.prompter.yesNoAnswers = {yes};
        run.press("delete");
        QCOMPARE(run.prompter.shown.size(), std::size_t(1));
        QCOMPARE(run.prompter.shown[0].kind, QStringLiteral("yesNo"));
        QCOMPARE(run.prompter.shown[0].text, QStringLiteral("Delete this Volume Catalog?"));
        QCOMPARE(run.prompter.shown[0].title, QStringLiteral("Delete volume"));
        QVERIFY(!run.state.BusyFlag);
        if (yes) {
            QCOMPARE(storedNames(run.databasePath()),
                     (QStringList{QStringLiteral("t1=Alpha"), QStringLiteral("t3=Gamma")}));
            QVERIFY(!tableExists(run.databasePath(), QStringLiteral("t2")));
            QCOMPARE(run.nodeTexts(), (QStringList{"Kadrix", "Alpha", "Gamma"}));
            QCOMPARE(deleted.count(), 1);
            // The signal carries the name of the volume's table, not the name shown in the list.
            QCOMPARE(deleted.at(0).at(0).toString(), QStringLiteral("t2"));
            QCOMPARE(listChanged.count(), 1);
            // Panel 2 shows again what it showed before the command.
            QCOMPARE(run.window->panel(2).text(), panel2);
        } else {
            QCOMPARE(storedNames(run.databasePath()).size(), 3);
            QVERIFY(tableExists(run.databasePath(), QStringLiteral("t2")));
            QCOMPARE(run.nodeTexts().size(), 4);
            QCOMPARE(deleted.count(), 0);
            QCOMPARE(listChanged.count(), 0);
        }
        // The root, or nothing selected: nothing is asked.
        run.prompter.shown.clear();
        run.select(1);
        run.press("delete");
        // Clearing the selection leaves the root as current item. The second press therefore tests
        // the case without a selection, apart from the case of the selected root.
        run.window->volumeTree().clearSelection();
        run.press("delete");
        QVERIFY(run.prompter.shown.empty());
    }

    // The letter a deleted volume was catalogued under is freed with the last
    // volume under it.
    void deleteFreesTheDriveLetterOfItsLastVolume() {
        Run run;
        // Alpha and Beta are under e:, Gamma is under f:. Row 1 of each volume's table is its root
        // and carries the letter, for example "e:\".
        for (const auto& [table, root] :
             {std::pair{"t1", "e:\\"}, std::pair{"t2", "e:\\"}, std::pair{"t3", "f:\\"}}) {
            addVolumeTable(run.databasePath(), QString::fromLatin1(table));
            Database db = Database::open(run.databasePath());
            db.execute(QStringLiteral("INSERT INTO \"%1\" (INDEXKEY, NAME) VALUES (1, ?)")
                           .arg(QString::fromLatin1(table)),
                       {QString::fromLatin1(root)});
        }
        IniFile ini(run.path(kSettingsFile));
        // Both letters point to the same folder. That does not matter here, as the letters are
        // what is followed.
        QVERIFY(ini.write(QStringLiteral("Drives"), QStringLiteral("e"), run.dir.path()));
        QVERIFY(ini.write(QStringLiteral("Drives"), QStringLiteral("f"), run.dir.path()));
        run.start();
        // Returns the optional as it is, so that a key with an empty value can be told from a key
        // that is gone.
        const auto mapping = [&](const char* letter) {
            return ini.read(QStringLiteral("Drives"), QString::fromLatin1(letter));
        };
        run.select(3);  // Beta, t2 under e:
        run.prompter.yesNoAnswers = {true};
        run.press("delete");
        QVERIFY(!tableExists(run.databasePath(), QStringLiteral("t2")));
        QCOMPARE(mapping("e"), std::optional<QString>(run.dir.path()));  // Alpha is under e: too
        // With Beta gone the list is Alpha, Gamma, so Alpha is still node 2.
        run.select(2);                                                   // Alpha
        run.prompter.yesNoAnswers = {true};
        run.press("delete");
        QVERIFY(!tableExists(run.databasePath(), QStringLiteral("t1")));
        // Alpha was the last volume under e:. The key stays in the file with an empty value; the
        // mapping is emptied, not removed.
        QCOMPARE(mapping("e"), std::optional<QString>(QString()));
        // Gamma still uses f:, so its mapping must come through both deletes unchanged.
        QCOMPARE(mapping("f"), std::optional<QString>(run.dir.path()));
        QVERIFY(run.prompter.messages().isEmpty());
    }

    void deleteShownVolumeClosesTheContentsWindow_data() {
        QTest::addColumn<int>("node");
        QTest::addColumn<bool>("closes");
        QTest::newRow("the shown volume") << 3 << true;
        QTest::newRow("another volume") << 2 << false;
    }
    // Beta is the volume shown in both rows. Deleting it must close the contents window and empty
    // panel 2; deleting Alpha must leave the window open and panel 2 as it was.
    void deleteShownVolumeClosesTheContentsWindow() {
        QFETCH(int, node);
        QFETCH(bool, closes);
        Run run;
        run.start();
        // A stand-in for the contents window showing Beta: it closes itself
        // when its volume is deleted, as the real one does.
        QWidget contents;
        contents.show();
        run.shell->windows().fContents = &contents;
        run.state.ContentsWindowOpen = true;
        run.state.ContentsLoaded = true;
        // Counted from 0 without the root: 1 is Beta, which is node 3 in the list.
        run.state.ShownVolume = 1;
        // The widget is the connection's context, so the connection ends with it. It is declared
        // after "run" and destroyed before it, so the lambda is not called for a widget that is
        // gone.
        QObject::connect(run.shell.get(), &Shell::volumeDeleted, &contents,
                         [&](const QString& table) {
                             // Works only if the signal comes while VolumeTables still has the
                             // order from before the delete. After a reload, entry 1 would be
                             // Gamma's "t3" and the comparison with "t2" would fail.
                             if (table.compare(run.state.VolumeTables[1], Qt::CaseInsensitive) == 0)
                                 contents.close();
                         });
        run.select(node);
        run.prompter.yesNoAnswers = {true};
        run.press("delete");
        QCOMPARE(contents.isVisible(), !closes);
        QCOMPARE(run.nodeTexts().size(), 3);
        // Panel 1 is emptied whichever volume was deleted; panel 2 depends on the volume shown.
        QVERIFY(run.window->panel(1).text().isEmpty());
        if (closes)
            QVERIFY(run.window->panel(2).text().isEmpty());
        else
            QCOMPARE(run.window->panel(2).text(), QStringLiteral("1.4mb free"));
        QVERIFY(!run.state.BusyFlag);
    }

    // The command runs into an error after the user said Yes. It must report it, clear the busy
    // flag and put back panel 2.
    void deleteThatFailsSaysSo() {
        Run run;
        run.start();
        run.select(2);
        // The catalog went away under the program: the delete cannot be done.
        QVERIFY(QFile::remove(run.databasePath()));
        run.prompter.yesNoAnswers = {true};
        run.press("delete");
        // Counts messages only; the question that was answered with Yes is recorded as another
        // kind.
        QCOMPARE(run.prompter.count(QStringLiteral("message")), 1);
        QVERIFY(run.prompter.messages().front().startsWith(
            QStringLiteral("The volume could not be deleted: ")));
        QVERIFY(!run.state.BusyFlag);
        QCOMPARE(run.window->panel(2).text(), QStringLiteral("1.4mb free"));
    }

    void renameVolume_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("autoCap");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("listed");
        const QStringList unchanged{"Kadrix", "Alpha", "Beta", "Gamma"};
        // The initial-capital rule capitalises after any character up to "@".
        QTest::newRow("apostrophe") << "Bob's disk" << true << "Bob's disk"
                                    << QStringList{"Kadrix", "Alpha", "Bob'S Disk", "Gamma"};
        QTest::newRow("apostrophe, AutoCap off")
            << "Bob's disk" << false << "Bob's disk"
            << QStringList{"Kadrix", "Alpha", "Bob's disk", "Gamma"};
        QTest::newRow("same text") << "Beta" << true << "Beta" << unchanged;
        // An empty answer stands for a cancelled input box.
        QTest::newRow("cancelled") << "" << true << "Beta" << unchanged;
        // The rule also makes the other letters small: "ALL CAPS" is listed as "All Caps". That
        // sorts before "Alpha", so the renamed volume moves from node 3 to node 2.
        QTest::newRow("ALL CAPS") << "ALL CAPS" << true << "ALL CAPS"
                                  << QStringList{"Kadrix", "All Caps", "Alpha", "Gamma"};
    }
    // Checks the stored name and the listed names separately, since the capital rule may make them
    // differ.
    void renameVolume() {
        QFETCH(QString, answer);
        QFETCH(bool, autoCap);
        QFETCH(QString, stored);
        QFETCH(QStringList, listed);
        Run run;
        // Written before start(), so the list is built with the rule on or off from the beginning.
        run.writeSetting(QStringLiteral("AutoCap"), autoCap ? "1" : "0");
        run.start();
        run.select(3);
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        run.prompter.inputAnswers = {answer};
        run.press("rename");
        QCOMPARE(run.prompter.shown.size(), std::size_t(1));
        QCOMPARE(run.prompter.shown[0].kind, QStringLiteral("input"));
        QCOMPARE(run.prompter.shown[0].text, QStringLiteral("Enter new name for this Volume"));
        QCOMPARE(run.prompter.shown[0].title, QStringLiteral("Rename volume"));
        QCOMPARE(run.prompter.shown[0].defaultText, QStringLiteral("Beta"));
        QVERIFY(storedNames(run.databasePath()).contains(QStringLiteral("t2=") + stored));
        QCOMPARE(run.nodeTexts(), listed);
        // With the same text or a cancelled box the stored name is still "Beta"; then no reload
        // may be signalled.
        const bool changed = stored != QLatin1String("Beta");
        QCOMPARE(listChanged.count(), changed ? 1 : 0);
        if (changed) {
            // A rename that was done empties both panels.
            QVERIFY(run.window->panel(1).text().isEmpty());
            QVERIFY(run.window->panel(2).text().isEmpty());
        }
        QVERIFY(!run.state.BusyFlag);
    }

    // A name another volume has: the window asks, naming that volume; No
    // leaves the catalog's file as it was, Yes gives both the name.
    void renameToATakenNameAsks_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes: both have the name") << true;
        QTest::newRow("no: nothing changes") << false;
    }
    // The input is "alpha" while the other volume is "Alpha", so the check for a taken name must
    // ignore upper and lower case, and the question must quote both spellings.
    void renameToATakenNameAsks() {
        QFETCH(bool, yes);
        Run run;
        run.start();
        run.select(3);
        // The whole file is kept, so that after No even a write that changes no name would show.
        const QByteArray before = readAll(run.databasePath());
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        run.prompter.inputAnswers = {QStringLiteral("alpha")};
        run.prompter.yesNoAnswers = {yes};
        run.press("rename");
        // The input box comes first and the question second, hence index 1 below.
        QCOMPARE(run.prompter.shown.size(), std::size_t(2));
        QCOMPARE(run.prompter.shown[1].kind, QStringLiteral("yesNo"));
        QCOMPARE(run.prompter.shown[1].text,
                 QStringLiteral("The volume \"Alpha\" has this name already.  Name this volume "
                                "\"alpha\" all the same?"));
        QCOMPARE(run.prompter.shown[1].title, QStringLiteral("Rename volume"));
        QCOMPARE(storedNames(run.databasePath()),
                 (QStringList{"t1=Alpha", yes ? "t2=alpha" : "t2=Beta", "t3=Gamma"}));
        if (!yes)
            QCOMPARE(readAll(run.databasePath()), before);
        QCOMPARE(listChanged.count(), yes ? 1 : 0);
        // The name is stored as "alpha" and listed as "Alpha" by the capital rule, so after Yes
        // two nodes have the same text.
        QCOMPARE(run.nodeTexts(), yes ? (QStringList{"Kadrix", "Alpha", "Alpha", "Gamma"})
                                      : (QStringList{"Kadrix", "Alpha", "Beta", "Gamma"}));
        QVERIFY(!run.state.BusyFlag);
    }

    // The catalog file is removed before the command, so the new name cannot be stored.
    void renameThatFailsSaysSo() {
        Run run;
        run.start();
        run.select(2);
        QVERIFY(QFile::remove(run.databasePath()));
        run.prompter.inputAnswers = {QStringLiteral("Omega")};
        run.press("rename");
        // Two messages are expected. The first must be the one about the rename; the text of the
        // second is not checked.
        QCOMPARE(run.prompter.count(QStringLiteral("message")), 2);
        QVERIFY(run.prompter.messages().front().startsWith(
            QStringLiteral("The volume could not be renamed: ")));
        QVERIFY(!run.state.BusyFlag);
    }

    void openDatabase_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a catalog") << "catalog";
        QTest::newRow("not a catalog") << "text";
        // The hardest case to refuse: the file opens as a database, and only the missing table
        // shows that it is no catalog.
        QTest::newRow("an SQLite file without the Index table") << "sqlite";
        QTest::newRow("cancelled") << "";
    }
    // One file is made per kind and offered through the file box. A refused or cancelled choice
    // must leave the path, the list and the signal count as they were.
    void openDatabase() {
        QFETCH(QString, kind);
        Run run;
        run.start();
        const QString other = run.dir.filePath(QStringLiteral("Photos.mdb"));
        if (kind == QLatin1String("catalog")) {
            QVERIFY(test::copyTemplate(other));
            test::addIndexRows(other, {{"p1", "Summer"}});
        } else if (kind == QLatin1String("text")) {
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("no catalog here\n");
        } else if (kind == QLatin1String("sqlite")) {
            Database::create(other).execute(QStringLiteral("CREATE TABLE other (x)"));
        }
        const QStringList before = run.nodeTexts();
        QSignalSpy changed(run.shell.get(), &Shell::databaseChanged);
        // Without a queued answer the file box counts as cancelled.
        if (!kind.isEmpty())
            run.prompter.fileAnswers = {other};
        run.press("open");
        QCOMPARE(run.prompter.shown.front().kind, QStringLiteral("openFile"));
        QCOMPARE(run.prompter.shown.front().title, QStringLiteral("Choose a database to open..."));
        // For a file box the recorded text is the folder it starts in.
        QCOMPARE(run.prompter.shown.front().text, run.state.programFolder);
        QVERIFY(!run.state.BusyFlag);
        if (kind == QLatin1String("catalog")) {
            QCOMPARE(run.state.DatabasePath, other);
            // The root takes the file's name without its extension: "Photos.mdb" gives "Photos".
            QCOMPARE(run.nodeTexts(), (QStringList{"Photos", "Summer"}));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(run.prompter.shown.size(), std::size_t(1));
        } else {
            // Refused (with a message) or cancelled (without): nothing changed.
            QCOMPARE(run.state.DatabasePath, run.databasePath());
            QCOMPARE(run.nodeTexts(), before);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(run.prompter.count(QStringLiteral("message")), kind.isEmpty() ? 0 : 1);
            if (!kind.isEmpty()) {
                QVERIFY(run.prompter.messages().front().contains(
                    QStringLiteral("cannot be opened as a catalog database")));
                // The message must name the file, and name it just once.
                QCOMPARE(run.prompter.messages().front().count(other), 1);
            }
        }
    }

    void newDatabase_data() {
        QTest::addColumn<QString>("existing");  // "", "larger", "smaller"
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("created");
        QTest::newRow("a new file") << "" << QList<bool>{} << true;
        // The old file has 200,000 bytes and the template 70,000. If the old file were only
        // written over from its start, 130,000 old bytes would be left at the end.
        QTest::newRow("over a larger file, replaced") << "larger" << QList<bool>{true} << true;
        QTest::newRow("over a file, kept") << "smaller" << QList<bool>{false} << false;
        QTest::newRow("cancelled") << "cancel" << QList<bool>{} << false;
    }
    // Copies a template to a new catalog and checks size and content, or checks that a refused or
    // cancelled command touched nothing.
    void newDatabase() {
        QFETCH(QString, existing);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, created);
        Run run;
        // A program folder of its own, with a template of 70,000 bytes: the
        // empty catalog followed by padding the engine never reads.
        QTemporaryDir program;
        QByteArray tpl = readAll(QDir(test::binFolder()).filePath(QStringLiteral("dist.tpl")));
        // The padding below is 70000 less the template's size, so a larger template would give a
        // negative length. An empty one would mean that the file was not found.
        QVERIFY(!tpl.isEmpty() && tpl.size() < 70000);
        tpl.append(QByteArray(70000 - tpl.size(), '\0'));
        {
            // In a block of its own, so that the file is closed and its bytes are on the disk
            // before the command copies it.
            QFile file(program.filePath(QStringLiteral("dist.tpl")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(tpl), qint64(70000));
        }
        run.start();
        // Changed after start(), so the window starts up with its usual program folder and the
        // command below then finds the padded template.
        run.state.programFolder = program.path();
        const QString target = run.dir.filePath(QStringLiteral("Fresh.mdb"));
        // Stays empty for a new file and for the cancelled box. No file is made beforehand then,
        // and no question about replacing is expected.
        QByteArray old;
        if (existing == QLatin1String("larger"))
            old = QByteArray(200000, 'x');
        else if (existing == QLatin1String("smaller"))
            old = QByteArray(1000, 'y');
        if (!old.isEmpty()) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        if (existing != QLatin1String("cancel"))
            run.prompter.fileAnswers = {target};
        run.prompter.yesNoAnswers.assign(answers.begin(), answers.end());
        QSignalSpy changed(run.shell.get(), &Shell::databaseChanged);
        run.press("new");
        QCOMPARE(run.prompter.shown.front().kind, QStringLiteral("saveFile"));
        QCOMPARE(run.prompter.shown.front().title,
                 QStringLiteral("Name your new database file..."));
        QCOMPARE(run.prompter.count(QStringLiteral("yesNo")), old.isEmpty() ? 0 : 1);
        QVERIFY(!run.state.BusyFlag);
        if (created) {
            // Exactly the template's size: its padding was copied too, and nothing of a longer old
            // file is left.
            QCOMPARE(QFileInfo(target).size(), qint64(70000));
            QCOMPARE(test::databaseContent(target),
                     test::databaseContent(program.filePath(QStringLiteral("dist.tpl"))));
            QCOMPARE(run.state.DatabasePath, target);
            // The root alone, since the template holds no volumes.
            QCOMPARE(run.nodeTexts(), QStringList{QStringLiteral("Fresh")});
            QCOMPARE(changed.count(), 1);
            QVERIFY(run.prompter.messages().isEmpty());
        } else {
            // The cancelled file box and the No to the question end with the same message.
            QCOMPARE(run.prompter.messages(), QStringList{QStringLiteral("Aborted by user!")});
            // In the cancelled case the target does not exist; it reads as no bytes, which is what
            // "old" holds then.
            QCOMPARE(readAll(target), old);
            QCOMPARE(run.state.DatabasePath, run.databasePath());
            QCOMPARE(run.nodeTexts().size(), 4);
            QCOMPARE(changed.count(), 0);
        }
    }

    void optionsWindowLoads_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("lastEntry");
        // The drives present are a:, c: and d:, at places 0, 1 and 2. A saved drive that is not
        // among them is added behind them as place 3 and marked as disconnected.
        QTest::newRow("a: first in the list") << "a:" << 0 << "d: [/tmp]";
        QTest::newRow("q: disconnected") << "q:" << 3 << "q: <disconnected>";
        // The saved text is matched with regard to case: "D:" does not find the drive d: and is
        // added as disconnected.
        QTest::newRow("D: in upper case") << "D:" << 3 << "D: <disconnected>";
        QTest::newRow("d: present") << "d:" << 2 << "d: [/tmp]";
    }
    // Opens the window over known settings, checks each control, then saves without a change and
    // compares the file.
    void optionsWindowLoads() {
        QFETCH(QString, drive);
        QFETCH(int, selected);
        QFETCH(QString, lastEntry);
        Run run;
        run.drives.add('a', QStringLiteral("/media/floppy"));
        run.drives.add('c', QStringLiteral("/"));
        run.drives.add('d', QStringLiteral("/tmp"));
        run.writeSetting(QStringLiteral("Drive"), drive);
        run.writeSetting(QStringLiteral("Startup"), QStringLiteral("1"));
        run.writeSetting(QStringLiteral("SortMode"), QStringLiteral("4"));
        // 2 is the third state of a check box, shown as partially checked.
        run.writeSetting(QStringLiteral("AutoCap"), QStringLiteral("2"));
        run.writeSetting(QStringLiteral("AnimatedIcon"), QStringLiteral("0"));
        run.start();
        // A value that is not in the file. After the window is opened memory must hold the file's
        // drive again, which shows that the file was read anew.
        run.state.settings.Drive = QStringLiteral("z:");
        run.press("options");
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QVERIFY(options != nullptr);
        QCOMPARE(options->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(options->objectName(), QStringLiteral("fOptions"));
        QCOMPARE(run.shell->windows().fOptions.data(), options);
        QVERIFY(options->option1(1).isChecked());
        // One entry for each sort mode from 0 to 5, so the saved 4 is also the place in the box.
        QCOMPARE(options->combo1().count(), 6);
        QCOMPARE(options->combo1().itemText(5),
                 QStringLiteral("Sort by File Extension (Descending)"));
        QCOMPARE(options->combo1().currentIndex(), 4);
        QCOMPARE(options->check2().checkState(), Qt::PartiallyChecked);
        QCOMPARE(options->check3().checkState(), Qt::Unchecked);
        // Only Drive goes back into memory.
        QCOMPARE(run.state.settings.Drive, drive);
        QCOMPARE(options->drive1().itemText(0), QStringLiteral("a: [/media/floppy]"));
        QCOMPARE(options->drive1().currentIndex(), selected);
        QCOMPARE(options->drive1().itemText(options->drive1().count() - 1), lastEntry);
        // A "<" in the last entry means that the disconnected drive was added to the three that
        // are present.
        QCOMPARE(options->drive1().count(), lastEntry.contains(QStringLiteral("<")) ? 4 : 3);
        QVERIFY(options->command1().isDefault());
        QCOMPARE(options->command4().text(), QStringLiteral("&Compact current database"));
        // Saved unchanged: the drive stays, the grey box is saved as 0.
        options->command1().click();
        // The window may still exist, closed but not yet deleted. The pointer is used only if the
        // lookup still finds a window.
        QVERIFY(kadrix::optionsWindow(*run.window) == nullptr || !options->isVisible());
        QCOMPARE(run.readSetting("Drive"), drive);
        QCOMPARE(run.readSetting("AutoCap"), QStringLiteral("0"));
        QCOMPARE(run.readSetting("AnimatedIcon"), QStringLiteral("0"));
        QCOMPARE(run.readSetting("SortMode"), QStringLiteral("4"));
        QCOMPARE(run.readSetting("Startup"), QStringLiteral("1"));
        QCOMPARE(run.state.settings.Startup, 1);
        QVERIFY(!run.state.settings.AutoCap);
    }

    // A drive saved in the options window is offered by the catalog window at
    // once, an open one included; a save that leaves the drive alone leaves
    // the user's pick in the catalog window alone.
    void optionsDriveIsOfferedAtOnce() {
        // The drives c:, e: and f: are at places 0, 1 and 2 of both drive boxes.
        Run run;
        QTemporaryDir e;
        QTemporaryDir f;
        run.drives.add('c', QStringLiteral("/"));
        run.drives.add('e', e.path());
        run.drives.add('f', f.path());
        run.writeSetting(QStringLiteral("Drive"), QStringLiteral("e:"));
        run.start();
        run.press("catalog");
        QPointer<CatalogWindow> catalog = kadrix::catalogWindow(*run.window);
        QVERIFY(catalog != nullptr);
        QCOMPARE(catalog->drive1().currentData().toString(), QStringLiteral("e:\\"));

        run.press("options");
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QVERIFY(options != nullptr);
        options->drive1().setCurrentIndex(2);
        // Setting the place from code does not make a combo box emit activated(), so the test
        // emits it to play the user's pick.
        Q_EMIT options->drive1().activated(2);
        options->command1().click();
        QCOMPARE(run.readSetting("Drive"), QStringLiteral("f:"));
        QCOMPARE(catalog->drive1().currentData().toString(), QStringLiteral("f:\\"));

        // The user now picks c: in the catalog window while f: stays the saved drive.
        catalog->drive1().setCurrentIndex(0);
        Q_EMIT catalog->drive1().activated(0);
        // The saved window must be gone first, or the button would find the old one instead of
        // making a new one.
        QTRY_VERIFY(kadrix::optionsWindow(*run.window) == nullptr);
        run.press("options");
        // Only the sort mode changes here. The save must not push the saved f: over the pick of
        // c:.
        kadrix::optionsWindow(*run.window)->combo1().setCurrentIndex(1);
        kadrix::optionsWindow(*run.window)->command1().click();
        QCOMPARE(catalog->drive1().currentData().toString(), QStringLiteral("c:\\"));

        // Opened anew, the catalog window offers the saved drive.
        catalog->close();
        // Closing does not delete the window at once. The pointer becomes null when it is gone,
        // and only then does the button make a new window.
        QTRY_VERIFY(catalog.isNull());
        run.press("catalog");
        QCOMPARE(kadrix::catalogWindow(*run.window)->drive1().currentData().toString(),
                 QStringLiteral("f:\\"));
    }

    // Before any drive was chosen, saving other options stores none: the
    // "c:" the window shows by default is no choice, and the catalog window
    // goes on preselecting the medium. A drive picked is stored, c: too.
    void optionsSaveStoresNoDriveTheUserDidNotChoose() {
        Run run;
        QTemporaryDir stick;
        run.drives.add('c', QStringLiteral("/"));
        // The removable drive is the one the catalog window is expected to preselect as long as no
        // drive is stored.
        run.drives.add('f', stick.path(), kDriveRemovable);
        run.start();
        // The settings file has no Drive key yet, and DriveStored tells that apart from a stored
        // "c:".
        QVERIFY(!run.state.settings.DriveStored);
        run.press("options");
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QCOMPARE(options->drive1().currentText(), QStringLiteral("c: [/]"));
        options->combo1().setCurrentIndex(2);
        options->command1().click();
        QCOMPARE(run.readSetting("SortMode"), QStringLiteral("2"));
        // Asks IniFile itself, because readSetting() would give an empty text for a missing key as
        // well.
        QVERIFY(!IniFile(run.path(kSettingsFile))
                     .read(QStringLiteral("Environment"), QStringLiteral("Drive"))
                     .has_value());
        QVERIFY(!run.state.settings.DriveStored);
        run.press("catalog");
        QPointer<CatalogWindow> catalog = kadrix::catalogWindow(*run.window);
        QCOMPARE(catalog->drive1().currentData().toString(), QStringLiteral("f:\\"));
        catalog->close();
        QTRY_VERIFY(catalog.isNull());

        QTRY_VERIFY(kadrix::optionsWindow(*run.window) == nullptr);
        run.press("options");
        options = kadrix::optionsWindow(*run.window);
        options->drive1().setCurrentIndex(0);
        // c: is the entry shown already, so the place does not change. The signal alone makes it a
        // choice, and that is enough for it to be stored.
        Q_EMIT options->drive1().activated(0);
        options->command1().click();
        QCOMPARE(run.readSetting("Drive"), QStringLiteral("c:"));
        QVERIFY(run.state.settings.DriveStored);
    }

    // Changes each kind of control, saves once, and follows the values into the file, into memory
    // and on to the windows that are open.
    void optionsWindowSaves() {
        Run run;
        run.drives.add('c', QStringLiteral("/"));
        run.drives.add('e', QStringLiteral("/tmp"));
        run.writeSetting(QStringLiteral("Drive"), QStringLiteral("c:"));
        run.start();
        // A contents window that shows a volume: it reloads on the changed sort mode.
        run.state.ContentsLoaded = true;
        run.state.ShownVolume = 0;
        QWidget contents;
        contents.show();
        // A plain widget takes the place of the contents window, so its icon and the signals it
        // gets can be watched.
        run.shell->windows().fContents = &contents;
        std::vector<int> sortModesSeen;
        // Notes the sort mode at the moment of the signal. The settings in memory must be changed
        // before it is sent, or the old mode would be seen here.
        QObject::connect(run.shell.get(), &Shell::optionsChanged, &contents,
                         [&] { sortModesSeen.push_back(run.state.settings.SortMode); });
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        run.press("options");
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QVERIFY(options != nullptr);
        QPointer<OptionsWindow> guard(options);
        options->option1(2).setChecked(true);
        options->combo1().setCurrentIndex(3);
        options->check2().setCheckState(Qt::Unchecked);
        options->check3().setCheckState(Qt::Unchecked);
        options->drive1().setCurrentIndex(1);
        // Stops the animation in the middle, at frame 7, so that the return to frame 1 can be
        // seen.
        run.state.FrameCounter = 7;
        run.window->setWindowIcon(run.shell->artwork().frame(7));
        options->command1().click();
        QTRY_VERIFY(guard == nullptr);
        QCOMPARE(run.readSetting("Drive"), QStringLiteral("e:"));
        // In memory at once: the catalog window offers it now.
        QCOMPARE(run.state.settings.Drive, QStringLiteral("e:"));
        QCOMPARE(run.readSetting("SortMode"), QStringLiteral("3"));
        // One entry with the new mode: the signal came once and not too early.
        QCOMPARE(sortModesSeen, std::vector<int>{3});
        QCOMPARE(run.readSetting("AutoCap"), QStringLiteral("0"));
        QCOMPARE(run.readSetting("AnimatedIcon"), QStringLiteral("0"));
        QCOMPARE(run.readSetting("Startup"), QStringLiteral("2"));
        QCOMPARE(run.state.settings.Startup, 2);
        QVERIFY(!run.state.settings.AnimatedIcon);
        QCOMPARE(listChanged.count(), 1);
        // AutoCap off now lists the names as stored.
        QCOMPARE(run.nodeTexts(), (QStringList{"Kadrix", "Alpha", "Beta", "Gamma"}));
        // The icons stand still at frame 1 and stay so over further ticks.
        const QImage frame1 = pictureOf(run.shell->artwork().frame(1));
        QCOMPARE(pictureOf(run.window->windowIcon()), frame1);
        QCOMPARE(pictureOf(contents.windowIcon()), frame1);
        // With the setting off, ticks must no longer change the icon.
        for (int i = 0; i < 5; ++i)
            run.window->animation().tick();
        QCOMPARE(pictureOf(run.window->windowIcon()), frame1);
        // The window does not come to the front a second time: a new one is made.
        run.press("options");
        QVERIFY(kadrix::optionsWindow(*run.window) != nullptr);
    }

    // Compacts once with success and once with a scratch name that is blocked. The second run must
    // leave the file the same byte for byte.
    void compaction() {
        Run run;
        run.start();
        // Room to win back: rows added and removed again.
        {
            Database db = Database::open(run.databasePath());
            // SQLite keeps the pages of a dropped table in the file. The 200 rows of 2,000
            // characters leave about 400,000 bytes to win back.
            db.execute(QStringLiteral("CREATE TABLE junk (x)"));
            for (int i = 0; i < 200; ++i)
                db.execute(QStringLiteral("INSERT INTO junk VALUES (?)"),
                           {QString(2000, QLatin1Char('j'))});
            db.execute(QStringLiteral("DROP TABLE junk"));
        }
        // Measured after the table was dropped, so that a smaller file later can only come from
        // the compaction.
        const qint64 before = QFileInfo(run.databasePath()).size();
        const QStringList names = storedNames(run.databasePath());
        run.press("options");
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QString captionDuring;
        // The timer fires when events are handled, and that happens inside compactClick(). So the
        // title is read while the compaction is under way.
        QTimer::singleShot(0, options, [&] { captionDuring = options->windowTitle(); });
        QVERIFY(options->compactClick());
        QCOMPARE(captionDuring, QStringLiteral("Compacting database..."));
        QCOMPARE(options->windowTitle(), QStringLiteral("Options"));
        QVERIFY(QFileInfo(run.databasePath()).size() < before);
        QCOMPARE(storedNames(run.databasePath()), names);
        // No scratch file may be left; the filter finds hidden files and folders as well.
        QVERIFY(QDir(run.dir.path())
                    .entryList({QStringLiteral("Kadrix.mdb.compact-*")},
                               QDir::Files | QDir::Dirs | QDir::Hidden)
                    .isEmpty());
        QVERIFY(run.prompter.messages().isEmpty());
        QVERIFY(!run.state.BusyFlag);

        // A compaction that cannot clear a leftover scratch file keeps the database whole.
        const QByteArray bytes = readAll(run.databasePath());
        // Makes a folder that is not empty under a scratch file's name. It can be removed neither
        // as a file nor as an empty folder.
        QVERIFY(
            QDir(run.dir.path()).mkpath(QStringLiteral("Kadrix.mdb.compact-AbC123/in-the-way")));
        QVERIFY(!options->compactClick());
        QCOMPARE(run.prompter.count(QStringLiteral("message")), 1);
        QVERIFY(run.prompter.messages().front().contains(QStringLiteral("not compacted")));
        QCOMPARE(readAll(run.databasePath()), bytes);
        QCOMPARE(storedNames(run.databasePath()), names);
        // The title is put back after a failure too.
        QCOMPARE(options->windowTitle(), QStringLiteral("Options"));
    }

    void aboutWindow() {
        Run run;
        // The setting is off so that the picture's movement further down is shown not to depend on
        // it.
        run.writeSetting(QStringLiteral("AnimatedIcon"), QStringLiteral("0"));
        run.start();
        run.press("about");
        AboutWindow* about = kadrix::aboutWindow(*run.window);
        QVERIFY(about != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->windowTitle(), QStringLiteral("About Kadrix Pro"));
        QCOMPARE(about->objectName(), QStringLiteral("fAbout"));
        QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(about->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(about->text5().text(), QStringLiteral("Kadrix Pro"));
        QVERIFY(about->text5().font().bold() && about->text5().font().italic());
        QCOMPARE(about->text5().font().pointSize(), 18);
        QCOMPARE(about->build().text(), QStringLiteral("Version 1.01"));
        QCOMPARE(about->text2().text(), QStringLiteral("Catalog your removeable media with Ease!"));
        const QStringList lines = about->text4().toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QStringLiteral("Kadrix is a 32-bit application to catalog your "
                                          "removable and"));
        QVERIFY(lines[3].isEmpty());
        QCOMPARE(lines[5],
                 QStringLiteral("cartridges, Iomega Jazz/ZIP/Bernoulli disks, CD-ROMs, etc."));
        QVERIFY(about->text4().isReadOnly());
        QCOMPARE(about->command1().text(), QStringLiteral("&Close"));
        // Centred on the screen.
        const QRect screen = about->screen()->geometry();
        const QRect outer = outerNormalRect(*about);
        // Two pixels are allowed for the rounding of odd sizes. The rectangle is the outer one,
        // with the frame included.
        QVERIFY(std::abs(outer.center().x() - screen.center().x()) <= 2);
        QVERIFY(std::abs(outer.center().y() - screen.center().y()) <= 2);
        // The picture follows the frame counter, the setting off.
        for (int frame : {5, 16, 0}) {
            // The test sets the counter itself and calls tick() by hand, so the expected frame
            // does not depend on the timer.
            run.state.FrameCounter = std::int16_t(frame);
            about->tick();
            QCOMPARE(about->shownFrame(), frame);
        }
        QCOMPARE(about->timer().interval(), 30);
        // A second click brings the same window to the front.
        run.press("about");
        QCOMPARE(kadrix::aboutWindow(*run.window), about);
        // Close shows the main window.
        run.window->hide();
        QPointer<AboutWindow> guard(about);
        about->command1().click();
        // The window is deleted some time after the click, hence the wait.
        QTRY_VERIFY(guard == nullptr);
        QVERIFY(run.window->isVisible());
    }

    void secondOptionsClickBringsItToTheFront() {
        Run run;
        run.start();
        run.press("options");
        OptionsWindow* first = kadrix::optionsWindow(*run.window);
        QVERIFY(first != nullptr);
        first->lower();
        run.press("options");
        QCOMPARE(kadrix::optionsWindow(*run.window), first);
        // Counts the options windows that belong to the main window: a second click must not make
        // another.
        QCOMPARE(run.window->findChildren<OptionsWindow*>().size(), 1);
        QVERIFY(first->isVisible());
    }

    void help_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("started") << true << true;
        QTest::newRow("no viewer") << false << true;
        // The viewer would start, but the file is missing; the command must notice that before it
        // starts anything.
        QTest::newRow("no help file") << true << false;
    }
    void help() {
        QFETCH(bool, starts);
        QFETCH(bool, fileThere);
        Run run;
        run.start();
        // The folder's name holds a blank on purpose, so the path is one that must reach the
        // viewer in one piece.
        QTemporaryDir program(QDir::tempPath() + QStringLiteral("/kadrix help XXXXXX"));
        const QString helpFile = program.filePath(QStringLiteral("Kadrix.html"));
        if (fileThere) {
            QFile file(helpFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html></html>");
        }
        // Set after start(); the command looks for the help file in the program folder when it is
        // pressed.
        run.state.programFolder = program.path();
        run.starter.result = starts;
        run.press("help");
        if (!fileThere) {
            QVERIFY(run.starter.commands.isEmpty());
        } else {
            // The viewer, one space, the file's path (one argument, blanks and all).
            QCOMPARE(run.starter.commands, QStringList{QStringLiteral("xdg-open ") + helpFile});
            QCOMPARE(helpCommandLine(helpFile), QStringLiteral("xdg-open ") + helpFile);
        }
        if (starts && fileThere) {
            QVERIFY(run.prompter.shown.empty());
        } else {
            QCOMPARE(run.prompter.count(QStringLiteral("message")), 1);
            // In both failures the message names the file, so the user can open or look for it by
            // hand.
            QVERIFY(run.prompter.messages().front().contains(helpFile));
        }
    }

    // Reads the file that lies beside the built program. If it is missing, readAll() gives no
    // bytes and the first check fails.
    void deliveredHelpFile() {
        // The build puts the help file beside the program, where "help" looks.
        const QByteArray html =
            readAll(QDir(test::binFolder()).filePath(QStringLiteral("Kadrix.html")));
        QVERIFY(html.startsWith("<!DOCTYPE html>"));
        // These are the anchors and terms the help must contain. The message of a failed check
        // names the part that was not found.
        for (const char* part :
             {"id=\"catalog\"", "id=\"drives\"", "id=\"browse\"", "id=\"search\"", "id=\"export\"",
              "id=\"files\"", "id=\"options\"", "id=\"cli\"", "[!list]", "kadrix-cli"})
            QVERIFY2(html.contains(part), part);
    }

    void everyKeyDoesNothingWhileBusy() {
        Run run;
        run.start();
        // A volume is selected so that delete and rename would have something to work on;
        // otherwise their silence would prove nothing.
        run.select(2);
        QSignalSpy anything(run.shell.get(), &Shell::volumeListChanged);
        run.state.BusyFlag = true;
        for (const char* key :
             {"catalog", "open", "new", "delete", "rename", "help", "about", "options", "search"})
            run.press(key);
        // The keyboard goes the same way.
        QTest::keyClick(&run.window->volumeTree(), Qt::Key_Delete);
        QTest::keyClick(&run.window->volumeTree(), Qt::Key_F2);
        // Cleared before the checks, so that a failed one does not leave the run marked as busy.
        run.state.BusyFlag = false;
        QVERIFY(run.prompter.shown.empty());
        QVERIFY(run.starter.commands.isEmpty());
        QVERIFY(kadrix::catalogWindow(*run.window) == nullptr);
        QVERIFY(kadrix::optionsWindow(*run.window) == nullptr);
        QVERIFY(kadrix::aboutWindow(*run.window) == nullptr);
        QCOMPARE(anything.count(), 0);
        QCOMPARE(storedNames(run.databasePath()).size(), 3);
    }

    void keyboardShortcuts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("catalog") << "catalog" << QKeySequence(Qt::CTRL | Qt::Key_K)
                                 << "Catalog Disk";
        QTest::newRow("open") << "open" << QKeySequence(Qt::CTRL | Qt::Key_O)
                              << "Open a new database";
        QTest::newRow("new") << "new" << QKeySequence(Qt::CTRL | Qt::Key_N)
                             << "Create a new database of volumes";
        QTest::newRow("delete") << "delete" << QKeySequence(Qt::Key_Delete)
                                << "Delete a volume from this database";
        QTest::newRow("rename") << "rename" << QKeySequence(Qt::Key_F2) << "Rename a volume";
        QTest::newRow("help") << "help" << QKeySequence(Qt::Key_F1) << "Help";
        QTest::newRow("search") << "search" << QKeySequence(Qt::CTRL | Qt::Key_F)
                                << "Search files/folders ALL volumes";
    }
    // Checks where each shortcut is kept and that pressing it runs the command once.
    void keyboardShortcuts() {
        QFETCH(QString, key);
        QFETCH(QKeySequence, sequence);
        QFETCH(QString, toolTip);
        Run run;
        run.start();
        // The key is the menu bar's entry's; the button keeps its tool tip.
        QCOMPARE(run.window->menuEntry(key)->shortcut(), sequence);
        QCOMPARE(run.window->button(key)->toolTip(), toolTip);
        // The key reaches the command from the volume list.
        int runs = 0;
        // A counter takes the place of the real command, so no window or question comes up.
        run.window->setCommand(key, [&] { ++runs; });
        // Shortcuts work in the active window, and the focus is put on the volume list as in
        // normal use.
        run.window->activateWindow();
        run.window->volumeTree().setFocus();
        QTest::keySequence(run.window.get(), sequence);
        // Once and not 0: if the button's action held the same shortcut as the menu entry, Qt
        // would take the key as ambiguous and trigger neither.
        QCOMPARE(runs, 1);
    }

    void enterOpensTheSelectedVolume() {
        Run run;
        run.start();
        QSignalSpy open(run.shell.get(), &Shell::openVolumeRequested);
        run.select(3);
        run.window->volumeTree().setFocus();
        QTest::keyClick(&run.window->volumeTree(), Qt::Key_Return);
        QCOMPARE(open.count(), 1);
        // The signal counts volumes from 0 without the root: node 3 is volume 1.
        QCOMPARE(open.at(0).at(0).toInt(), 1);
        run.select(1);
        QTest::keyClick(&run.window->volumeTree(), Qt::Key_Enter);
        // The root is no volume to open, so Enter on it leaves the count at 1.
        QCOMPARE(open.count(), 1);
    }

    void allNineButtonsFitTheDefaultSize() {
        Run run;
        run.start();
        QToolBar& bar = run.window->toolbar();
        // Gives the toolbar time to lay out its buttons before they are measured.
        QTest::qWait(20);
        const double dpi = logicalDpi(run.window.get());
        // The default rectangle of the settings file: 3750 twips wide.
        QCOMPARE(run.state.settings.window(WindowId::Main).width, 3750);
        // A twip is 1/1440 inch, so at 96 dpi 3750 twips are 250 pixels. The message lists the
        // width each part asks for, to show which one pushed the window wider.
        QVERIFY2(
            outerNormalRect(*run.window).width() <= twipsToPixels(3750, dpi),
            qPrintable(QStringLiteral("%1 wide, toolbar wants %2, status %3, central %4, window %5")
                           .arg(outerNormalRect(*run.window).width())
                           .arg(bar.sizeHint().width())
                           .arg(run.window->statusBarControl().minimumSizeHint().width())
                           .arg(run.window->centralWidget()->minimumSizeHint().width())
                           .arg(run.window->minimumSizeHint().width())));
        for (QAction* action : bar.actions()) {
            // Separators are actions too, but there is no button to measure for them.
            if (action->isSeparator())
                continue;
            QWidget* button = bar.widgetForAction(action);
            QVERIFY2(button != nullptr && button->isVisible(),
                     qPrintable(action->data().toString()));
            // right() is the last pixel column inside the button, so it must be less than the
            // bar's width.
            QVERIFY2(button->geometry().right() < bar.width(),
                     qPrintable(action->data().toString()));
        }
        // No overflow arrow: nothing hides behind it.
        for (QToolButton* button : bar.findChildren<QToolButton*>()) {
            // The name Qt itself gives to the button that opens the entries which did not fit.
            if (button->objectName() == QLatin1String("qt_toolbar_ext_button"))
                QVERIFY(!button->isVisible());
        }
    }

    // The change comes from a second connection to the same file, and the test does not ask the
    // window to reload; the window must notice by itself.
    void changesByAnotherProgramShow() {
        Run run;
        run.start();
        // Another program adds a volume to the same catalog file.
        test::addIndexRows(run.databasePath(), {{"t4", "Delta"}});
        QTRY_COMPARE_WITH_TIMEOUT(run.nodeTexts(),
                                  (QStringList{"Kadrix", "Alpha", "Beta", "Delta", "Gamma"}), 5000);
        // While busy it waits, then shows the change.
        run.state.BusyFlag = true;
        test::addIndexRows(run.databasePath(), {{"t5", "Epsilon"}});
        // Three times the settling time, long enough for a reload to show if the busy flag did not
        // hold it back.
        QTest::qWait(VolumesWindow::kCatalogSettleMs * 3);
        // The root and four volumes: Epsilon is in the file but not yet in the list.
        QCOMPARE(run.nodeTexts().size(), 5);
        run.state.BusyFlag = false;
        // The file is not touched again after the flag is cleared, so the change seen while busy
        // must have been remembered.
        QTRY_COMPARE_WITH_TIMEOUT(run.nodeTexts().size(), 6, 5000);
        QVERIFY(run.prompter.shown.empty());
    }
};

// Supplies main() with an application object; the moc file follows because this source file
// defines a class with Q_OBJECT.
QTEST_MAIN(TestMainCommands)
#include "test_main_commands.moc"
