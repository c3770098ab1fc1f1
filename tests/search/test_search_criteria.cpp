// The search criteria: the checks before a search and the row condition.

#include "search/SearchCondition.h"
#include "search/SearchCriteria.h"
#include "search/SearchFunctions.h"
#include "search/SearchRun.h"
#include "search/VolumeScanner.h"

#include "SearchFixtures.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/ScriptedPrompter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace kadrix;
using namespace kadrix::test;

// Checks the search criteria on their way from typed text to matching catalog rows. The
// table-driven tests first cover the parsers for sizes, globs and dates and the check that refuses
// a request. Then the criteria become a condition, which is compared as SQL text with its bound
// values and also run against small catalogs built for each row. Each test function reads the
// columns its _data twin declares, so names and types must agree on both sides. The helpers build
// criteria with chosen boxes checked, and the tests share no catalog: those that need one make it
// in a temporary directory of their own.
Q_DECLARE_METATYPE(kadrix::SearchCriteria)
Q_DECLARE_METATYPE(kadrix::SizeDirection)
Q_DECLARE_METATYPE(kadrix::SearchRefusal)
Q_DECLARE_METATYPE(kadrix::SearchRequest)

namespace {

// Box and text are separate fields, and a text counts only when its box is checked. This helper
// sets both and leaves the other criteria at their defaults, so a failure points at the name
// alone.
SearchCriteria byName(const QString& text) {
    SearchCriteria c;
    c.fileNameChecked = true;
    c.fileName = text;
    return c;
}

SearchCriteria byExtension(const QString& text) {
    SearchCriteria c;
    c.extensionChecked = true;
    c.extension = text;
    return c;
}

SearchCriteria byDescription(const QString& text) {
    SearchCriteria c;
    c.descriptionChecked = true;
    c.description = text;
    return c;
}

SearchCriteria bySize(const QString& text, SizeDirection direction) {
    SearchCriteria c;
    c.fileSizeChecked = true;
    c.fileSize = text;
    c.sizeDirection = direction;
    return c;
}

// Takes the criteria by value and returns the changed copy, so calls can be nested around byName
// and the caller's object stays as it was.
SearchCriteria withSize(SearchCriteria c, const QString& text, SizeDirection direction) {
    c.fileSizeChecked = true;
    c.fileSize = text;
    c.sizeDirection = direction;
    return c;
}

// A parameter as text, so that tables can name what they expect.
QString describe(const Param& p) {
    // The quotes tell a text from a number: the text 5 prints as '5', the integer as 5.
    if (const auto* s = std::get_if<QString>(&p))
        return QLatin1Char('\'') + *s + QLatin1Char('\'');
    // One decimal is printed even for whole values, so 1536000.0 in a table also proves that the
    // size is bound as a double and not as an integer. Differences below the first decimal don't
    // show.
    if (const auto* d = std::get_if<double>(&p))
        return QString::number(*d, 'f', 1);
    if (const auto* i = std::get_if<std::int64_t>(&p))
        return QString::number(*i);
    // The b prefix keeps raw bytes apart from a text with the same characters.
    if (const auto* b = std::get_if<QByteArray>(&p))
        return QString::fromUtf8("b'" + *b + "'");
    return QStringLiteral("null");
}

// The apostrophe would end an SQL string literal and the rest would run as a statement if this
// text were ever pasted into the SQL. It serves both as typed criteria and as the name of a
// catalog entry.
const QString kHostile = QStringLiteral("'; DROP TABLE \"Index\"; --");

}  // namespace

// Qt Test runs initTestCase once before the other slots. The conditions call kadrix_match, so the
// search functions have to be installed by then, or preparing the SQL in the later tests would
// fail.
class TestSearchCriteria : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The conditions are run as SQL here, not only through a search.
    void initTestCase() { installSearchFunctions(); }
    void validateCriteria_data();
    void validateCriteria();
    void sizeTextParsed_data();
    void sizeTextParsed();
    void byteSizeParsed_data();
    void byteSizeParsed();
    void globProblems_data();
    void globProblems();
    void conditionText_data();
    void conditionText();
    void conditionMatches_data();
    void conditionMatches();
    void hostileTextStaysAValue();
    void searchDates_data();
    void searchDates();
    void dateTerms_data();
    void dateTerms();
    void requestRefusals_data();
    void requestRefusals();
};

