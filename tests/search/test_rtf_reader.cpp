// The reader of our rich-text results and the writer of a selection.

#include "contents/EntryPaths.h"
#include "search/RtfReader.h"
#include "search/RtfWriter.h"
#include "search/SearchRun.h"

#include "SearchFixtures.h"
#include "tests/support/CatalogFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// One hit as the fixture stores it and as the result box must show it.
struct Hit {
    QString path;  // with single backslashes
    QString sizeText;
    QString description;
};

// One catalogued volume. Its name becomes a heading paragraph and its hits follow in vector order,
// so the order here is also the order expectedBlocks demands.
struct Volume {
    QString name;
    std::vector<Hit> hits;
};
using Volumes = std::vector<Volume>;

// The header's colour 2, the headings' colour.
const QColor kHeadingColour(0, 0, 160);

// A line break in a name stays inside its paragraph as a line separator.
QString shown(QString text) {
    // QTextBlock::text() returns a break inside a paragraph as U+2028, so a plain newline in the
    // expected text would never compare equal.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// The path's names spelled for display: a line break or tab in a name is
// shown as its escape.
QString hitText(const Hit& hit) {
    // Hit "\b\read.txt", "10 bytes", "first" becomes " \b\read.txt . . . (10 bytes) -- first". The
    // leading blank belongs to the expected line.
    QString text = QStringLiteral(" ") + nameForDisplay(hit.path.toUtf8()) +
                   QStringLiteral(" . . . (") + hit.sizeText + QLatin1Char(')');
    // Without a description the " -- " is dropped as well. A description does not go through
    // nameForDisplay: its line break stays a break, while one in the path appears as an escape.
    if (!hit.description.isEmpty())
        text += QStringLiteral(" -- ") + shown(hit.description);
    return text;
}

// The result file of a search over these volumes that every entry matches.
QByteArray resultOf(const QTemporaryDir& dir, const Volumes& volumes) {
    // Builds a catalog in dir, searches it and returns the bytes of the result file. A failed
    // search is only logged; if the file cannot be opened the result is an empty array, which
    // callers must check for.
    const QString path = dir.filePath(QStringLiteral("catalog.mdb"));
    Database db = newCatalog(path);
    std::vector<QString> tables;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        std::vector<Entry> entries;
        // Keys start again at 2 for each volume, because each volume gets a table of its own.
        std::int64_t key = 2;
        for (const Hit& h : volumes[v].hits) {
            Entry e;
            e.key = key++;
            // The name is what follows the last backslash, "read.txt" for "\b\read.txt"; the whole
            // path goes with the size text into storedPath.
            e.name = h.path.section(QLatin1Char('\\'), -1).toUtf8();
            e.description = h.description.isEmpty() ? QByteArray() : h.description.toUtf8();
            e.path = storedPath(h.path, h.sizeText);
            entries.push_back(e);
        }
        // Tables are named by index, vol0, vol1 and so on, and are passed to the search in the
        // order of volumes, which expectedBlocks relies on.
        tables.push_back(QStringLiteral("vol%1").arg(v));
        addIndexedVolume(db, tables.back(), volumes[v].name, entries);
    }
    SearchOptions options;
    options.resultFile = dir.filePath(QStringLiteral("search.txt"));
    options.headerFile = QStringLiteral(KADRIX_BIN_DIR "/header.rtf");
    options.threads = 0;
    NullProgress progress;
    const SearchResult result = runSearch(db, tables, -1, SearchCondition{}, options, progress);
    if (result.failed())
        qWarning() << result.error;
    QFile file(options.resultFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists paragraphs one by one instead of using toPlainText(), which would turn both paragraph ends
// and line separators into newlines and hide the difference. Even an empty document has one block,
// so the list has at least one element.
QStringList blockTexts(const QTextDocument& document) {
    QStringList texts;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        texts << b.text();
    return texts;
}

// The paragraphs the result must show: each heading, its hits, an empty
// paragraph between volumes and the empty one that "\par }" ends with.
QStringList expectedBlocks(const Volumes& volumes) {
    // For the "two volumes" row this gives seven paragraphs: First, its two hits, an empty one,
    // Second {x}, its hit and the closing empty one.
    QStringList blocks;
    for (const Volume& v : volumes) {
        if (!blocks.isEmpty())
            blocks << QString();
        blocks << shown(v.name);
        for (const Hit& h : v.hits)
            blocks << hitText(h);
    }
    // Without volumes the list is just this message and the closing empty paragraph.
    if (volumes.empty())
        blocks << QStringLiteral("No files/folders found that match your criteria...");
    blocks << QString();
    return blocks;
}

// An empty block has no fragments, so it yields a default format, which isHeadingFormat rejects
// because it is not underlined.
QTextCharFormat formatOfBlock(const QTextBlock& block) {
    // The format of the block's first character.
    return block.begin().atEnd() ? QTextCharFormat() : block.begin().fragment().charFormat();
}

bool isHeadingFormat(const QTextCharFormat& f) {
    return f.fontWeight() == QFont::Bold && f.fontUnderline() &&
           f.foreground().color() == kHeadingColour;
}

}  // namespace

// Lets Volumes be the type of a test data column. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Volumes)

class TestRtfReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: the _data slot fills a table first, then the slot without the
    // suffix runs once per row. A slot without a partner runs once.
    void readsOwnResults_data();
    void readsOwnResults();
    void malformedInput_data();
    void malformedInput();
    void formatsOfControlWords_data();
    void formatsOfControlWords();
    void truncatedResultShowsItsStart();
    void selectionWritesBackWithItsFormats_data();
    void selectionWritesBackWithItsFormats();
};

