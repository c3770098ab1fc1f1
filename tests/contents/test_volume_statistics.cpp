/*
 * Checks the one-line summary of a volume's capacity, used space and counts in two steps. The line
 * tests pass plain numbers to volumeStatisticsLine and compare the formatted text; fromIndexRow
 * stores figures in a catalog and asks volumeStatisticsText for them by table name. The expected
 * commas and points depend on initTestCase having set the default locale first.
 */
#include "tests/support/CatalogFixture.h"

#include "contents/VolumeStatistics.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

class TestVolumeStatistics : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void line_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("used");
        QTest::addColumn<qint64>("dirs");
        QTest::addColumn<qint64>("files");
        QTest::addColumn<QString>("text");
        // 730112 / 1024 is exactly 713, hence 713.0k.
        QTest::newRow("floppy") << 1457664.0 << 730112.0 << qint64(3) << qint64(42)
                                << "Capacity: 1.4mb - Used: 713.0k - 3 dirs - 42 files";
        QTest::newRow("nothing used") << 1457664.0 << 0.0 << qint64(1) << qint64(0)
                                      << "Capacity: 1.4mb - Used: 0.0k - 1 dirs - 0 files";
        QTest::newRow("500 bytes in k") << 1024000.0 << 500.0 << qint64(1) << qint64(1)
                                        << "Capacity: 1.0mb - Used: 0.5k - 1 dirs - 1 files";
        // One byte below 1024000 stays in k and rounds up to 1,000.0, while 1024000 itself is
        // 1.0mb in the row above. 1024000000 is already shown in gb.
        QTest::newRow("thresholds") << 1024000000.0 << 1023999.0 << qint64(12345) << qint64(1234567)
                                    << "Capacity: 1.0gb - Used: 1,000.0k - 12,345 dirs - "
                                       "1,234,567 files";
        // A gb is 1024000000 bytes here: 5e12 / 1024000000 = 4882.8, where a divisor of 2^30 would
        // give 4,656.6. The dirs figure is past the signed 32-bit range.
        QTest::newRow("beyond 32 bits") << 5e12 << 3e9 << qint64(3000000000LL) << qint64(0)
                                        << "Capacity: 4,882.8gb - Used: 2.9gb - "
                                           "3,000,000,000 dirs - 0 files";
    }
    void line() {
        QFETCH(double, size);
        QFETCH(double, used);
        QFETCH(qint64, dirs);
        QFETCH(qint64, files);
        QFETCH(QString, text);
        QCOMPARE(volumeStatisticsLine(size, used, dirs, files), text);
    }

    void germanSeparators() {
        // The locale argument wins over the default set in initTestCase: the decimal comma and the
        // grouping point change places.
        QCOMPARE(volumeStatisticsLine(1457664, 730112, 1234, 5, QLocale(QLocale::German)),
                 QStringLiteral("Capacity: 1,4mb - Used: 713,0k - 1.234 dirs - 5 files"));
    }

    void fromIndexRow_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        QTest::newRow("volume") << "floppy"
                                << "Capacity: 1.4mb - Used: 713.0k - 3 dirs - 42 files";
        QTest::newRow("other case") << "FLOPPY"
                                    << "Capacity: 1.4mb - Used: 713.0k - 3 dirs - 42 files";
        QTest::newRow("no row") << "gone"
                                << "";
        QTest::newRow("empty name") << ""
                                    << "";
    }
    void fromIndexRow() {
        QFETCH(QString, table);
        QFETCH(QString, text);
        // The row's tag goes into the file name, so the rows share m_dir but each one builds its
        // own catalog.
        const QString path =
            m_dir.filePath(QStringLiteral("stats-%1.mdb").arg(QTest::currentDataTag()));
        Database db = newCatalog(path);
        IndexRow ix;
        ix.tableName = QStringLiteral("floppy");
        ix.name = QStringLiteral("Floppy");
        ix.size = 1457664;
        ix.used = 730112;
        ix.free = 727552;
        ix.dirs = 3;
        ix.files = 42;
        addIndexRow(db, ix);
        QCOMPARE(volumeStatisticsText(db, table), text);
    }
};

QTEST_GUILESS_MAIN(TestVolumeStatistics)
#include "test_volume_statistics.moc"