// The rows fix the order of the checks: no box checked comes first, then filename, extension,
// description and size. Only the first problem found is reported.
void TestSearchCriteria::validateCriteria_data() {
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("message");  // empty: the search may start

    // Texts without checked boxes must count as nothing selected, although two fields are filled.
    SearchCriteria unchecked;
    unchecked.fileName = QStringLiteral("a");
    unchecked.fileSize = QStringLiteral("1");
    const QString none = QStringLiteral("Must select at least one item to search...");
    const QString filename = QStringLiteral("Enter criteria for 'filename'...");
    const QString extension = QStringLiteral("Enter criteria for 'extension'...");
    const QString description = QStringLiteral("Enter criteria for 'description'...");
    const QString size = QStringLiteral("Enter criteria for 'file size'...");

    QTest::newRow("nothing checked") << SearchCriteria{} << "C" << none;
    QTest::newRow("texts but no box") << unchecked << "C" << none;
    QTest::newRow("filename empty") << byName({}) << "C" << filename;
    // Both fields are faulty here, and the filename message alone is expected because the name is
    // checked before the size.
    QTest::newRow("filename and size empty: filename only")
        << withSize(byName({}), {}, SizeDirection::AtMost) << "C" << filename;
    QTest::newRow("extension empty") << byExtension({}) << "C" << extension;
    // The name passes, so the check has to go on to the checked but empty extension.
    SearchCriteria nameAndExt = byName(QStringLiteral("a"));
    nameAndExt.extensionChecked = true;
    QTest::newRow("filename given, extension empty") << nameAndExt << "C" << extension;
    QTest::newRow("description empty") << byDescription({}) << "C" << description;
    QTest::newRow("size empty") << bySize({}, SizeDirection::AtMost) << "C" << size;
    QTest::newRow("size not a number")
        << bySize(QStringLiteral("abc"), SizeDirection::AtLeast) << "C" << size;
    QTest::newRow("size with a unit")
        << bySize(QStringLiteral("1.5mb"), SizeDirection::AtMost) << "C" << size;
    QTest::newRow("size infinite")
        << bySize(QStringLiteral("inf"), SizeDirection::AtMost) << "C" << size;
    QTest::newRow("size negative")
        << bySize(QStringLiteral("-2"), SizeDirection::AtMost) << "C" << size;
    // With the German locale -0,5 reads as minus one half. The row shows that it is refused for
    // its sign and not because the comma can't be read.
    QTest::newRow("size negative, in the user's locale")
        << bySize(QStringLiteral("-0,5"), SizeDirection::AtLeast) << "de_DE" << size;
    // A valid name doesn't excuse a bad size: -1e3 parses as -1000 and is refused.
    QTest::newRow("name given, size negative")
        << withSize(byName(QStringLiteral("a")), QStringLiteral("-1e3"), SizeDirection::AtMost)
        << "C" << size;
    QTest::newRow("size zero passes")
        << bySize(QStringLiteral("0"), SizeDirection::AtMost) << "C" << QString();
    QTest::newRow("size in the user's locale")
        << bySize(QStringLiteral("1,5"), SizeDirection::AtMost) << "de_DE" << QString();
    // Exponents are numbers here, so 1e1 is 10, and a size without a chosen direction is still
    // complete.
    QTest::newRow("size with exponent")
        << bySize(QStringLiteral("1e1"), SizeDirection::NotSelected) << "C" << QString();
    // The text is not trimmed before the test for emptiness, so two blanks are a name to search
    // for. conditionMatches has a row that finds an entry by them.
    QTest::newRow("two blanks pass") << byName(QStringLiteral("  ")) << "C" << QString();
    QTest::newRow("description only") << byDescription(QStringLiteral("x")) << "C" << QString();
    SearchCriteria all =
        withSize(byName(QStringLiteral("a")), QStringLiteral("2"), SizeDirection::AtLeast);
    all.extensionChecked = true;
    all.extension = QStringLiteral("b");
    all.descriptionChecked = true;
    all.description = QStringLiteral("c");
    QTest::newRow("all four given") << all << "C" << QString();
}

// Tests the problem text and the prompting check on the same input, so the two can't drift apart.
void TestSearchCriteria::validateCriteria() {
    QFETCH(SearchCriteria, criteria);
    QFETCH(QString, locale);
    QFETCH(QString, message);
    const QLocale loc(locale);
    QCOMPARE(criteriaProblem(criteria, loc), message);

    ScriptedPrompter prompter;
    // The check returns true exactly when there is no problem text, and it must not prompt in that
    // case.
    QCOMPARE(ValidateCriteria(criteria, prompter, loc), message.isEmpty());
    if (message.isEmpty()) {
        QVERIFY(prompter.messages().isEmpty());
    } else {
        // Comparing whole lists also proves that the user is asked once only, with one title for
        // the one message.
        QCOMPARE(prompter.messages(), QStringList{message});
        QCOMPARE(prompter.titles(), QStringList{QStringLiteral("KadrixPro")});
    }
}