void TestRtfReader::readsOwnResults_data() {
    QTest::addColumn<Volumes>("volumes");
    QTest::newRow("plain") << Volumes{
        {QStringLiteral("Beta"),
         {{QStringLiteral("\\b\\read.txt"), QStringLiteral("10 bytes"), QStringLiteral("first")}}}};
    // The names and notes hold text that is RTF syntax in itself, such as "{\b not bold}" and
    // "\par". It must come back as literal characters and change neither format nor paragraphs.
    QTest::newRow("braces and backslashes")
        << Volumes{{QStringLiteral("Vol {1} \\ end}"),
                    {{QStringLiteral("\\a{b}\\c}.txt"), QStringLiteral("3 bytes"),
                      QStringLiteral("note {\\b not bold} \\par {")},
                     {QStringLiteral("\\{\\}\\\\x"), QStringLiteral("0 bytes"), QString()}}}};
    // The description holds the literal characters \'e9, which would turn into "é" if the
    // backslash reached the reader unescaped.
    QTest::newRow("apostrophes") << Volumes{
        {QStringLiteral("O'Brien's disk"),
         {{QStringLiteral("\\o'brien.doc"), QStringLiteral("1 KB"),
           QStringLiteral("it's \\'e9")}}}};
    QTest::newRow("non-ASCII") << Volumes{
        {QStringLiteral("Café 龍"),
         {{QStringLiteral("\\naïve 😀.txt"), QStringLiteral("7 bytes"), QStringLiteral("Grüße")},
          {QStringLiteral("\\€ and ‘quotes’"), QStringLiteral("8 bytes"), QString()}}}};
    // Covers both spellings of a break: a line separator in the volume name and description, an
    // escape in the path.
    QTest::newRow("newline and tab") << Volumes{
        {QStringLiteral("two\nlines"),
         {{QStringLiteral("\\a\nb\tc.txt"), QStringLiteral("2 bytes"), QStringLiteral("x\ny")}}}};
    QTest::newRow("two volumes") << Volumes{
        {QStringLiteral("First"),
         {{QStringLiteral("\\one"), QStringLiteral("1 bytes"), QString()},
          {QStringLiteral("\\two"), QStringLiteral("2 bytes"), QStringLiteral("d")}}},
        {QStringLiteral("Second {x}"),
         {{QStringLiteral("\\three"), QStringLiteral("3 bytes"), {}}}}};
    QTest::newRow("nothing found") << Volumes{};
}

