// The streamed JSON of a search must be the very text QJsonDocument writes
// for the same values, so that scripts see no change between the forms.
#include "app/cli/CliJsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace kadrix::cli;

namespace {

// A document of nested containers with the text in every place a string goes:
// {"a": [], "b": {}, "c": [{"k": TEXT, "n": -7, "t": true}, TEXT], "d": TEXT}
void writeDocument(JsonText& j, QByteArrayView bytes) {
    j.beginObject();
    j.key("a");
    j.beginArray();
    j.endArray();
    j.key("b");
    j.beginObject();
    j.endObject();
    j.key("c");
    j.beginArray();
    j.beginObject();
    j.key("k");
    j.fromUtf8(bytes);
    j.key("n");
    j.number(-7);
    j.key("t");
    j.boolean(true);
    j.endObject();
    j.fromUtf8(bytes);
    j.endArray();
    j.key("d");
    j.fromUtf8(bytes);
    j.endObject();
}

QJsonObject documentOf(QByteArrayView bytes) {
    const QString text = QString::fromUtf8(bytes);
    return QJsonObject{{"a", QJsonArray{}},
                       {"b", QJsonObject{}},
                       {"c", QJsonArray{QJsonObject{{"k", text}, {"n", -7}, {"t", true}}, text}},
                       {"d", text}};
}

}  // namespace

class TestCliJsonText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameTextAsQJsonDocument_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << QByteArray("photo_0001.jpg");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c\\\\\"");
        QTest::newRow("named escapes") << QByteArray("\b\f\n\r\t");
        QTest::newRow("other controls") << QByteArray("\x01\x1f\x0b\x7f", 4);
        QTest::newRow("nul") << QByteArray("a\0b", 3);
        QTest::newRow("multi-byte") << QByteArray("K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x93\xb7");
        QTest::newRow("line separators") << QByteArray(
            "a\xe2\x80\xa8"
            "b\xe2\x80\xa9");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfname");
        QTest::newRow("invalid byte") << QByteArray("caf\xe9 \xff");
        QTest::newRow("truncated sequence") << QByteArray("ab\xe2\x82");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80x");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
    }
    void sameTextAsQJsonDocument() {
        QFETCH(QByteArray, bytes);
        for (const bool compact : {false, true}) {
            JsonText j(compact);
            writeDocument(j, bytes);
            const QByteArray expected =
                QJsonDocument(documentOf(bytes))
                    .toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
            // The indented document ends with a line break, which the caller adds.
            QCOMPARE(QByteArray::fromStdString(j.text()) + (compact ? "" : "\n"), expected);
        }
    }

    // Integers at the edges print as QJsonValue prints a qint64.
    void numbersAsQJsonDocument() {
        for (const qint64 n : {qint64(0), qint64(-1), qint64(9007199254740993LL),
                               std::numeric_limits<qint64>::min()}) {
            JsonText j(true);
            j.beginArray();
            j.number(n);
            j.boolean(false);
            j.endArray();
            QCOMPARE(QByteArray::fromStdString(j.text()),
                     QJsonDocument(QJsonArray{n, false}).toJson(QJsonDocument::Compact));
        }
    }
};

QTEST_APPLESS_MAIN(TestCliJsonText)
#include "test_cli_json_text.moc"