// The value column matters only where isNumber is true; the 0.0 in the refused rows is filler.
void TestSearchCriteria::sizeTextParsed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");

    QTest::newRow("fraction") << "1.5"
                              << "C" << true << 1.5;
    QTest::newRow("locale's decimal comma") << "1,5"
                                            << "de_DE" << true << 1.5;
    // The parser accepts a negative number. Refusing it is left to criteriaProblem, as the
    // negative rows of validateCriteria show.
    QTest::newRow("negative") << "-2"
                              << "C" << true << -2.0;
    QTest::newRow("plus sign") << "+2"
                               << "C" << true << 2.0;
    QTest::newRow("exponent") << "1e1"
                              << "C" << true << 10.0;
    QTest::newRow("blanks around") << " 2 "
                                   << "C" << true << 2.0;
    QTest::newRow("zero") << "0"
                          << "C" << true << 0.0;
    QTest::newRow("letters") << "abc"
                             << "C" << false << 0.0;
    QTest::newRow("empty") << ""
                           << "C" << false << 0.0;
    QTest::newRow("blanks only") << "  "
                                 << "C" << false << 0.0;
    // Infinity and nan must come back as no number, since neither gives a usable bound for a file
    // size.
    QTest::newRow("infinity") << "inf"
                              << "C" << false << 0.0;
    QTest::newRow("not a number") << "nan"
                                  << "C" << false << 0.0;
    QTest::newRow("unit after") << "2mb"
                                << "C" << false << 0.0;
}

void TestSearchCriteria::sizeTextParsed() {
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    // An empty optional means that the text is no number, which keeps it apart from a typed 0.
    const std::optional<double> parsed = parseSizeText(text, QLocale(locale));
    QCOMPARE(parsed.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*parsed, value);
}

// The sizes people type for --min-size and --max-size, in 1024s.
void TestSearchCriteria::byteSizeParsed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");  // -1: refused
    // The typed text doubles as the row's name, so a failure shows the input itself.
    const auto row = [](const char* text, qint64 bytes) {
        QTest::newRow(text) << QString::fromLatin1(text) << bytes;
    };
    row("0", 0);
    row("100", 100);
    row("100b", 100);
    row("1k", 1024);
    row("1K", 1024);
    row("1KiB", 1024);
    row("1kb", 1024);
    // Fractions are scaled before they become whole bytes: 1.5 * 1024 = 1536.
    row("1.5k", 1536);
    row("0.5", 1);  // part of a byte counts as one
    row("2M", 2 * 1024 * 1024);
    // The LL suffix is needed from here on: 2 * 1024 * 1024 * 1024 is 2^31, one more than a 32-bit
    // int can hold.
    row("2G", 2LL * 1024 * 1024 * 1024);
    row("3T", 3LL * 1024 * 1024 * 1024 * 1024);
    // The largest whole number of T that fits: 8388607 * 2^40 is 2^63 - 2^40. One T more is 2^63,
    // just past the largest signed 64-bit value, and must be refused instead of wrapping round.
    row("8388607T", 8388607LL * 1024 * 1024 * 1024 * 1024);
    row("8388608T", -1);  // 2^63 bytes
    // This parser is stricter than parseSizeText. Signs, blanks, exponents and decimal commas are
    // refused, while the other one takes "+2", " 2 " and "1e1". The accepted form is plain digits,
    // perhaps a fraction with a point, and one known unit.
    row("-1k", -1);
    row("+1k", -1);
    row("1 k", -1);
    row(" 1k", -1);
    row("1e3", -1);
    row("1,5k", -1);
    row("1P", -1);
    row("k", -1);
    row("", -1);
    row("1kk", -1);
}

void TestSearchCriteria::byteSizeParsed() {
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    const std::optional<std::int64_t> parsed = parseByteSize(text);
    // Zero is a valid size, so the sign of the expected value decides: 0 means parsed, -1 means
    // refused.
    QCOMPARE(parsed.has_value(), bytes >= 0);
    // The value may be read only when there is one. The cast gives both sides of QCOMPARE the same
    // type, because std::int64_t and qint64 can be different types of equal width.
    if (parsed)
        QCOMPARE(qint64(*parsed), bytes);
}

// The patterns --glob refuses: a list that is never closed, a range with no
// character in it. Whatever else the matcher takes is searched for.
void TestSearchCriteria::globProblems_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("problem");  // empty: may be searched for
    // Decoded as UTF-8 because one pattern and its message contain é, which must reach the check
    // as a single character.
    const auto row = [](const char* pattern, const char* problem) {
        QTest::newRow(pattern) << QString::fromUtf8(pattern) << QString::fromUtf8(problem);
    };
    row("*.jpg", "");
    row("[abc]*", "");
    row("[!a-z]?", "");
    // An empty list that is closed is no problem to this check, which refuses only unclosed lists
    // and reversed ranges.
    row("[]", "");
    // A hyphen at either end of a list has a character on one side only, so there is no range that
    // could be reversed.
    row("[-a]", "");
    row("[a-]", "");
    // The second [ stands inside the list that the first one opens. It needs no ] of its own.
    row("[[]", "");
    row("a]", "");
    row("[abc", "the [ at character 1 has no ] to close it");
    // Positions count from 1 and name the list left open, not the first bracket: in x[a]y[ the
    // closed list starts at 2 and the open one at 6.
    row("x[a]y[", "the [ at character 6 has no ] to close it");
    row("[z-a]", "the range z-a is written high to low");
    // The ! that negates a list is skipped before ranges are read, so the message names 9-0
    // without it.
    row("[!9-0]", "the range 9-0 is written high to low");
    // The order is that of the character codes: é is 233 and a is 97, so this range runs
    // downwards.
    row("[é-a]", "the range é-a is written high to low");
}