void TestRtfReader::readsOwnResults() {
    QFETCH(Volumes, volumes);
    QTemporaryDir dir;
    const QByteArray rtf = resultOf(dir, volumes);
    // Tells a failure to produce the file apart from a failure to read it.
    QVERIFY(!rtf.isEmpty());
    QTextDocument document;
    const RtfReadResult read = readRtf(rtf, document);
    QVERIFY2(read.complete, qPrintable(read.problem));
    QCOMPARE(blockTexts(document), expectedBlocks(volumes));

    // Headings bold, underlined, colour 2; hits in the header's plain font.
    QTextBlock block = document.begin();
    // Walks the blocks in step with volumes. The text comparison above has already fixed the
    // number and order of paragraphs, so next() lands on the expected lines.
    for (const Volume& v : volumes) {
        if (block != document.begin())
            block = block.next();  // the empty paragraph between volumes
        const QTextCharFormat heading = formatOfBlock(block);
        QVERIFY2(isHeadingFormat(heading), qPrintable(block.text()));
        QCOMPARE(heading.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
        QCOMPARE(heading.fontPointSize(), 10.0);
        for (std::size_t h = 0; h < v.hits.size(); ++h) {
            block = block.next();
            const QTextCharFormat hit = formatOfBlock(block);
            QCOMPARE(hit.fontWeight(), int(QFont::Normal));
            QVERIFY(!hit.fontUnderline());
            // Asks that no foreground was set at all, which is stricter than comparing colours: an
            // explicit black would fail.
            QVERIFY(!hit.hasProperty(QTextFormat::ForegroundBrush));
        }
        // Steps off the last hit onto the empty paragraph; the next volume's turn then steps from
        // there to its heading.
        block = block.next();
    }
}

void TestRtfReader::malformedInput_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("complete");
    // The blank after a control word only ends the word and is not text, hence "b" and not " b".
    QTest::newRow("well formed") << QByteArray("{\\rtf1 a\\par b}") << QStringLiteral("a\nb")
                                 << true;
    QTest::newRow("group left open")
        << QByteArray("{\\rtf1 {\\b bold") << QStringLiteral("bold") << false;
    // The surplus brace is passed over and the text behind it is still shown, but the input counts
    // as incomplete.
    QTest::newRow("closing brace too many")
        << QByteArray("{\\rtf1 a}} b") << QStringLiteral("a b") << false;
    QTest::newRow("huge parameters")
        << QByteArray(
               "{\\rtf1\\fs99999999999999999999 big\\cf4294967296 x\\u99999999999?y"
               "\\uc2147483648 z\\f-99999999999999 w}")
        << QStringLiteral("bigx\uFFFDyzw") << true;
    QTest::newRow("ends in a control word")
        << QByteArray("{\\rtf1 abc\\") << QStringLiteral("abc") << false;
    QTest::newRow("ends in a hex escape")
        << QByteArray("{\\rtf1 a\\'4") << QStringLiteral("a") << false;
    // Only the \' is dropped; the two characters that are no hex digits stay as text.
    QTest::newRow("hex escape without digits")
        << QByteArray("{\\rtf1 a\\'zz}") << QStringLiteral("azz") << false;
    // The braces balance here, yet the input is reported as incomplete because of its depth alone.
    // The innermost text must still appear.
    QTest::newRow("nested too deeply")
        << (QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}")
        << QStringLiteral("x") << false;
    QTest::newRow("not rich text") << QByteArray("hello") << QStringLiteral("hello") << false;
    QTest::newRow("empty") << QByteArray() << QString() << false;
    // Groups marked \* with an unknown word are skipped along with the groups nested in them;
    // \info and \stylesheet are skipped without that mark.
    QTest::newRow("destinations skipped")
        << QByteArray(
               "{\\rtf1{\\*\\generator Foo;}{\\info{\\title T}}{\\stylesheet{\\s0 N;}}"
               "{\\*\\unknown{\\deeper q}}A\\par B}")
        << QStringLiteral("A\nB") << true;
    // Bytes are read as Windows-1252: 80 and 93 give the euro sign and a curly quote, where
    // Latin-1 would give control characters. Hex digits may be in either case.
    QTest::newRow("code page escapes")
        << QByteArray("{\\rtf1 \\'e9\\'80\\'93\\'C4x}") << QStringLiteral("é€“Äx") << true;
    QTest::newRow("unicode fallbacks")
        << QByteArray("{\\rtf1\\uc0 \\u233 a\\uc2 \\u233 xyb{\\uc1\\u233\\'3f c}\\u-24691?}")
        << QStringLiteral("éaébé c龍") << true;
    QTest::newRow("escaped symbols")
        << QByteArray("{\\rtf1 \\\\ \\{ \\}\\~x\\-y}") << QStringLiteral("\\ { } xy")
        << true;  // plain text shows the no-break blank as a blank
    // A backslash before a raw line break acts as \par, and the CR LF pair makes one paragraph
    // end, not two. \line shows as a newline too, since toPlainText() does not tell them apart.
    QTest::newRow("raw line breaks ignored") << QByteArray("{\\rtf1 a\r\nb\\\r\nc\\line d\\tab e}")
                                             << QStringLiteral("ab\nc\nd\te") << true;
    QTest::newRow("word without end")
        << QByteArray("{\\rtf1 a\\bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") << QStringLiteral("a")
        << false;
}

