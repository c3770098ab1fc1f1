// The reminder of the volumes due: its two keys of the settings file, each
// read with its default when missing or out of its range.
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/VerifyReminder.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

// Writes the keys as raw text into an ini file in a temporary directory of its own for each run,
// then checks what readVerifyReminder makes of them. The data rows pair key texts with the
// expected result, so a new rule for reading takes a new row and no new code. A second test goes
// through saveVerifyReminder instead and reads back both its own values and a neighbouring key.
class TestVerifyReminder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysAreRead_data() {
        QTest::addColumn<QString>("on");    // null: the key is missing
        QTest::addColumn<QString>("days");  // null: the key is missing
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<int>("expectedDays");
        QTest::newRow("missing") << QString() << QString() << false << 30;
        QTest::newRow("on, a week") << "1"
                                    << "7" << true << 7;
        QTest::newRow("blanks around") << " 1 "
                                       << " 14 " << true << 14;
        // The days are read on their own: 7 comes back even though the reminder is off.
        QTest::newRow("off") << "0"
                             << "7" << false << 7;
        // Text other than 1 counts as off here, so "yes" gives false and not an error.
        QTest::newRow("not a one") << "yes"
                                   << "7" << false << 7;
        QTest::newRow("zero days") << "1"
                                   << "0" << true << 30;
        // One above the highest accepted value falls back to the default 30; it is not cut to
        // 3650.
        QTest::newRow("too many days") << "1"
                                       << "3651" << true << 30;
        QTest::newRow("the most days") << "1"
                                       << "3650" << true << 3650;
        QTest::newRow("no number") << "1"
                                   << "ten" << true << 30;
    }
    void keysAreRead() {
        QFETCH(QString, on);
        QFETCH(QString, days);
        QFETCH(bool, atStart);
        QFETCH(int, expectedDays);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Kadrix.ini"));
        IniFile file(ini);
        const QString section = QLatin1String(kEnvironmentSection);
        // Null and not empty is the test for a missing key; the "missing" row therefore writes
        // nothing at all before the read.
        if (!on.isNull())
            QVERIFY(file.write(section, QLatin1String(kVerifyReminderKey), on));
        if (!days.isNull())
            QVERIFY(file.write(section, QLatin1String(kVerifyReminderDaysKey), days));
        const VerifyReminder r = readVerifyReminder(ini);
        QCOMPARE(r.atStart, atStart);
        QCOMPARE(r.days, expectedDays);
    }

    // What is saved reads back, beside the other keys of the section.
    void savedReadsBack() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Kadrix.ini"));
        // Written first, so that both saves below meet a section that already holds a foreign key.
        QVERIFY(IniFile(ini).write(QLatin1String(kEnvironmentSection), QStringLiteral("SortMode"),
                                   QStringLiteral("3")));
        QVERIFY(saveVerifyReminder(ini, {true, 45}));
        VerifyReminder r = readVerifyReminder(ini);
        QCOMPARE(r.atStart, true);
        QCOMPARE(r.days, 45);
        // The second save must replace the stored 1: were the old value still found, atStart would
        // read back true.
        QVERIFY(saveVerifyReminder(ini, {false, 45}));
        r = readVerifyReminder(ini);
        QCOMPARE(r.atStart, false);
        QCOMPARE(IniFile(ini).read(QLatin1String(kEnvironmentSection), QStringLiteral("SortMode")),
                 std::optional<QString>(QStringLiteral("3")));
    }
};

QTEST_GUILESS_MAIN(TestVerifyReminder)
#include "test_verify_reminder.moc"
