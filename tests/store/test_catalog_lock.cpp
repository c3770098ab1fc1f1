// The catalog's lock: one holder at a time, a bounded wait, the holder's
// record for the message of a writer that gives up, and a record that is
// never written into a file that is not the lock's own.
#include "store/CatalogLock.h"
#include "store/CatalogWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/file.h>
#include <unistd.h>

using namespace kadrix;

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestCatalogLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { CatalogLock::setRunName(QStringLiteral("kadrix-cli describe")); }

    void oneHolderAtATime() {
        const QString db = m_dir.filePath(QStringLiteral("one.mdb"));
        auto first = std::make_unique<CatalogLock>(db);
        QVERIFY(first->held());
        // A second holder in the same process is refused as another run would be.
        CatalogLock second(db);
        QVERIFY(!second.held());
        QVERIFY(second.busy());
        QVERIFY(!second.wait(60));
        const QString holder = QStringLiteral("kadrix-cli describe (process %1)")
                                   .arg(QCoreApplication::applicationPid());
        QCOMPARE(second.holder(), holder);
        QCOMPARE(second.refusal(),
                 QStringLiteral("the catalog %1 is busy: %2 is changing it; try again when it "
                                "has finished")
                     .arg(db, holder));
        // The wait ends as soon as the other lets go; the file goes with it.
        int calls = 0;
        QVERIFY(second.wait(kCatalogLockWaitMs, [&] {
            if (++calls == 3)
                first.reset();
            return true;
        }));
        QCOMPARE(calls, 3);
        QVERIFY(second.held());
        CatalogLock third(db);
        QVERIFY(third.busy());
    }

    void aLockLetGoRemovesItsFile() {
        const QString db = m_dir.filePath(QStringLiteral("gone.mdb"));
        {
            CatalogLock lock(db);
            QVERIFY(lock.held());
            QVERIFY(QFile::exists(CatalogLock::lockPathFor(db)));
        }
        QVERIFY(!QFile::exists(CatalogLock::lockPathFor(db)));
    }

    void anAbortEndsTheWait() {
        const QString db = m_dir.filePath(QStringLiteral("abort.mdb"));
        CatalogLock first(db);
        CatalogLock second(db);
        int calls = 0;
        QVERIFY(!second.wait(kCatalogLockWaitMs, [&] { return ++calls < 2; }));
        QCOMPARE(calls, 2);
        QVERIFY(second.busy());
    }

    // The record is read for a message alone: what another left there is
    // shown in printable characters, and a file without one says so plainly.
    void holderRecords_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a command and its process")
            << QByteArray("kadrix-cli compact\n1234\n")
            << QStringLiteral("kadrix-cli compact (process 1234)");
        QTest::newRow("no process")
            << QByteArray("kadrix\nnot a number\n") << QStringLiteral("kadrix");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("another run");
        QTest::newRow("control characters")
            << QByteArray("evil\x1b[2Jname\n1\n") << QStringLiteral("evil?[2Jname (process 1)");
        QTest::newRow("too long") << QByteArray(500, 'a') << QString(80, QLatin1Char('a'));
    }
    void holderRecords() {
        QFETCH(QByteArray, record);
        QFETCH(QString, shown);
        const QString db = m_dir.filePath(QStringLiteral("record.mdb"));
        QVERIFY(write(CatalogLock::lockPathFor(db), record));
        QFile lockFile(CatalogLock::lockPathFor(db));
        QVERIFY(lockFile.open(QIODevice::ReadOnly));
        // Held by another descriptor, as another run holds it, with its record as written.
        QVERIFY(::flock(lockFile.handle(), LOCK_EX | LOCK_NB) == 0);
        CatalogLock waiting(db);
        QVERIFY(waiting.busy());
        QCOMPARE(waiting.holder(), shown);
        QFile::remove(CatalogLock::lockPathFor(db));
    }

    // A lock file that is a link to another file (put there by someone who
    // may write the folder) never has that file emptied or written.
    void theRecordGoesIntoNoOtherFile_data() {
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("hard link") << false;
        QTest::newRow("symbolic link") << true;
    }
    void theRecordGoesIntoNoOtherFile() {
        QFETCH(bool, symbolic);
        const QString db =
            m_dir.filePath(symbolic ? QStringLiteral("sym.mdb") : QStringLiteral("hard.mdb"));
        const QString precious = m_dir.filePath(QStringLiteral("precious-%1").arg(symbolic));
        QVERIFY(write(precious, "the user's own text"));
        const QByteArray from = QFile::encodeName(precious);
        const QByteArray to = QFile::encodeName(CatalogLock::lockPathFor(db));
        QVERIFY((symbolic ? ::symlink(from.constData(), to.constData())
                          : ::link(from.constData(), to.constData())) == 0);
        {
            CatalogLock lock(db);
            QCOMPARE(lock.held(), !symbolic);
        }
        QCOMPARE(contentOf(precious), QByteArray("the user's own text"));
        QFile::remove(CatalogLock::lockPathFor(db));
    }

    // A writer's connection is refused while another holds the lock, with
    // the holder named, and nothing is opened.
    void aWriterGivesUpNamingTheHolder() {
        const QString db = m_dir.filePath(QStringLiteral("writer.mdb"));
        CatalogLock::setRunName(QStringLiteral("kadrix-cli compact"));
        CatalogLock other(db);
        QVERIFY(other.held());
        try {
            (void)lockCatalogForWriting(db);
            QFAIL("the lock was taken twice");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("is busy: kadrix-cli compact (process %1)")
                                              .arg(QCoreApplication::applicationPid())),
                     qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogLock)
#include "test_catalog_lock.moc"