void TestRtfReader::malformedInput() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(bool, complete);
    QTextDocument document;
    const RtfReadResult read = readRtf(rtf, document);
    QCOMPARE(document.toPlainText(), text);
    QCOMPARE(read.complete, complete);
    // The problem text must be empty exactly when the read is complete, so callers can rely on
    // either.
    QCOMPARE(read.problem.isEmpty(), complete);
}

void TestRtfReader::formatsOfControlWords_data() {
    // The format of the character "X" in a document with a red colour 1.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("red");
    QTest::addColumn<double>("points");
    // Without \fs the size is 12 points, RTF's default of 24 half-points.
    QTest::newRow("plain") << QByteArray("X") << false << false << false << false << 12.0;
    QTest::newRow("heading") << QByteArray("{\\b\\ul\\cf1 X}") << true << true << false << true
                             << 12.0;
    QTest::newRow("group ends the format")
        << QByteArray("{\\b\\ul\\cf1 h}X") << false << false << false << false << 12.0;
    QTest::newRow("switched off") << QByteArray("\\b\\ul\\i\\b0\\ulnone\\i0 X") << false << false
                                  << false << false << 12.0;
    // \plain also undoes the size: \fs40 would be 20 points, but X is back at 12.
    QTest::newRow("ul0 and plain") << QByteArray("\\b\\i\\ul\\cf1\\fs40\\ul0\\plain X") << false
                                   << false << false << false << 12.0;
    // \fs counts half-points, so 31 gives 15.5; the fraction must survive.
    QTest::newRow("italic and size")
        << QByteArray("\\i\\fs31 X") << false << false << true << false << 15.5;
    // The table in the test has entries 0 and 1 only. An index beyond it must not pick up the red
    // and must not make the read incomplete.
    QTest::newRow("colour outside the table")
        << QByteArray("\\cf7 X") << false << false << false << false << 12.0;
}

void TestRtfReader::formatsOfControlWords() {
    QFETCH(QByteArray, body);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(bool, italic);
    QFETCH(bool, red);
    QFETCH(double, points);
    QTextDocument document;
    // The lone semicolon is colour 0, the automatic one, which makes red number 1. No row selects
    // a font, so the Courier check below shows that font 0 applies by default.
    const RtfReadResult read = readRtf(
        "{\\rtf1{\\fonttbl{\\f0 Courier;}}{\\colortbl ;\\red255\\green0\\blue0;}" + body + "}",
        document);
    QVERIFY(read.complete);
    const int at = document.toPlainText().indexOf(QLatin1Char('X'));
    QVERIFY(at >= 0);
    QTextCursor cursor(&document);
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor has to
    // stand behind the X.
    cursor.setPosition(at + 1);
    const QTextCharFormat f = cursor.charFormat();
    QCOMPARE(f.fontWeight() == QFont::Bold, bold);
    QCOMPARE(f.fontUnderline(), underline);
    QCOMPARE(f.fontItalic(), italic);
    QCOMPARE(f.foreground().color() == QColor(255, 0, 0), red);
    QCOMPARE(f.fontPointSize(), points);
    QCOMPARE(f.fontFamilies().toStringList(), QStringList{QStringLiteral("Courier")});
}

