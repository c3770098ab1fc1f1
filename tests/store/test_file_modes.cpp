// The modes of what the store makes: catalogs the user's alone, results
// after the umask but never writable by everyone, folders 0700.
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"
#include "store/FileModes.h"
#include "store/OutputFile.h"
#include "store/Progress.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kadrix;

namespace {

// The permission bits, -1 when there is no such file.
int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool writeWithMode(const QString& path, mode_t mode) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("old") != 3)
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

void makeCatalog(const QString& path) {
    Database db = Database::create(path);
    createCatalogSchema(db);
}

bool writeResult(const QString& path) {
    OutputFile out(path);
    return out.open() && out.write("result") && out.commit();
}

}  // namespace

class TestFileModes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modesUnderUmask_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("folder");   // every folder made
        QTest::addColumn<int>("catalog");  // new, replacing a file, and the backup
        QTest::addColumn<int>("result");   // an export or a search result, new
        QTest::newRow("umask 000") << 0000 << 0700 << 0600 << 0664;
        QTest::newRow("umask 022") << 0022 << 0700 << 0600 << 0644;
        QTest::newRow("umask 027") << 0027 << 0700 << 0600 << 0640;
        QTest::newRow("umask 077") << 0077 << 0700 << 0600 << 0600;
    }
    void modesUnderUmask() {
        QFETCH(int, mask);
        QFETCH(int, folder);
        QFETCH(int, catalog);
        QFETCH(int, result);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const mode_t before = ::umask(mode_t(mask));
        const auto restore = qScopeGuard([before] { ::umask(before); });
        QCOMPARE(int(processUmask()), mask);

        const QString data = dir.filePath(QStringLiteral("share/kadrix"));
        QVERIFY(makePrivateFolder(data));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("share"))), folder);
        QCOMPARE(modeOf(data), folder);

        const QString templ = dir.filePath(QStringLiteral("dist.tpl"));
        makeCatalog(templ);
        NullProgress none;
        const QString fresh = dir.filePath(QStringLiteral("fresh.mdb"));
        QVERIFY(newDatabase(templ, fresh, none));
        QCOMPARE(modeOf(fresh), catalog);
        // A file the new catalog replaces gives it none of its mode.
        const QString open = dir.filePath(QStringLiteral("open.mdb"));
        QVERIFY(writeWithMode(open, 0666));
        QVERIFY(newDatabase(templ, open, none));
        QCOMPARE(modeOf(open), catalog);
        // The catalog kept by "new --force" is narrowed to the user.
        const QString shared = dir.filePath(QStringLiteral("shared.mdb"));
        makeCatalog(shared);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0644) == 0);
        const NewDatabaseResult replaced =
            createDatabase({templ, shared, ExistingFile::KeepBackup}, none);
        QVERIFY2(bool(replaced), qPrintable(replaced.error));
        QCOMPARE(modeOf(shared), catalog);
        QCOMPARE(modeOf(replaced.backupPath), 0644 & catalog);

        const QString exported = dir.filePath(QStringLiteral("export.txt"));
        QVERIFY(writeResult(exported));
        QCOMPARE(modeOf(exported), result);
    }

    // A file replaced keeps its mode, all but the write bit for others, so
    // whatever the umask, nobody else can change what the program wrote.
    void replacedFilesLoseWriteForOthers_data() {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0000;
        QTest::newRow("umask 022") << 0022;
    }
    void replacedFilesLoseWriteForOthers() {
        QFETCH(int, mask);
        QTemporaryDir dir;
        const mode_t before = ::umask(mode_t(mask));
        const auto restore = qScopeGuard([before] { ::umask(before); });

        const QString exported = dir.filePath(QStringLiteral("export.txt"));
        QVERIFY(writeWithMode(exported, 0666));
        QVERIFY(writeResult(exported));
        QCOMPARE(modeOf(exported), 0664);

        const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
        makeCatalog(db);
        QVERIFY(::chmod(QFile::encodeName(db).constData(), 0666) == 0);
        const DatabaseFileResult compacted = compactDatabase(db);
        QVERIFY2(compacted.ok, qPrintable(compacted.error));
        QCOMPARE(modeOf(db), 0664);
    }
};

QTEST_GUILESS_MAIN(TestFileModes)
#include "test_file_modes.moc"