void TestSearchCriteria::globProblems() {
    QFETCH(QString, pattern);
    QFETCH(QString, problem);
    QCOMPARE(globProblem(pattern), problem);
}

// Fixes the exact SQL as well as the values, because values are bound by position: the order of
// the question marks and the order of the list have to change together.
void TestSearchCriteria::conditionText_data() {
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("params");

    SearchCriteria all =
        withSize(byName(QStringLiteral("a")), QStringLiteral("1.5"), SizeDirection::AtMost);
    all.extensionChecked = true;
    all.extension = QStringLiteral("b");
    all.descriptionChecked = true;
    all.description = QStringLiteral("c");
    // Only the name term carries ISDIR = 0, so only a name search leaves folders out. The size
    // value is the typed number times 1024000: 1.5 gives 1536000.0.
    QTest::newRow("all four, in order")
        << all
        << "((ISDIR = 0 AND kadrix_match(?, NAME)) AND kadrix_match(?, EXTENSION) AND "
           "kadrix_match(?, DESCRIPTION) AND FILESIZE BETWEEN 0 AND ?)"
        << QStringList{"'*a*'", "'*b*'", "'*c*'", "1536000.0"};
    QTest::newRow("name") << byName(QStringLiteral("read"))
                          << "((ISDIR = 0 AND kadrix_match(?, NAME)))" << QStringList{"'*read*'"};
    QTest::newRow("extension") << byExtension(QStringLiteral("txt"))
                               << "(kadrix_match(?, EXTENSION))" << QStringList{"'*txt*'"};
    // The leading dot is dropped before the stars are added, so .txt and txt give the same value.
    QTest::newRow("extension typed with its dot")
        << byExtension(QStringLiteral(".txt")) << "(kadrix_match(?, EXTENSION))"
        << QStringList{"'*txt*'"};
    QTest::newRow("description") << byDescription(QStringLiteral("x y"))
                                 << "(kadrix_match(?, DESCRIPTION))" << QStringList{"'*x y*'"};
    // With neither direction chosen, the size is a lower bound: 2 * 1024000 = 2048000.0, the same
    // as for AtLeast.
    QTest::newRow("size, neither option: at least")
        << bySize(QStringLiteral("2"), SizeDirection::NotSelected) << "(FILESIZE >= ?)"
        << QStringList{"2048000.0"};
    QTest::newRow("size, greater option") << bySize(QStringLiteral("2"), SizeDirection::AtLeast)
                                          << "(FILESIZE >= ?)" << QStringList{"2048000.0"};
    // A size that can't be read adds no term instead of failing. With no other criteria the SQL is
    // then empty, and callers must test for that before they put it after a WHERE.
    QTest::newRow("size not a number: no term")
        << bySize(QStringLiteral("abc"), SizeDirection::AtMost) << "" << QStringList{};
    QTest::newRow("name and a size that is no number")
        << withSize(byName(QStringLiteral("a")), QStringLiteral("x"), SizeDirection::AtMost)
        << "((ISDIR = 0 AND kadrix_match(?, NAME)))" << QStringList{"'*a*'"};
    SearchCriteria unchecked;
    unchecked.fileName = QStringLiteral("a");
    unchecked.extension = QStringLiteral("b");
    QTest::newRow("texts of unchecked boxes are left out") << unchecked << "" << QStringList{};
    // The wildcards are passed on as typed and without escaping. Their meaning is decided later,
    // by kadrix_match, when the rows are read.
    QTest::newRow("apostrophe and wildcards stay in the value")
        << byName(QStringLiteral("o'brien?#[!a]{x}")) << "((ISDIR = 0 AND kadrix_match(?, NAME)))"
        << QStringList{"'*o'brien?#[!a]{x}*'"};
    QTest::newRow("hostile text") << byDescription(kHostile) << "(kadrix_match(?, DESCRIPTION))"
                                  << QStringList{"'*" + kHostile + "*'"};
}

void TestSearchCriteria::conditionText() {
    QFETCH(SearchCriteria, criteria);
    QFETCH(QString, sql);
    QFETCH(QStringList, params);
    // The C locale is fixed so that 1.5 reads the same on each machine that runs the test.
    const SqlCondition condition = conditionSql(BuildSearchCondition(criteria, QLocale::c()).rows);
    QCOMPARE(condition.sql, sql);
    QStringList described;
    for (const Param& p : condition.params)
        described << describe(p);
    QCOMPARE(described, params);
}