void TestRtfReader::truncatedResultShowsItsStart() {
    QTemporaryDir dir;
    Volumes volumes{{QStringLiteral("Beta"), {}}};
    // The names and notes are chosen so that cuts also fall into escapes: "\f7.txt" begins like a
    // font control word and "d{7}" holds braces.
    for (int i = 0; i < 50; ++i)
        volumes[0].hits.push_back({QStringLiteral("\\f%1.txt").arg(i), QStringLiteral("1 bytes"),
                                   QStringLiteral("d{%1}").arg(i)});
    const QByteArray rtf = resultOf(dir, volumes);
    QVERIFY(rtf.size() > 1000);
    const QStringList whole = expectedBlocks(volumes);
    // Cut anywhere, the reader shows a start of the whole text and says it
    // is incomplete; a cut inside a line may shorten that line only.
    for (qsizetype cut = 0; cut < rtf.size() - 3; cut += 7) {
        QTextDocument document;
        const RtfReadResult read = readRtf(rtf.left(cut), document);
        QVERIFY(!read.complete);
        const QStringList blocks = blockTexts(document);
        // Must come before the comparisons, which index whole by positions in blocks.
        QVERIFY(blocks.size() <= whole.size());
        for (qsizetype i = 0; i + 1 < blocks.size(); ++i)
            QCOMPARE(blocks[i], whole[i]);
        // The last block may stop early, but what it shows must be the beginning of the right
        // line. An empty block passes.
        QVERIFY2(whole[blocks.size() - 1].startsWith(blocks.back()), qPrintable(blocks.back()));
    }
}

void TestRtfReader::selectionWritesBackWithItsFormats_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");  // -1: to the end
    QTest::newRow("all") << 0 << -1;
    QTest::newRow("from inside the first heading") << 3 << -1;
    // Position 60 falls inside the second hit: the heading and first hit take 9 and 33 characters
    // plus a paragraph end each, so that hit starts at 44. The selection therefore ends in
    // mid-line.
    QTest::newRow("the first hits only") << 0 << 60;
    // An empty selection must still be written as a complete document that reads back as empty
    // text.
    QTest::newRow("nothing") << 5 << 5;
}

void TestRtfReader::selectionWritesBackWithItsFormats() {
    QFETCH(int, from);
    QFETCH(int, to);
    QTemporaryDir dir;
    const Volumes volumes{
        {QStringLiteral("Fïrst {1}"),
         {{QStringLiteral("\\one\\a{b}"), QStringLiteral("1 bytes"), QStringLiteral("r\\s")},
          {QStringLiteral("\\two"), QStringLiteral("2 bytes"), QString()}}},
        {QStringLiteral("Second"), {{QStringLiteral("\\three"), QStringLiteral("3 bytes"), {}}}}};
    QTextDocument document;
    QVERIFY(readRtf(resultOf(dir, volumes), document).complete);
    QTextCursor selection(&document);
    selection.setPosition(from);
    // characterCount() includes the final paragraph separator, so one less is the last position a
    // cursor can take. KeepAnchor leaves the anchor at from and thereby makes the selection.
    selection.setPosition(to < 0 ? document.characterCount() - 1 : to, QTextCursor::KeepAnchor);

    const QByteArray rtf = rtfFromSelection(selection);
    for (const char c : rtf)
        QVERIFY2(uchar(c) < 0x80, "the written rich text is plain ASCII");
    QTextDocument copy;
    const RtfReadResult read = readRtf(rtf, copy);
    QVERIFY2(read.complete, qPrintable(read.problem));
    QCOMPARE(copy.toPlainText(), selection.selection().toPlainText());
    // Every character keeps its weight, underline and colour.
    QTextCursor original(&document);
    QTextCursor copied(&copy);
    // Character i of the copy corresponds to character selectionStart() + i of the original. Both
    // cursors go one further, since charFormat() looks at the character before them. The copy's
    // final separator is left out, so an empty selection runs no rounds.
    for (int i = 0; i < copy.characterCount() - 1; ++i) {
        original.setPosition(selection.selectionStart() + i + 1);
        copied.setPosition(i + 1);
        // Paragraph ends are no visible text, so their formats are not compared.
        if (copy.characterAt(i) == QChar::ParagraphSeparator)
            continue;
        QCOMPARE(copied.charFormat().fontWeight(), original.charFormat().fontWeight());
        QCOMPARE(copied.charFormat().fontUnderline(), original.charFormat().fontUnderline());
        QCOMPARE(copied.charFormat().foreground().color(),
                 original.charFormat().foreground().color());
        QCOMPARE(copied.charFormat().fontPointSize(), original.charFormat().fontPointSize());
    }
}

// Supplies main(), with a GUI application object that the documents' fonts need. The class is
// declared in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestRtfReader)
#include "test_rtf_reader.moc"
