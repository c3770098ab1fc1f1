/*
 * Checks the size texts and the database name that the shell shows, comparing whole strings so
 * that rounding, unit, separators and sign are all covered. The locale is passed to the size
 * functions by the caller, which lets the same byte count be tested with English, German and "C"
 * separators on a machine with whatever settings. Data functions supply the rows and the slot of
 * the same name without the _data suffix runs once for each row. The tests share nothing but the
 * two constant locales, so their order does not matter.
 */
#include "shell/TextHelpers.h"

#include <QtTest>

#include <limits>

using namespace kadrix;

namespace {
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
}  // namespace

class TestTextHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The unit steps are mixed: k divides by 1024, mb by 1,024,000 and gb by 1,024,000,000. The
    // next unit starts when the byte count reaches its divisor, so 1,048,576 bytes are 1.024,
    // shown as 1.02mb and not 1.00mb.
    void formatSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 bytes");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 bytes");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1,023 bytes");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.00k");
        // 1234 / 1024 = 1.2051, which rounds to 1.21 at two decimals only because 1.205 is passed.
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1.21k");
        QTest::newRow("1029 rounds down") << qint64(1029) << QStringLiteral("1.00k");
        QTest::newRow("1034 rounds up") << qint64(1034) << QStringLiteral("1.01k");
        // 1152 / 1024 = 1.125 exactly: half away from zero, not to even.
        QTest::newRow("exact half k") << qint64(1152) << QStringLiteral("1.13k");
        // The unit is chosen from the byte count before rounding: 1,023,999 / 1024 = 999.999
        // rounds to 1,000.00 but stays in k. One byte more changes to mb.
        QTest::newRow("1,023,999") << qint64(1023999) << QStringLiteral("1,000.00k");
        QTest::newRow("1,024,000") << qint64(1024000) << QStringLiteral("1.00mb");
        QTest::newRow("1,048,576") << qint64(1048576) << QStringLiteral("1.02mb");
        // 1,029,120 / 1,024,000 = 1.005 exactly; as a double it sits just below.
        QTest::newRow("exact half mb") << qint64(1029120) << QStringLiteral("1.01mb");
        QTest::newRow("1,023,999,999") << qint64(1023999999) << QStringLiteral("1,000.00mb");
        QTest::newRow("1,024,000,000") << qint64(1024000000) << QStringLiteral("1.00gb");
        // This and the next row lie on both sides of the 32-bit signed limit, where a count held
        // in an int would turn negative.
        QTest::newRow("2,147,483,647") << qint64(2147483647) << QStringLiteral("2.10gb");
        QTest::newRow("2,147,483,648") << qint64(2147483648LL) << QStringLiteral("2.10gb");
        QTest::newRow("4 GiB") << qint64(4294967296LL) << QStringLiteral("4.19gb");
        QTest::newRow("5 TB") << qint64(5000000000000LL) << QStringLiteral("4,882.81gb");
        // 1,029,120,000 and 5,000,002,560,000 give x.xx5 exactly: they round up.
        QTest::newRow("exact half gb") << qint64(1029120000) << QStringLiteral("1.01gb");
        QTest::newRow("exact half, large")
            << qint64(5000002560000LL) << QStringLiteral("4,882.82gb");
        QTest::newRow("5 TiB") << qint64(5497558138880LL) << QStringLiteral("5,368.71gb");
        QTest::newRow("int64 max")
            << std::numeric_limits<qint64>::max() << QStringLiteral("9,007,199,254.74gb");
        // Negative counts never reach a larger unit: they are below 1024, so they are shown in
        // bytes however large their magnitude.
        QTest::newRow("minus one") << qint64(-1) << QStringLiteral("-1 bytes");
        QTest::newRow("minus 1,234,567") << qint64(-1234567) << QStringLiteral("-1,234,567 bytes");
        // This value has no positive counterpart in qint64, so formatting by negating first would
        // overflow.
        QTest::newRow("int64 min") << std::numeric_limits<qint64>::min()
                                   << QStringLiteral("-9,223,372,036,854,775,808 bytes");
    }
    void formatSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(FormatSize(bytes, kEnglish), expected);
    }

    void formatSizeUsesLocaleSeparators_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1,21k");
        // The dot is the German group separator here, not a decimal point: the text means one
        // thousand and twenty-three bytes.
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1.023 bytes");
        QTest::newRow("1,023,999") << qint64(1023999) << QStringLiteral("1.000,00k");
    }
    void formatSizeUsesLocaleSeparators() {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(FormatSize(bytes, kGerman), expected);
    }

    void formatSizeGroupsInTheCLocale() {
        // The "C" locale omits group separators by default; "#,##0" groups anyway.
        QCOMPARE(FormatSize(1023, QLocale::c()), QStringLiteral("1,023 bytes"));
    }

    // Here the smallest unit is k, so even zero has one. 51 / 1024 = 0.0498 rounds to 0.0 and 52 /
    // 1024 = 0.0508 to 0.1, the two sides of the first rounding step.
    void formatSizeOneDecimalCases_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0k");
        QTest::newRow("51") << 51.0 << QStringLiteral("0.0k");
        QTest::newRow("52") << 52.0 << QStringLiteral("0.1k");
        QTest::newRow("1023") << 1023.0 << QStringLiteral("1.0k");
        QTest::newRow("1,457,664") << 1457664.0 << QStringLiteral("1.4mb");
        QTest::newRow("1,023,999") << 1023999.0 << QStringLiteral("1,000.0k");
        QTest::newRow("1,024,000") << 1024000.0 << QStringLiteral("1.0mb");
        // 1,177,600 / 1,024,000 = 1.15 exactly; as a double it sits just below.
        QTest::newRow("exact half mb") << 1177600.0 << QStringLiteral("1.2mb");
        QTest::newRow("2,147,483,647") << 2147483647.0 << QStringLiteral("2.1gb");
        QTest::newRow("5 TB") << 5e12 << QStringLiteral("4,882.8gb");
        // Negative values stay in k here: -1,457,664 / 1024 is exactly -1,423.5, while the same
        // positive count is shown in mb.
        QTest::newRow("negative") << -1457664.0 << QStringLiteral("-1,423.5k");
        // -10 / 1024 = -0.0098 rounds to zero, and the minus sign must go with it, so no "-0.0k"
        // appears.
        QTest::newRow("negative rounding to zero") << -10.0 << QStringLiteral("0.0k");
        QTest::newRow("fraction of a byte") << 1536.4 << QStringLiteral("1.5k");
    }
    void formatSizeOneDecimalCases() {
        QFETCH(double, bytes);
        QFETCH(QString, expected);
        QCOMPARE(formatSizeOneDecimal(bytes, kEnglish), expected);
    }

    void formatSizeOneDecimalUsesLocaleSeparators() {
        QCOMPARE(formatSizeOneDecimal(1457664.0, kGerman), QStringLiteral("1,4mb"));
        QCOMPARE(formatSizeOneDecimal(1023999.0, kGerman), QStringLiteral("1.000,0k"));
    }

    // The name starts after the last slash or backslash, whichever comes later, on every platform.
    // The results then fit a cut of the last four characters, not a search for a dot:
    // My.Catalog.mdb keeps its first dot, and abc, being shorter than four, gives an empty name.
    void databaseBaseName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows path")
            << QStringLiteral("C:\\DATA\\Kadrix.mdb") << QStringLiteral("Kadrix");
        QTest::newRow("no folder") << QStringLiteral("Kadrix.mdb") << QStringLiteral("Kadrix");
        QTest::newRow("posix path")
            << QStringLiteral("/home/me/Kadrix.mdb") << QStringLiteral("Kadrix");
        QTest::newRow("dots in name")
            << QStringLiteral("/home/me/My.Catalog.mdb") << QStringLiteral("My.Catalog");
        QTest::newRow("mixed separators")
            << QStringLiteral("C:\\a/b\\Name.mdb") << QStringLiteral("Name");
        QTest::newRow("slash after backslash")
            << QStringLiteral("C:\\a\\b/Name.mdb") << QStringLiteral("Name");
        QTest::newRow("extension only") << QStringLiteral("/data/.mdb") << QString();
        QTest::newRow("name of three") << QStringLiteral("C:\\DATA\\abc") << QString();
        QTest::newRow("folder only") << QStringLiteral("/data/") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void databaseBaseName() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(DatabaseBaseName(path), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "test_text_helpers.moc"
