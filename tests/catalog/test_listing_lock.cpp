// The command line's listing files: locked while a run uses them, and a
// killed run's listing removed by the next.
#include "catalog/ListingLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kadrix;

class TestListingLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldWhileInUseRemovedAfter() {
        QTemporaryDir dir;
        QString path;
        {
            QString error;
            auto held = ListingLock::create(dir.path(), error);
            QVERIFY2(held, qPrintable(error));
            path = held->path();
            QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("kadrix-")));
            QVERIFY(path.endsWith(QStringLiteral(".tmp")));
            QVERIFY(QFile::exists(path));
            // Another run's clean-up leaves a held listing alone.
            QCOMPARE(ListingLock::removeStale(dir.path()), 0);
            QVERIFY(QFile::exists(path));
        }
        QVERIFY(!QFile::exists(path));
    }

    void killedRunsListingRemovedAtTheNextRun() {
        QTemporaryDir dir;
        // A run killed with its listing: the child ends without clean-up.
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            QString error;
            auto held = ListingLock::create(dir.path(), error);
            _exit(held ? 0 : 1);  // no destructor runs
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QCOMPARE(WEXITSTATUS(status), 0);
        const QStringList filter{QStringLiteral("kadrix-*.tmp")};
        QCOMPARE(QDir(dir.path()).entryList(filter, QDir::Files).size(), 1);
        // Files that are not listings stay.
        QFile other(dir.filePath(QStringLiteral("kadrix.tmp")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        QString error;
        auto next = ListingLock::create(dir.path(), error);
        QVERIFY2(next, qPrintable(error));
        QCOMPARE(QDir(dir.path()).entryList(filter, QDir::Files),
                 QStringList{QFileInfo(next->path()).fileName()});
        QVERIFY(QFile::exists(other.fileName()));
    }

    void folderThatCannotHoldOne() {
        QString error;
        const auto held = ListingLock::create(QStringLiteral("/nonexistent/kadrix"), error);
        QVERIFY(!held);
        QVERIFY2(error.contains(QStringLiteral("/nonexistent/kadrix")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("No such file or directory")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestListingLock)
#include "test_listing_lock.moc"