// The expected names refer to the entries listed in conditionMatches. Some of those entries exist
// only to miss a row's criteria by one byte, one blank or by being a folder.
void TestSearchCriteria::conditionMatches_data() {
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");  // matching entries in listing order

    const QString c = QStringLiteral("C");
    // The entry called read would match by its text but is a folder, so the name criteria leave it
    // out.
    QTest::newRow("name: files containing it, any case, no folder")
        << byName(QStringLiteral("read")) << c << QStringList{"README", "thread", "bread"};
    QTest::newRow("name: whole name any case")
        << byName(QStringLiteral("readme")) << c << QStringList{"README"};
    // The term looks for txt anywhere in the extension, in any case: README has txt, bread has
    // atxt and notes has TXT. The folder named txt has no extension and is not found.
    QTest::newRow("extension: files only")
        << byExtension(QStringLiteral("txt")) << c << QStringList{"README", "bread", "notes"};
    QTest::newRow("extension typed with its dot: the same files")
        << byExtension(QStringLiteral(".txt")) << c << QStringList{"README", "bread", "notes"};
    QTest::newRow("question mark: one character")
        << byName(QStringLiteral("a?c")) << c << QStringList{"abc", "xa1c"};
    QTest::newRow("hash: one digit") << byName(QStringLiteral("x#")) << c << QStringList{"ax7"};
    // The negated list must still match one character, and in abc only the excluded a stands
    // before bc. That leaves xbc.
    QTest::newRow("negated list") << byName(QStringLiteral("[!a]bc")) << c << QStringList{"xbc"};
    QTest::newRow("list") << byName(QStringLiteral("[ax]bc")) << c << QStringList{"abc", "xbc"};
    QTest::newRow("apostrophe literal")
        << byName(QStringLiteral("o'brien")) << c << QStringList{"o'brien"};
    QTest::newRow("braces literal") << byName(QStringLiteral("{x}")) << c << QStringList{"a{x}b"};
    // The entry "a b" has a single blank and must stay out, which shows that runs of blanks are
    // not collapsed.
    QTest::newRow("two blanks in a row")
        << byName(QStringLiteral("  ")) << c << QStringList{"a  b"};
    // The folder read is found here by its description, since this term doesn't test ISDIR.
    QTest::newRow("description: files and folders")
        << byDescription(QStringLiteral("read")) << c << QStringList{"read", "notes"};
    QTest::newRow("description with apostrophe")
        << byDescription(QStringLiteral("o'brien")) << c << QStringList{"axe"};
    // The bound is inclusive: thread has exactly 1536000 bytes and matches, while bread is one
    // byte larger and doesn't.
    QTest::newRow("size at most 1.5") << bySize(QStringLiteral("1.5"), SizeDirection::AtMost) << c
                                      << QStringList{"README", "thread", "xa1c", "ax7"};
    QTest::newRow("size at most 1,5 in the user's locale")
        << bySize(QStringLiteral("1,5"), SizeDirection::AtMost) << "de_DE"
        << QStringList{"README", "thread", "xa1c", "ax7"};
    // The lower bound is inclusive too: read and axe have exactly 2048000 bytes, while abc has
    // 2047999 and is left out.
    QTest::newRow("size 2, no option: at least")
        << bySize(QStringLiteral("2"), SizeDirection::NotSelected) << c
        << QStringList{"read", "axe"};
    QTest::newRow("size at most 0")
        << bySize(QStringLiteral("0"), SizeDirection::AtMost) << c << QStringList{"xa1c", "ax7"};
    // The terms are joined by AND: bread matches the name but is one byte too large.
    QTest::newRow("name and size")
        << withSize(byName(QStringLiteral("read")), QStringLiteral("1.5"), SizeDirection::AtMost)
        << c << QStringList{"README", "thread"};
    QTest::newRow("hostile name matched literally")
        << byName(kHostile) << c << QStringList{kHostile};
}

