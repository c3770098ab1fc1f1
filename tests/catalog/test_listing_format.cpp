/*
 * Checks the functions that write and read the text of a listing: escaping of names, the date, the
 * header lines and the path and size fields of an entry line. Each _data slot fills a table, and
 * Qt Test runs the slot of the same name once per row. The field tests call separatorColon() first
 * and hand its offset to sizeOf() and sizeUnknown(), so a line without a separator ends the test
 * early.
 */
#include "catalog/ListingFormat.h"

#include <QtTest>

using namespace kadrix;

class TestListingFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escape_data();
    void escape();
    void everyByteRoundTrips();
    void dateText_data();
    void dateText();
    void sizeField_data();
    void sizeField();
    void fieldsOfALine_data();
    void fieldsOfALine();
    void header();
};

void TestListingFormat::escape_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("Report 2024.final.doc")
                           << QByteArray("Report 2024.final.doc");
    QTest::newRow("colon") << QByteArray("a:b") << QByteArray("a%3Ab");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a%5Cb");
    QTest::newRow("percent") << QByteArray("50%") << QByteArray("50%25");
    QTest::newRow("CR LF") << QByteArray("x\r\ny") << QByteArray("x%0D%0Ay");
    QTest::newRow("tab, DEL") << QByteArray("\t\x7f") << QByteArray("%09%7F");
    QTest::newRow("valid UTF-8 stays")
        << QByteArray("Ünïcödé 文字 😀") << QByteArray("Ünïcödé 文字 😀");
    QTest::newRow("lone byte") << QByteArray("a\xff") << QByteArray("a%FF");
    // These are the first two of the three bytes of 文 (E6 96 87). With the third missing, each
    // byte is escaped on its own.
    QTest::newRow("truncated sequence") << QByteArray("\xe6\x96") << QByteArray("%E6%96");
    // A lax decoder would read C0 AF as 0x2F, a slash. Strict UTF-8 refuses the longer form, so
    // the bytes must be escaped and not kept.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("%C0%AF");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("%ED%A0%80");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("%F4%90%80%80");
    QTest::newRow("Latin-1 name") << QByteArray("caf\xe9") << QByteArray("caf%E9");
}

void TestListingFormat::escape() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, escaped);
    QCOMPARE(listing::escaped(name), escaped);
    QCOMPARE(listing::unescaped(escaped), name);
    // What the line format relies on: no separator, line end or escape left.
    for (char c : {':', '\\', '\r', '\n'})
        QVERIFY(!listing::escaped(name).contains(c));
}

void TestListingFormat::everyByteRoundTrips() {
    QByteArray all;
    // Zero is left out. In rising order no lead byte is followed by a continuation byte, so the
    // high bytes never form valid UTF-8 and the escaping of invalid bytes is exercised for all of
    // them.
    for (int i = 1; i < 256; ++i)
        all += char(i);
    QCOMPARE(listing::unescaped(listing::escaped(all)), all);
    // Lower-case hex digits decode too (%4a gives J), while %zz and the cut-off %4 are no escapes
    // and stay as they are.
    QCOMPARE(listing::unescaped("%41%4a%zz%4"), QByteArray("AJ%zz%4"));
}

void TestListingFormat::dateText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("English (US)") << "en_US"
                                  << "11/01/96";
    // The order stays month, day, year even where the locale puts the day first: 1 November is
    // 11.01.96 here. Only the separator follows the locale.
    QTest::newRow("German") << "de_DE"
                            << "11.01.96";
    QTest::newRow("Swedish") << "sv_SE"
                             << "11-01-96";
    QTest::newRow("C") << "C"
                       << "11/01/96";
}

void TestListingFormat::dateText() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(listing::dateText(QDate(1996, 11, 1), QLocale(locale)), text);
    // Month 3 and day 9 must be padded to two digits for the text to keep its eight characters.
    QCOMPARE(listing::dateText(QDate(2005, 3, 9), QLocale(locale)).size(), 8);
}

