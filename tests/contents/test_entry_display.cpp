// The one display spelling of catalogued names, and of a stored PATH.

#include "contents/EntryPaths.h"

#include <QtTest>

using namespace kadrix;

// Checks how raw catalogued bytes are turned into readable text. nameForDisplay is given a bare
// name and pathForDisplay a stored PATH, both compared with written-out results;
// appendPathForDisplay is compared with what pathForDisplay returns for the same bytes, so the two
// can't drift apart. A test slot runs once per row of the _data slot that shares its name.
class TestEntryDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameForDisplay_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ordinary") << QByteArray("README") << QStringLiteral("README");
        // A bare name carries no escapes, so %20 stays as it is here, while the same characters
        // inside a PATH would be undone.
        QTest::newRow("percent, backslash, colon")
            << QByteArray("a%20\\b:c") << QStringLiteral("a%20\\b:c");
        // A control byte is shown as a backslash, an x and two uppercase hex digits: 0x09 becomes
        // \x09.
        QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\\x09b");
        QTest::newRow("line break") << QByteArray("a\r\nb") << QStringLiteral("a\\x0D\\x0Ab");
        // In UTF-8, 0xE9 opens a three-byte sequence; with nothing after it the byte can't be
        // decoded, so it is spelled out rather than replaced.
        QTest::newRow("byte outside UTF-8") << QByteArray("caf\xE9") << QStringLiteral("caf\\xE9");
        QTest::newRow("UTF-8 letter")
            << QByteArray("caf\xC3\xA9") << QString::fromUtf8("caf\xC3\xA9");
        // U+2028 is valid UTF-8 but breaks a line, so its three bytes are spelled out. The literal
        // is split because b is a hex digit and would be read into \xA8.
        QTest::newRow("line separator") << QByteArray(
                                               "a\xE2\x80\xA8"
                                               "b")
                                        << QStringLiteral("a\\xE2\\x80\\xA8b");
    }
    void nameForDisplay() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QCOMPARE(kadrix::nameForDisplay(stored), shown);
    }

    void pathForDisplay_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        // Separators are stored as two backslashes, four in a C++ literal, and shown as one.
        QTest::newRow("ordinary file") << QByteArray("\\\\a\\\\b.txt . . . (10 bytes)")
                                       << QStringLiteral("\\a\\b.txt . . . (10 bytes)");
        QTest::newRow("folder") << QByteArray("\\\\a\\\\ . . . (1.21k)")
                                << QStringLiteral("\\a\\ . . . (1.21k)");
        QTest::newRow("root") << QByteArray("\\\\") << QStringLiteral("\\");
        // Escapes are undone once: %25 becomes %, which leaves percent%20, and that is not undone
        // again to a space.
        QTest::newRow("escaped percent")
            << QByteArray("\\\\odd\\\\percent%2520.txt . . . (3 bytes)")
            << QStringLiteral("\\odd\\percent%20.txt . . . (3 bytes)");
        QTest::newRow("escaped backslash is part of the name")
            << QByteArray("\\\\back%5Cslash.txt . . . (3 bytes)")
            << QStringLiteral("\\back\\slash.txt . . . (3 bytes)");
        // The escape is undone before the byte is made visible: %09 becomes a tab, and the tab
        // becomes \x09.
        QTest::newRow("escaped tab and line break shown visibly")
            << QByteArray("\\\\t%09b%0A.txt . . . (3 bytes)")
            << QStringLiteral("\\t\\x09b\\x0A.txt . . . (3 bytes)");
        QTest::newRow("escaped byte outside UTF-8") << QByteArray("\\\\caf%E9 . . . (3 bytes)")
                                                    << QStringLiteral("\\caf\\xE9 . . . (3 bytes)");
        QTest::newRow("percent without two hex digits stays")
            << QByteArray("\\\\50% off . . . (3 bytes)")
            << QStringLiteral("\\50% off . . . (3 bytes)");
        QTest::newRow("the size's lead inside a name")
            << QByteArray("\\\\a . . . (b . . . (3 bytes)")
            << QStringLiteral("\\a . . . (b . . . (3 bytes)");
        QTest::newRow("unknown size")
            << QByteArray("\\\\x . . . (unknown)") << QStringLiteral("\\x . . . (unknown)");
    }
    void pathForDisplay() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QCOMPARE(kadrix::pathForDisplay(stored), shown);
    }

    // The UTF-8 text that outputs of many paths append is pathForDisplay's,
    // byte for byte, whatever the names hold.
    void appendPathForDisplay_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("ordinary file") << QByteArray("\\\\a\\\\b.txt . . . (10 bytes)");
        QTest::newRow("folder") << QByteArray("\\\\a\\\\ . . . (1.21k)");
        QTest::newRow("root") << QByteArray("\\\\");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("escapes") << QByteArray("\\\\p%2520\\\\b%5Cs%3A%09%0A . . . (3 bytes)");
        QTest::newRow("percent without two hex digits")
            << QByteArray("\\\\50% o%4 . . . (3 bytes)");
        QTest::newRow("bytes outside UTF-8") << QByteArray("\\\\caf%E9\\\\\xff%FE . . . (3 bytes)");
        QTest::newRow("UTF-8 letters")
            << QByteArray("\\\\K\xc3\xa4se\\\\\xf0\x9f\x93\xb7 . . . (3 bytes)");
        // UTF-8 decoders may drop a mark that starts their input, so one name begins with raw mark
        // bytes and the next with escaped ones.
        QTest::newRow("byte order mark before names") << QByteArray(
            "\\\\\xef\xbb\xbf"
            "a\\\\%EF%BB%BF"
            "b . . . (3 bytes)");
        QTest::newRow("line separator, DEL, C1")
            << QByteArray("\\\\a\xe2\x80\xa8%7F\xc2\x85 . . . (3 bytes)");
        QTest::newRow("size text outside UTF-8") << QByteArray("\\\\a . . . (3\xff bytes)");
        QTest::newRow("no size text") << QByteArray("\\\\a\\\\b");
    }
    void appendPathForDisplay() {
        QFETCH(QByteArray, stored);
        // The text already there must survive, so an implementation that assigned instead of
        // appending would fail here.
        std::string text = "kept ";
        kadrix::appendPathForDisplay(text, stored);
        QCOMPARE(QByteArray::fromStdString(text),
                 "kept " + kadrix::pathForDisplay(stored).toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestEntryDisplay)
#include "test_entry_display.moc"