void TestSearchCriteria::conditionMatches() {
    QFETCH(SearchCriteria, criteria);
    QFETCH(QString, locale);
    QFETCH(QStringList, names);

    // Declared before the database, so it is destroyed after it: the catalog is closed before its
    // directory is removed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db = newCatalog(dir.filePath(QStringLiteral("k.mdb")));
    const std::int64_t other = 2000000;  // between the sizes the rows test
    // The keys run upwards from 2 in listing order, and the expected lists follow that order. A
    // new entry has to be checked against each row of the table, since it may match more than one.
    std::vector<Entry> entries = {
        {2, "README", false, 100, "txt", {}, "\\\\README.txt"},
        {3, "thread", false, 1536000, {}, {}, "\\\\thread"},
        {4, "bread", false, 1536001, "atxt", {}, "\\\\bread.atxt"},
        {5, "read", true, 2048000, {}, "read me folder", "\\\\read\\\\"},
        {6, "abc", false, 2047999, "c", {}, "\\\\abc.c"},
        {7, "xa1c", false, 0, {}, {}, "\\\\xa1c"},
        {8, "ax7", false, 0, {}, {}, "\\\\ax7"},
        {9, "axe", false, 2048000, {}, "o'brien's axe", "\\\\axe"},
        {10, "o'brien", false, other, {}, {}, "\\\\o'brien"},
        {11, "xbc", false, other, {}, {}, "\\\\xbc"},
        {12, "a{x}b", false, other, {}, {}, "\\\\a{x}b"},
        {13, "a  b", false, other, {}, {}, "\\\\a  b"},
        {14, "a b", false, other, {}, {}, "\\\\a b"},
        {15, kHostile.toUtf8(), false, other, {}, {}, "\\\\hostile"},
        {16, "txt", true, other, {}, {}, "\\\\txt\\\\"},
        {17, "notes", false, other, "TXT", "Read {me}", "\\\\notes.TXT"},
    };
    addIndexedVolume(db, QStringLiteral("vol"), QStringLiteral("Vol"), entries);

    const SearchCondition built = BuildSearchCondition(criteria, QLocale(locale));
    // An empty condition would leave the SQL below with nothing after its AND.
    QVERIFY(!built.isEmpty());
    const SqlCondition condition = conditionSql(built.rows);
    // INDEXKEY <> 1 keeps out the row before the first listed entry. The condition comes with its
    // own outer parentheses, so it joins the AND as one unit.
    Statement st = db.prepare(QStringLiteral("SELECT NAME FROM vol WHERE INDEXKEY <> 1 AND ") +
                              condition.sql + QStringLiteral(" ORDER BY INDEXKEY"));
    // SQLite numbers its parameters from 1, and the values are bound in the order in which their
    // question marks appear.
    int i = 1;
    for (const Param& p : condition.params)
        st.bind(i++, p);
    QStringList found;
    while (st.step())
        found << st.toString(0);
    QCOMPARE(found, names);
}

// Runs the text through each of the three name, extension and description criteria and a similar
// one through the size. It must turn up in no SQL, match no row and leave the tables in place.
void TestSearchCriteria::hostileTextStaysAValue() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db = newCatalog(dir.filePath(QStringLiteral("k.mdb")));
    addIndexedVolume(db, QStringLiteral("vol"), QStringLiteral("Vol"),
                     {{2, "a", false, 1, {}, {}, "\\\\a"}});
    for (const SearchCriteria& criteria :
         {byName(kHostile), byExtension(kHostile), byDescription(kHostile),
          bySize(QStringLiteral("1); DROP TABLE vol; --"), SizeDirection::AtMost)}) {
        const SearchCondition built = BuildSearchCondition(criteria, QLocale::c());
        const SqlCondition condition = conditionSql(built.rows);
        // Tested before the empty condition is skipped, so the size criteria are covered too.
        QVERIFY(!condition.sql.contains(QStringLiteral("DROP")));
        // The size text is no number and so gives no term; there is no SQL to run for it.
        if (built.isEmpty())
            continue;
        Statement st =
            db.prepare(QStringLiteral("SELECT count(*) FROM vol WHERE ") + condition.sql);
        int i = 1;
        for (const Param& p : condition.params)
            st.bind(i++, p);
        // The count always returns one row. The value 0 shows that the statement ran as a plain
        // comparison, since the only listed entry is a.
        QVERIFY(st.step());
        QCOMPARE(st.toInt64(0), std::int64_t(0));
    }
    // Looked at after the loop, so one check covers the statements of every turn.
    QVERIFY(db.tableExists(QStringLiteral("Index")));
    QVERIFY(db.tableExists(QStringLiteral("vol")));
}

void TestSearchCriteria::searchDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<std::int64_t>>("seconds");
    using Seconds = std::optional<std::int64_t>;
    // An empty optional stands for refused. No number could, since -1 is itself a valid time, as
    // the row before 1970 shows.
    const Seconds none;
    QTest::newRow("a day: its first second, UTC") << "2001-02-03" << Seconds(981158400);
    // 04:05:06 is 14706 seconds into the day: 981158400 + 14706 = 981173106.
    QTest::newRow("a time in UTC") << "2001-02-03T04:05:06Z" << Seconds(981173106);
    QTest::newRow("a time without a zone is UTC") << "2001-02-03T04:05:06" << Seconds(981173106);
    // The offset is subtracted: 06:05:06 at +02:00 is 04:05:06 in UTC, the same second as above.
    QTest::newRow("an offset") << "2001-02-03T06:05:06+02:00" << Seconds(981173106);
    QTest::newRow("minutes alone") << "2001-02-03T04:05" << Seconds(981173100);
    QTest::newRow("fractions cut to whole seconds")
        << "2001-02-03T04:05:06.900Z" << Seconds(981173106);
    QTest::newRow("before 1970") << "1969-12-31T23:59:59Z" << Seconds(-1);
    QTest::newRow("no such day") << "2001-02-30" << none;
    QTest::newRow("no such month") << "2001-13-01" << none;
    // Months and days need both digits; short forms are refused and not padded.
    QTest::newRow("digits missing") << "2001-2-3" << none;
    QTest::newRow("another order") << "03/02/2001" << none;
    // The whole text must be a date, so a trailing line end is refused and not trimmed away.
    QTest::newRow("a line end after it") << "2001-02-03\n" << none;
    QTest::newRow("a blank for the T") << "2001-02-03 04:05:06" << none;
    // The same day in Arabic-Indic digits. They count as digits in Unicode, but only 0 to 9 are
    // taken.
    QTest::newRow("other digits") << QString::fromUtf8("٢٠٠١-٠٢-٠٣") << none;
    QTest::newRow("empty") << "" << none;
}

