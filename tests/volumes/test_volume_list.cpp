/*
 * Tests the volume list: loading and sorting it from a catalog's Index, and the small functions
 * that turn stored values into a display name, picture key, date or free space. The catalog tests
 * write Index rows in a chosen read order, reopen the file and compare what loadVolumeList
 * returns; the others call the functions directly on values. exchangeSorted serves as an
 * independent reference for sortVolumeList, including the order of equal names.
 */
#include "tests/support/CatalogFixture.h"
#include "tests/support/RecordingProgress.h"

#include "volumes/VolumeList.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// The list's own sort as first written: n full passes of neighbour exchanges.
QStringList exchangeSorted(QStringList names) {
    const qsizetype n = names.size();
    // n passes are enough for n names, since each pass carries the largest name left to its place
    // at the end.
    for (qsizetype pass = 0; pass < n; ++pass) {
        for (qsizetype i = 0; i + 1 < n; ++i) {
            // Only a strictly greater key moves, so names that differ in case alone keep their
            // order: disk|0 and DISK|1 both give DISK and stay put. The part after the bar never
            // takes part in the comparison.
            if (names[i].section(QLatin1Char('|'), 0, 0).toUpper() >
                names[i + 1].section(QLatin1Char('|'), 0, 0).toUpper()) {
                names.swapItemsAt(i, i + 1);
            }
        }
    }
    return names;
}

}  // namespace

