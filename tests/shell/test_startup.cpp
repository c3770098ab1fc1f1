// The start-up the program and kadrix-cli share: folders, the settings file
// and the catalog database made from the template on first use.
#include "shell/Startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace kadrix;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pathsLieInTheWritableProgramFolder() {
        QTemporaryDir dir;
        AppState state;
        setProgramFolders(state, dir.path());
        QCOMPARE(state.programFolder, dir.path());
        QCOMPARE(state.dataFolder, dir.path());
        loadStartupState(state, 0, 0);
        QCOMPARE(state.DatabasePath, dir.filePath(QStringLiteral("Kadrix.mdb")));
        QCOMPARE(settingsPathOf(state), dir.filePath(QStringLiteral("Kadrix.ini")));
        // Loading the settings of a first start does not make the database.
        QVERIFY(!QFile::exists(state.DatabasePath));
    }

    void databaseOnFirstUse_data() {
        QTest::addColumn<QByteArray>("templateBytes");  // empty: no template delivered
        QTest::addColumn<QByteArray>("existing");       // empty: no database yet
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("after");  // empty: still no database
        QTest::newRow("first start")
            << QByteArray("TEMPLATE") << QByteArray() << true << QByteArray("TEMPLATE");
        QTest::newRow("database there")
            << QByteArray("TEMPLATE") << QByteArray("MINE") << true << QByteArray("MINE");
        QTest::newRow("no template") << QByteArray() << QByteArray() << false << QByteArray();
        QTest::newRow("no template, database there")
            << QByteArray() << QByteArray("MINE") << true << QByteArray("MINE");
    }
    void databaseOnFirstUse() {
        QFETCH(QByteArray, templateBytes);
        QFETCH(QByteArray, existing);
        QFETCH(bool, ok);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        if (!templateBytes.isEmpty())
            writeFile(dir.filePath(QStringLiteral("dist.tpl")), templateBytes);
        AppState state;
        setProgramFolders(state, dir.path());
        loadStartupState(state, 0, 0);
        if (!existing.isEmpty())
            writeFile(state.DatabasePath, existing);
        NullProgress none;
        const DatabaseFileResult r = createDatabaseOnFirstUse(state, none);
        QCOMPARE(bool(r), ok);
        QCOMPARE(r.error.isEmpty(), ok);
        QCOMPARE(readFile(state.DatabasePath).value_or(QByteArray()), after);
    }

    void aNewDatabaseReplacesTheFileNamed() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("dist.tpl")), "TEMPLATE");
        AppState state;
        setProgramFolders(state, dir.path());
        const QString other = dir.filePath(QStringLiteral("other.mdb"));
        writeFile(other, "OLD CONTENT");
        NullProgress none;
        QVERIFY(newDatabaseFromTemplate(state, other, none));
        QCOMPARE(readFile(other), std::optional<QByteArray>("TEMPLATE"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
