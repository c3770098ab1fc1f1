// The archive limits a run takes from the settings file: defaults, values
// the user set, what is not a limit, and the caps.
#include "catalog/ArchiveSettings.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

// One table-driven test: a row holds the text of a settings file and the four limits expected from
// it, in plain units (counts, bytes, milliseconds).
class TestArchiveSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limitsFromTheSettingsFile_data() {
        // Expected defaults are read from a fresh ArchiveLimits, so the rows stay right when a
        // default changes.
        const ArchiveLimits d;
        constexpr qint64 mib = 1024 * 1024;
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<qint64>("members");
        QTest::addColumn<qint64>("nameBytes");
        QTest::addColumn<qint64>("decompressed");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("none set: the defaults")
            << QByteArray("[Environment]\nDrive=e:\n") << qint64(d.members) << qint64(d.nameBytes)
            << qint64(d.decompressedBytes) << qint64(d.time.count());
        // The file counts in MB and seconds, the limits in bytes and milliseconds: 64 becomes 64 *
        // 1048576 and 600 becomes 600000.
        QTest::newRow("each raised")
            << QByteArray(
                   "[Environment]\nArchiveMembers=1000000\nArchiveNamesMB=64\n"
                   "ArchiveReadMB=20480\nArchiveSeconds=600\n")
            << qint64(1000000) << 64 * mib << 20480 * mib << qint64(600000);
        // Section and key are in lower case here, so both must be matched without regard to case.
        QTest::newRow("lowered, blanks around")
            << QByteArray("[environment]\narchivemembers = 2 \n") << qint64(2)
            << qint64(d.nameBytes) << qint64(d.decompressedBytes) << qint64(d.time.count());
        // Four ways of not being a limit, one per key: zero, a negative number, a word and an
        // empty value.
        QTest::newRow("what is no limit keeps the default")
            << QByteArray(
                   "[Environment]\nArchiveMembers=0\nArchiveNamesMB=-5\n"
                   "ArchiveReadMB=lots\nArchiveSeconds=\n")
            << qint64(d.members) << qint64(d.nameBytes) << qint64(d.decompressedBytes)
            << qint64(d.time.count());
        // Values above the cap are cut to it, not rejected: 100000000 members, 1048576 MB (1 TiB)
        // and 24 hours, 86400000 ms. The names limit is not set in this row and so keeps its
        // default.
        QTest::newRow("capped") << QByteArray(
                                       "[Environment]\nArchiveMembers=999999999999\nArchiveReadMB="
                                       "99999999999\nArchiveSeconds=99999999\n")
                                << qint64(100000000) << qint64(d.nameBytes) << 1024 * 1024 * mib
                                << qint64(24 * 3600 * 1000);
        QTest::newRow("another section's keys are not ours")
            << QByteArray("[Drives]\nArchiveMembers=3\n") << qint64(d.members)
            << qint64(d.nameBytes) << qint64(d.decompressedBytes) << qint64(d.time.count());
    }
    void limitsFromTheSettingsFile() {
        QFETCH(QByteArray, ini);
        QFETCH(qint64, members);
        QFETCH(qint64, nameBytes);
        QFETCH(qint64, decompressed);
        QFETCH(qint64, ms);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kadrix.ini"));
        // The file is new for each row, so no key from an earlier row can linger.
        QVERIFY(test::writeFile(path, ini));
        const ArchiveLimits limits = archiveLimitsFor(path);
        QCOMPARE(qint64(limits.members), members);
        QCOMPARE(qint64(limits.nameBytes), nameBytes);
        QCOMPARE(qint64(limits.decompressedBytes), decompressed);
        QCOMPARE(qint64(limits.time.count()), ms);
    }
};

// The class needs no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestArchiveSettings)
#include "test_archive_settings.moc"