void TestSearchCriteria::searchDates() {
    QFETCH(QString, text);
    QFETCH(std::optional<std::int64_t>, seconds);
    QCOMPARE(parseSearchDate(text), seconds);
}

void TestSearchCriteria::dateTerms_data() {
    QTest::addColumn<SearchCriteria>("criteria");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<QString>("older");
    QTest::addColumn<QStringList>("names");  // matching entries of the table with dates
    // The older bound is exclusive: boundary lies exactly on 2002-01-01 and is missing.
    QTest::newRow("older than a day") << SearchCriteria{} << ""
                                      << "2002-01-01" << QStringList{"old", "olden"};
    // The newer bound is inclusive, so boundary is found here. Together the two bounds make a
    // half-open span, and adjoining spans neither overlap nor leave a gap.
    QTest::newRow("newer: from that second on") << SearchCriteria{} << "2002-01-01"
                                                << "" << QStringList{"boundary", "recent"};
    // Moving the upper bound one second past the day lets boundary in.
    QTest::newRow("between") << SearchCriteria{} << "2001-01-01"
                             << "2002-01-01T00:00:01Z" << QStringList{"old", "boundary", "olden"};
    // The name criteria add their value before the date's. Swapped values would break the match.
    // The folder olden is old enough but falls to ISDIR = 0, and boundary contains an o but is too
    // new.
    QTest::newRow("after the design's criteria, values in their order")
        << byName(QStringLiteral("o")) << ""
        << "2002-01-01" << QStringList{"old"};
    QTest::newRow("nothing in that span") << SearchCriteria{} << "2003-01-01"
                                          << "2004-01-01" << QStringList{};
}

void TestSearchCriteria::dateTerms() {
    QFETCH(SearchCriteria, criteria);
    QFETCH(QString, newer);
    QFETCH(QString, older);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db = newCatalog(dir.filePath(QStringLiteral("k.mdb")));
    addIndexedVolume(db, QStringLiteral("vol"), QStringLiteral("Vol"),
                     {{2, "old", false, 1, {}, {}, "\\\\old"},
                      {3, "boundary", false, 1, {}, {}, "\\\\boundary"},
                      {4, "recent", false, 1, {}, {}, "\\\\recent"},
                      {5, "undated", false, 1, {}, {}, "\\\\undated"},
                      {6, "olden", true, 0, {}, {}, "\\\\olden\\\\"}});
    // The entry undated is skipped on purpose and gets no time. It is in no expected list, so an
    // entry without a date must not pass as older than a given day.
    for (const auto& [key, seconds] :
         {std::pair{2, 981158400}, {3, 1009843200}, {4, 1262304000}, {6, 981158400}}) {
        // The casts choose the 64-bit integer alternative of Param for both values.
        db.execute(QStringLiteral("UPDATE vol SET MTIME = ? WHERE INDEXKEY = ?"),
                   {std::int64_t(seconds), std::int64_t(key)});
    }
    // A table as catalogs made before the dates hold it.
    db.execute(QStringLiteral(
        "CREATE TABLE past (INDEXKEY INTEGER PRIMARY KEY, NAME TEXT COLLATE NOCASE, FILESIZE "
        "INTEGER, INDENTLEVEL INTEGER, PARENT INTEGER, ISDIR INTEGER, HASCHILDREN INTEGER, "
        "EXTENSION TEXT COLLATE NOCASE, DESCRIPTION TEXT COLLATE NOCASE, PATH TEXT COLLATE "
        "NOCASE); INSERT INTO past SELECT INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
        "HASCHILDREN, EXTENSION, DESCRIPTION, PATH FROM vol"));
    // Confirms the setup: the two tables must differ in the date column, or the scan of the old
    // one at the end would prove nothing.
    QVERIFY(hasDateColumn(db, QStringLiteral("vol")));
    QVERIFY(!hasDateColumn(db, QStringLiteral("past")));

    DateCriteria dates;
    // An empty text leaves the bound unset, which means no limit on that side.
    if (!newer.isEmpty())
        dates.newer = parseSearchDate(newer);
    if (!older.isEmpty())
        dates.older = parseSearchDate(older);
    const SearchCondition condition =
        withDateCriteria(BuildSearchCondition(criteria, QLocale::c()), dates);
    QVERIFY(condition.rows.readsDates());
    // One filter serves both tables below, although only one of them has the date column, so it
    // must cope with that difference from table to table.
    VolumeFilter filter(db, condition);
    const VolumeKeys keys = filter.scan(QStringLiteral("vol"));
    // The result can be missing, which means the scan failed. That is different from a scan that
    // found no keys, as the last row expects.
    QVERIFY(keys);
    QStringList found;
    // The keys are turned into names in the order the scan gives them, so the comparison also
    // covers that order.
    for (const std::int64_t key : *keys) {
        found << db.query(QStringLiteral("SELECT NAME FROM vol WHERE INDEXKEY = ?"), {key})
                     .toString(0);
    }
    QCOMPARE(found, names);
    // The old table is read and matches nothing; it is no failure.
    const VolumeKeys past = filter.scan(QStringLiteral("past"));
    QVERIFY(past);
    QVERIFY(past->empty());
}

