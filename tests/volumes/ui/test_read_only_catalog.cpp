// A catalog file that may only be read (mode 0400, a medium's copy, another
// user's catalog) is browsed and searched as any other: the program starts on
// it, the contents window shows a volume and the search window finds in it,
// with no message, and the file is left exactly as it was, time included.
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

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace kadrix;

namespace {

// What would show any write to the file: its bytes and its modification time.
struct FileState {
    QByteArray hash;
    qint64 mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const QString& path) {
    FileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        state.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return state;
}

}  // namespace

class TestReadOnlyCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void browsedAndSearchedUnchanged() {
        QTemporaryDir dir;
        AppState state;
        test::prepareState(state, dir);
        const QString path = inFolder(dir.path(), kDatabaseFile);
        QVERIFY(test::copyTemplate(path));
        {
            Database db = Database::open(path);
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
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        // A time of its own in the past, so a write now would show.
        QFile touch(path);
        QVERIFY(touch.open(QIODevice::ReadOnly));
        QVERIFY(touch.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                  QFileDevice::FileModificationTime));
        touch.close();
        const FileState before = stateOf(path);

        test::ScriptedPrompter prompter;
        test::FakeDriveSystem drives;
        Shell shell(state, prompter);
        test::MainWindow main(shell, drives);
        QVERIFY(main.startUp());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(main.volumeTree().nodeCount(), 2);

        Q_EMIT shell.openVolumeRequested(0);
        ContentsWindow* contents = contentsWindow(main);
        QVERIFY(contents != nullptr);
        QTRY_VERIFY(contents->tree().nodeByKey(QStringLiteral("m2")) != nullptr);
        QVERIFY(contents->tree()
                    .nodeByKey(QStringLiteral("m2"))
                    ->text(0)
                    .startsWith(QStringLiteral("report.doc")));

        main.buttonClick(QStringLiteral("search"));
        auto* search = qobject_cast<SearchWindow*>(shell.windows().fSearch.data());
        QVERIFY(search != nullptr);
        if (!search->check(1).isChecked())
            search->check(1).click();
        search->text(1).setText(QStringLiteral("report"));
        search->command1().click();
        QTRY_VERIFY(search->list1().toPlainText().contains(QStringLiteral("report")));

        QVERIFY2(prompter.shown.empty(), qPrintable(prompter.messages().join('\n')));
        contents->close();
        search->close();
        QVERIFY(main.close());
        QVERIFY(stateOf(path) == before);
        QVERIFY(!(QFileInfo(path).permissions() & QFileDevice::WriteOwner));
    }
};

QTEST_MAIN(TestReadOnlyCatalog)
#include "test_read_only_catalog.moc"