class TestVolumeList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A catalog whose Index holds the names in this order, table names t0, t1, ...
    QString catalogWith(const QString& file, const QStringList& names) {
        const QString path = m_dir.filePath(file);
        Database db = newCatalog(path);
        for (qsizetype i = 0; i < names.size(); ++i) {
            IndexRow ix;
            // The number is the read position, so an expected list of table names reads as a
            // permutation: t1, t0 means the second name came first.
            ix.tableName = QStringLiteral("t%1").arg(i);
            ix.name = names[i];
            addIndexRow(db, ix);
        }
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Expected texts such as "4,882.8gb free" use US separators; a fixed default locale keeps
        // formatting that relies on it from changing with the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void autoCap_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // A letter is a capital at the start and after a character with a code of 64 or less, and
        // small otherwise. In "2a" the digit 2 has code 50, so the result is 2A.
        QTest::newRow("words and digits") << "MY OLD-DISK 2a"
                                          << "My Old-Disk 2A";
        QTest::newRow("hash and digit") << "ZIP disk #3"
                                        << "Zip Disk #3";
        QTest::newRow("apostrophe") << "bob's disk"
                                    << "Bob'S Disk";
        QTest::newRow("dot and bracket") << "x.y(z)[w]"
                                         << "X.Y(Z)[w]";
        QTest::newRow("underscore is above 64") << "HELLO_WORLD"
                                                << "Hello_world";
        QTest::newRow("non-ASCII letters")
            << QString::fromUtf8("éCOLE ÉTÉ") << QString::fromUtf8("École Été");
        QTest::newRow("leading blank") << " abc"
                                       << " Abc";
        QTest::newRow("empty") << ""
                               << "";
    }
    void autoCap() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(autoCapName(stored), shown);
    }

    void sortOrder_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("autoCap");
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("alpha before Beta")
            << QStringList{"Beta", "alpha"} << false << QStringList{"t1", "t0"};
        QTest::newRow("case only: read order kept") << QStringList{"disk", "DISK", "Disk", "a"}
                                                    << false << QStringList{"t3", "t0", "t1", "t2"};
        // Keys compare upper-cased, by code: blank is 32, 9 is 57, B is 66, [ is 91 and _ is 95.
        // Left in lower case, b would be 98 and come last.
        QTest::newRow("character codes: blank, digit, letter, bracket, underscore")
            << QStringList{"_x", "[x", "b", "9", " z"} << false
            << QStringList{"t4", "t3", "t2", "t1", "t0"};
        QTest::newRow("prefix first")
            << QStringList{"abc", "ab", "abcd"} << false << QStringList{"t1", "t0", "t2"};
        // Both ZIP names show as "Zip Disk #3" and tie, so t0 stays before t1; alpha goes ahead as
        // Alpha.
        QTest::newRow("AutoCap on, order of the shown text")
            << QStringList{"ZIP disk #3", "zip DISK #3", "alpha"} << true
            << QStringList{"t2", "t0", "t1"};
        QTest::newRow("empty list") << QStringList{} << false << QStringList{};
    }
    void sortOrder() {
        QFETCH(QStringList, names);
        QFETCH(bool, autoCap);
        QFETCH(QStringList, tables);
        const QString path =
            catalogWith(QStringLiteral("sort-%1.mdb").arg(QTest::currentDataTag()), names);
        Database db = Database::open(path);
        const std::vector<VolumeListEntry> list = loadVolumeList(db, autoCap);
        QStringList got;
        for (const auto& e : list) {
            got << e.tableName;
            QCOMPARE(e.displayName, autoCap ? autoCapName(e.name) : e.name);
        }
        QCOMPARE(got, tables);
    }

    // Many equal names in random read order: the same order as the full
    // exchange sort, row for row.
    void sameOrderAsExchangeSort() {
        // The fixed seed gives the same 600 entries on every run. With 14 pool strings to draw
        // from, one must occur at least 43 times, so the order among equals is really tested.
        QRandomGenerator rng(4711);
        const QStringList pool{"a",      "A",   "b",   "B ", "b", "Disk", "disk",
                               "DISK 2", "zip", "Zip", "_",  "[", "9",    ""};
        std::vector<VolumeListEntry> entries;
        QStringList tagged;
        for (int i = 0; i < 600; ++i) {
            VolumeListEntry e;
            e.displayName = pool[rng.bounded(int(pool.size()))];
            // The read position serves as table name, which makes each entry unique and lets the
            // comparison below see two equal names swapped.
            e.tableName = QString::number(i);
            tagged << e.displayName + QLatin1Char('|') + e.tableName;
            entries.push_back(e);
        }
        sortVolumeList(entries);
        QStringList got;
        for (const auto& e : entries)
            got << e.displayName + QLatin1Char('|') + e.tableName;
        QCOMPARE(got, exchangeSorted(tagged));
    }

    void loadsAllFields() {
        const QString path = m_dir.filePath(QStringLiteral("fields.mdb"));
        {
            // This scope ends the writing connection before the catalog is opened again, so the
            // values below come from the file.
            Database db = newCatalog(path);
            IndexRow ix;
            ix.tableName = QStringLiteral("big");
            ix.name = QStringLiteral("BIG DISK");
            ix.date = QStringLiteral("02/29/00");
            ix.size = 8e12;
            ix.free = 5e12;  // beyond 32 bits
            // Above 2,147,483,647, the largest signed 32-bit value, so a narrower field along the
            // way would show.
            ix.dirs = 3000000000LL;
            ix.files = 42;
            ix.volumetype = 4;
            addIndexRow(db, ix);
        }
        Database db = Database::open(path);
        const auto list = loadVolumeList(db, true);
        QCOMPARE(list.size(), std::size_t(1));
        const VolumeListEntry& e = list.front();
        QCOMPARE(e.tableName, QStringLiteral("big"));
        QCOMPARE(e.name, QStringLiteral("BIG DISK"));
        QCOMPARE(e.displayName, QStringLiteral("Big Disk"));
        QCOMPARE(e.date, QStringLiteral("02/29/00"));
        QCOMPARE(e.size, 8e12);
        QCOMPARE(e.free, 5e12);
        QCOMPARE(e.dirs, std::int64_t(3000000000LL));
        QCOMPARE(e.files, std::int64_t(42));
        QCOMPARE(e.volumetype, 4);
        QCOMPARE(volumeStatusFree(e.free), QStringLiteral("4,882.8gb free"));
    }

    void noCeiling() {
        QStringList names;
        // Names are written from "vol 1500" down to "vol 0001", so the load must reverse them. The
        // zero padding matters: as text, "vol 10" would come before "vol 2".
        for (int i = 0; i < 1500; ++i)
            names << QStringLiteral("vol %1").arg(1500 - i, 4, 10, QLatin1Char('0'));
        const QString path = catalogWith(QStringLiteral("many.mdb"), names);
        Database db = Database::open(path);
        RecordingProgress progress;
        const auto list = loadVolumeList(db, false, &progress);
        QCOMPARE(list.size(), std::size_t(1500));
        QCOMPARE(list.front().name, QStringLiteral("vol 0001"));
        QCOMPARE(list.back().name, QStringLiteral("vol 1500"));
        QVERIFY(progress.pumps > 0);
    }

    void emptyIndex() {
        const QString path = catalogWith(QStringLiteral("empty.mdb"), {});
        Database db = Database::open(path);
        QVERIFY(loadVolumeList(db, true).empty());
    }

    void pictureKey_data() {
        QTest::addColumn<int>("volumetype");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("key");
        // The first four rows share type 2, where the size decides: up to and including 2950000 it
        // is a floppy, above that removable. A size of 0 also falls on the floppy side.
        QTest::newRow("removable 2949120: floppy") << 2 << 2949120.0 << "floppy";
        QTest::newRow("removable 2950000: floppy") << 2 << 2950000.0 << "floppy";
        QTest::newRow("removable 2950001: removable") << 2 << 2950001.0 << "removable";
        QTest::newRow("removable 0: floppy") << 2 << 0.0 << "floppy";
        QTest::newRow("fixed") << 3 << 1e9 << "fixed";
        QTest::newRow("network") << 4 << 1e9 << "network";
        QTest::newRow("CD-ROM") << 5 << 6.5e8 << "CD";
        QTest::newRow("RAM disk") << 6 << 1e6 << "ramdisk";
        // Type codes with no picture of their own, 0 and 1 as well as an unlisted 99, fall back to
        // "closed".
        QTest::newRow("not determined") << 0 << 1e6 << "closed";
        QTest::newRow("no root folder") << 1 << 1e6 << "closed";
        QTest::newRow("unknown code") << 99 << 1e6 << "closed";
    }
    void pictureKey() {
        QFETCH(int, volumetype);
        QFETCH(double, size);
        QFETCH(QString, key);
        QCOMPARE(volumePictureKey(volumetype, size), key);
        VolumeListEntry e;
        e.volumetype = volumetype;
        e.size = size;
        QCOMPARE(volumePictureKey(e), key);
    }

    void statusDate_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1996") << "11/01/96"
                              << "en_US"
                              << "11/1/1996";
        // Two-digit years split at 80: 80 to 99 belong to the 1900s and 00 to 79 to the 2000s, so
        // 79 becomes 2079. A year stored with four digits is left alone.
        QTest::newRow("80 is 1980") << "01/01/80"
                                    << "en_US"
                                    << "1/1/1980";
        QTest::newRow("99 is 1999") << "12/31/99"
                                    << "en_US"
                                    << "12/31/1999";
        QTest::newRow("00 is 2000") << "02/29/00"
                                    << "en_US"
                                    << "2/29/2000";
        QTest::newRow("79 is 2079") << "07/04/79"
                                    << "en_US"
                                    << "7/4/2079";
        QTest::newRow("four-digit year kept") << "07/04/1979"
                                              << "en_US"
                                              << "7/4/1979";
        QTest::newRow("stored with dots") << "03.07.99"
                                          << "en_US"
                                          << "3/7/1999";
        // The locale supplies the separator only; the parts stay in stored order, so 11/01/96
        // becomes 11.1.1996 with leading zeros dropped.
        QTest::newRow("shown with the locale's separator") << "11/01/96"
                                                           << "de_DE"
                                                           << "11.1.1996";
        // Text that does not make a valid date is shown unchanged, zeros and short year included;
        // nothing is rolled over to a neighbouring day.
        QTest::newRow("no such day") << "02/30/96"
                                     << "en_US"
                                     << "02/30/96";
        QTest::newRow("month 13") << "13/01/96"
                                  << "en_US"
                                  << "13/01/96";
        QTest::newRow("not a date") << "yesterday"
                                    << "en_US"
                                    << "yesterday";
        QTest::newRow("two parts") << "11/01"
                                   << "en_US"
                                   << "11/01";
        QTest::newRow("empty") << ""
                               << "en_US"
                               << "";
    }
    void statusDate() {
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        QCOMPARE(volumeStatusDate(stored, QLocale(locale)), shown);
    }

    void statusFree_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0.0 << "0.0k free";
        // Bytes are divided by 1024 once and by 1000 for each further unit: 1457664 is 1423.5k, or
        // 1.4mb, and 2147483647 comes to about 2097152k, or 2.1gb.
        QTest::newRow("1457664") << 1457664.0 << "1.4mb free";
        // The unit is chosen before rounding: 1023999 bytes are 999.999k, still below 1000, and
        // round to 1,000.0k; one byte more makes it 1.0mb.
        QTest::newRow("1023999") << 1023999.0 << "1,000.0k free";
        QTest::newRow("1024000") << 1024000.0 << "1.0mb free";
        QTest::newRow("2147483647") << 2147483647.0 << "2.1gb free";
        QTest::newRow("5e12, beyond 32 bits") << 5e12 << "4,882.8gb free";
    }
    void statusFree() {
        QFETCH(double, bytes);
        QFETCH(QString, shown);
        QCOMPARE(volumeStatusFree(bytes), shown);
    }

    void findPosition_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("position");
        QTest::newRow("exact") << "abc" << 1;
        // Table names match without regard to case. The result is an index from 0, and an absent
        // or empty table name gives -1.
        QTest::newRow("other case") << "ABC" << 1;
        QTest::newRow("first") << "zz top" << 0;
        QTest::newRow("absent") << "nope" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void findPosition() {
        QFETCH(QString, table);
        QFETCH(int, position);
        std::vector<VolumeListEntry> list(3);
        list[0].tableName = QStringLiteral("zz top");
        list[1].tableName = QStringLiteral("abc");
        list[2].tableName = QStringLiteral("v#index");
        QCOMPARE(findVolumePosition(list, table), position);
    }
};

QTEST_GUILESS_MAIN(TestVolumeList)
#include "test_volume_list.moc"