// The one check both faces run before a search starts: the name criteria
// first, then the four criteria unless only the others are given.
void TestSearchCriteria::requestRefusals_data() {
    QTest::addColumn<SearchRequest>("request");
    QTest::addColumn<SearchRefusal>("refusal");
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
    const QString selectOne = QStringLiteral("Must select at least one item to search...");
    // With no criteria of any kind the four have to answer, and their message is the one shown to
    // the user.
    SearchRequest empty;
    QTest::newRow("nothing given: the four's message")
        << empty << SearchRefusal::Criteria << QStringList{selectOne};
    SearchRequest glob;
    glob.names.glob = QStringLiteral("*.txt");
    QTest::newRow("a glob alone may start") << glob << SearchRefusal::None << none;
    SearchRequest dates;
    // Zero is a real date, the first second of 1970. A bound counts as given because it is set,
    // not because it differs from zero.
    dates.dates.newer = 0;
    QTest::newRow("a date alone may start") << dates << SearchRefusal::None << none;
    // One checked box is enough to bring the four criteria back into the check, even though the
    // glob alone could start a search.
    SearchRequest globAndEmptyName = glob;
    globAndEmptyName.criteria.fileNameChecked = true;
    QTest::newRow("a glob beside an empty name: the four's message")
        << globAndEmptyName << SearchRefusal::Criteria
        << QStringList{QStringLiteral("Enter criteria for 'filename'...")};
    // The glob is valid, but case sensitivity goes with a regex only, so the request is refused
    // all the same.
    SearchRequest caseAlone;
    caseAlone.names.caseSensitive = true;
    caseAlone.names.glob = QStringLiteral("a");
    QTest::newRow("case without a regex") << caseAlone << SearchRefusal::CaseWithoutRegex << none;
    // The group is never closed. None of the four is given either, and the missing message shows
    // that the regex is looked at first.
    SearchRequest badRegex;
    badRegex.names.regex = QStringLiteral("(a");
    QTest::newRow("invalid regex, before the four")
        << badRegex << SearchRefusal::InvalidRegex << none;
    // A glob that is set to an empty text is different from one that was never set: it is refused
    // instead of ignored.
    SearchRequest emptyGlob;
    emptyGlob.names.glob = QString();
    QTest::newRow("empty glob") << emptyGlob << SearchRefusal::EmptyGlob << none;
    SearchRequest openList;
    openList.names.glob = QStringLiteral("[abc");
    QTest::newRow("a list never closed") << openList << SearchRefusal::InvalidGlob << none;
    SearchRequest sizes;
    sizes.sizes.atLeast = 1024;
    QTest::newRow("a size in bytes alone may start") << sizes << SearchRefusal::None << none;
}

void TestSearchCriteria::requestRefusals() {
    QFETCH(SearchRequest, request);
    QFETCH(SearchRefusal, refusal);
    QFETCH(QStringList, messages);
    test::ScriptedPrompter prompter;
    // The messages are compared before the search below, because it gets the same prompter and may
    // add its own.
    QCOMPARE(checkSearchRequest(request, prompter, QLocale::c()), refusal);
    QCOMPARE(prompter.messages(), messages);
    // The command refuses the same request without opening a catalog.
    RecordingProgress progress;
    // The fetched request is a local copy, so changing it leaves the table row alone. The path
    // leads to no catalog, which separates the outcomes: a refused request must report its
    // refusal, and an accepted one gets as far as opening the catalog and fails there.
    request.databasePath = QStringLiteral("/nonexistent/k.mdb");
    const SearchResult result = searchCatalog(request, prompter, progress);
    if (refusal != SearchRefusal::None) {
        // Compared as integers so that a failure prints both values.
        QCOMPARE(int(result.status), int(SearchResult::Status::Refused));
        QCOMPARE(result.refusal, refusal);
    } else {
        QVERIFY(result.failed());
    }
}

// These tests need no window system, so a core application is enough. The moc file has to be
// included here because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchCriteria)
#include "test_search_criteria.moc"