void TestListingFormat::sizeField_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("colon");
    QTest::addColumn<qint64>("size");  // -1: none
    QTest::newRow("file") << QByteArray("c:\\DOS\\X.COM:1234") << qint64(12) << qint64(1234);
    QTest::newRow("further field")
        << QByteArray("c:\\DOS\\X.COM:1234:5") << qint64(12) << qint64(1234);
    QTest::newRow("zero-padded folder")
        << QByteArray("c:\\A\\:00000000000000000042") << qint64(5) << qint64(42);
    QTest::newRow("root") << QByteArray("c:\\:0") << qint64(3) << qint64(0);
    QTest::newRow("largest") << QByteArray("c:\\f:9223372036854775807") << qint64(4)
                             << qint64(9223372036854775807LL);
    // One more than the largest signed 64-bit value gives no size instead of wrapping round.
    QTest::newRow("too large") << QByteArray("c:\\f:9223372036854775808") << qint64(4)
                               << qint64(-1);
    QTest::newRow("empty") << QByteArray("c:\\f:") << qint64(4) << qint64(-1);
    QTest::newRow("sign") << QByteArray("c:\\f:-1") << qint64(4) << qint64(-1);
    QTest::newRow("no colon") << QByteArray("c:\\f") << qint64(-1) << qint64(-1);
    // The colon at offset 1 belongs to the drive and never counts as the separator.
    QTest::newRow("drive colon only") << QByteArray("c:") << qint64(-1) << qint64(-1);
}

void TestListingFormat::sizeField() {
    QFETCH(QByteArray, line);
    QFETCH(qint64, colon);
    QFETCH(qint64, size);
    const auto c = listing::separatorColon(line);
    QCOMPARE(c.has_value() ? qint64(*c) : -1, colon);
    // sizeOf() needs a real offset, and dereferencing the empty optional would be undefined.
    if (!c)
        return;
    const auto s = listing::sizeOf(line, *c);
    QCOMPARE(s.has_value() ? qint64(*s) : -1, size);
}

// The path field (before the separator colon) and the size field of the
// lines the import reads.
void TestListingFormat::fieldsOfALine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("path");  // empty: no separator colon
    QTest::addColumn<qint64>("size");      // -1: none
    QTest::newRow("listing line") << QByteArray("c:\\DOS\\X.COM:1234")
                                  << QByteArray("c:\\DOS\\X.COM") << qint64(1234);
    QTest::newRow("further field cut off")
        << QByteArray("c:\\DOS\\X.COM:1234:5") << QByteArray("c:\\DOS\\X.COM") << qint64(1234);
    QTest::newRow("root line") << QByteArray("c:\\:0") << QByteArray("c:\\") << qint64(0);
    QTest::newRow("size marked unknown")
        << QByteArray("c:\\A\\:000000000000000012:?") << QByteArray("c:\\A\\") << qint64(12);
    QTest::newRow("another further field")
        << QByteArray("c:\\x:3:?!") << QByteArray("c:\\x") << qint64(3);
    QTest::newRow("colon at character 3") << QByteArray("ab:7") << QByteArray("ab") << qint64(7);
    QTest::newRow("trailing colon") << QByteArray("c:\\x:") << QByteArray("c:\\x") << qint64(-1);
    // Offsets count bytes, not characters: É and é take two bytes each.
    QTest::newRow("non-ASCII name") << QByteArray("c:\\\xc3\x89t\xc3\xa9.txt:99")
                                    << QByteArray("c:\\\xc3\x89t\xc3\xa9.txt") << qint64(99);
    QTest::newRow("plain number") << QByteArray("5120") << QByteArray() << qint64(-1);
    QTest::newRow("drive colon only") << QByteArray("c:1234") << QByteArray() << qint64(-1);
    QTest::newRow("empty") << QByteArray("") << QByteArray() << qint64(-1);
}

void TestListingFormat::fieldsOfALine() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, path);
    QFETCH(qint64, size);
    const auto c = listing::separatorColon(line);
    // An empty path can stand for "no separator" because a separator is found at offset 2 at the
    // earliest, as in ab:7, so a real path field is never empty.
    QCOMPARE(c.has_value(), !path.isEmpty());
    if (!c)
        return;
    QCOMPARE(QByteArrayView(line).first(*c).toByteArray(), path);
    const auto s = listing::sizeOf(line, *c);
    QCOMPARE(s.has_value() ? qint64(*s) : -1, size);
    // Only a line ending in exactly :? marks its size unknown; c:\x:3:?! does not.
    QCOMPARE(listing::sizeUnknown(line, *c), line.endsWith(":?"));
}

void TestListingFormat::header() {
    // The line end inside the name must be escaped, or the name would spill into the date line and
    // shift the fields after it. The sizes pass 32 bits to show that they are not cut.
    QCOMPARE(listing::headerLines("My: Disk\r\n", "11/01/96", 5000000000LL, 1, 4999999999LL),
             QByteArray("My%3A Disk%0D%0A\r\n11/01/96\r\n5000000000\r\n1\r\n4999999999\r\n"));
}

QTEST_GUILESS_MAIN(TestListingFormat)
#include "test_listing_format.moc"
