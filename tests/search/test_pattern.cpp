/*
 * Checks the wildcard matcher directly, against regular expressions, and through the SQL functions
 * kadrix_match and kadrix_regex. Most cases are table rows of pattern, value and expected answer,
 * and the matcher gets each value as raw bytes and, where these are valid UTF-8, also as UTF-16
 * text. A pattern has to cover the whole value, so a search inside a text needs a star at both
 * ends. The SQL tests each create a database in a temporary directory and rely on the functions
 * having been installed before the first test.
 */
#include "search/Pattern.h"
#include "search/SearchFunctions.h"
#include "store/Database.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

namespace {

bool isValidUtf8(const QByteArray& bytes) {
    // The decoder works only when its result is turned into a QString, so text is needed although
    // it is not read: without it hasError would have nothing to report.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

}  // namespace

class TestPattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests, so that the databases they create know kadrix_match and
    // kadrix_regex.
    void initTestCase() { installSearchFunctions(); }

    void matches_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        // The pattern is text, but the value stays a byte array, because many rows hold bytes that
        // are no valid UTF-8 and would be changed by a conversion.
        auto row = [](const char* tag, const char* pattern, const QByteArray& value,
                      bool expected) {
            QTest::newRow(tag) << QString::fromUtf8(pattern) << value << expected;
        };
        row("empty pattern, empty value", "", "", true);
        row("empty pattern, some value", "", "a", false);
        row("star alone, empty value", "*", "", true);
        row("star alone, some value", "*", "anything at all", true);
        row("double star", "**", "", true);
        // The pattern is anchored at both ends: "abc" finds neither "abcd" nor "xabc".
        row("literal anchored", "abc", "abcd", false);
        row("literal anchored at start", "abc", "xabc", false);

        row("? one character", "a?c", "abc", true);
        row("? needs a character", "a?c", "ac", false);
        row("? takes only one", "a?c", "abbc", false);
        row("a?c inside xa1c", "*a?c*", "xa1c", true);
        // A ? takes a character, not a byte, so the two bytes of the accented letter count once.
        // The literal is split before the c because the hex escape would otherwise take it as
        // another digit.
        row("? takes a two-byte character", "a?c",
            "a\xc3\xa9"
            "c",
            true);
        row("?? is not one two-byte character", "??", "\xc3\xa9", false);

        row("# digit", "*x#*", "ax7", true);
        row("# not a letter", "*x#*", "axe", false);
        // The value is the Arabic-Indic digit three, which Unicode counts as a digit; # takes 0 to
        // 9 only.
        row("# only ASCII digits", "#", "\xd9\xa3", false);

        row("README", "*read*", "README", true);
        row("thread", "*read*", "thread", true);
        row("bread", "*read*", "bread", true);
        row("no read", "*read*", "reed", false);

        row("list member", "[abc]", "b", true);
        row("list non-member", "[abc]", "d", false);
        row("list ignores case", "[abc]", "B", true);
        row("negated list", "[!abc]", "d", true);
        row("negated list member", "[!abc]", "a", false);
        row("negated list ignores case", "[!abc]", "A", false);
        row("list takes one character", "[abc]", "ab", false);
        row("range", "[a-f]x", "dx", true);
        row("range ignores case", "[a-f]x", "Dx", true);
        // Case is ignored in ranges both ways: a value may be in the other case than the ends of
        // the range, whichever case these have.
        row("upper range, lower value", "[A-F]", "d", true);
        row("outside range", "[a-f]", "g", false);
        row("negated range", "[!a-f]", "g", true);
        row("negated range member", "[!a-f]", "C", false);
        row("digit range", "v[0-9][0-9]", "v42", true);
        row("several ranges", "[a-cx-z0-2]", "Y", true);
        // A dash is a member of the list when it stands first or last, so "[a-]" holds a and the
        // dash, and no range.
        row("leading dash", "[-a]", "-", true);
        row("trailing dash", "[a-]", "-", true);
        row("dash is not a range at the end", "[a-]", "b", false);
        // Inside a list the wildcards lose their meaning and stand for themselves.
        row("star in list", "[*]", "*", true);
        row("star in list is literal", "[*]", "x", false);
        row("? in list", "[?]", "?", true);
        row("? in list is literal", "[?]", "x", false);
        row("# in list", "[#]", "#", true);
        row("# in list is literal", "[#]", "5", false);
        row("bracket in list", "[[]", "[", true);
        // The bang negates only in first place; after a member it is a member itself.
        row("bang after first member", "[a!]", "!", true);
        // A list without members stands for no character at all, so "a[]b" is the same as "ab".
        // Its negation excludes nothing and takes any one character, but it does need one.
        row("empty list is the empty text", "a[]b", "ab", true);
        row("empty list takes no character", "a[]b", "axb", false);
        row("negated empty list", "a[!]b", "axb", true);
        row("negated empty list needs a character", "a[!]b", "ab", false);
        // A range that runs backwards is no error. It holds no character, so its negation takes
        // any.
        row("reversed range holds nothing", "[z-a]", "m", false);
        row("reversed range negated", "[!z-a]", "m", true);
        // The accented capital lies outside the range as written, and its small form lies inside.
        // The next row is the same the other way round.
        row("non-ASCII range, upper value", "[\xc3\xa0-\xc3\xbf]", "\xc3\x89", true);
        row("upper non-ASCII range, lower value", "[\xc3\x80-\xc3\x96]", "\xc3\xa9", true);
        row("non-ASCII list member", "[\xc3\xa9]", "\xc3\x89", true);
        row("negated non-ASCII member", "[!\xc3\xa9]", "\xc3\x89", false);

        // Without a closing bracket there is no list and the bracket is plain text. Wildcards
        // after it keep their meaning, so "x[*" finds "x[yz".
        row("unclosed bracket is literal", "[ab", "[ab", true);
        row("unclosed bracket does not make a list", "[ab", "a", false);
        row("wildcards after an unclosed bracket", "x[*", "x[yz", true);
        row("lone closing bracket", "]", "]", true);
        row("closing bracket after text", "a]", "a]", true);

        row("apostrophe", "o'brien", "O'Brien", true);
        row("apostrophe inside", "*o'brien*", "mr o'brien jr", true);
        row("apostrophe is needed", "*o'brien*", "obrien", false);
        row("braces", "{x}", "{X}", true);
        // Percent and underscore are the wildcards of SQL's LIKE. Here they are ordinary
        // characters, which matters because the matcher is also called from SQL.
        row("percent literal", "a%b", "a%b", true);
        row("percent is no wildcard", "a%b", "axyb", false);
        row("underscore literal", "a_b", "a_b", true);
        row("underscore is no wildcard", "a_b", "axb", false);
        row("double quote", "\"q\"", "\"Q\"", true);
        row("backslash", "c:\\*", "c:\\dos", true);
        row("two blanks", "*  *", "a  b", true);
        row("two blanks needed", "*  *", "a b", false);

        row("ASCII case", "HeLLo.TXT", "hello.txt", true);
        row("accented lower in pattern", "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true);
        row("accented inside", "*\xc3\x89T\xc3\x89*", "l'\xc3\xa9t\xc3\xa9 2020", true);
        row("Greek", "\xce\xa9mega", "\xcf\x89MEGA", true);
        row("Cyrillic", "*\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82*",
            "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2 world", true);
        // Small sigma and final sigma are two characters without being a pair of cases, so
        // lowering both sides would not be enough; they agree only after case folding.
        row("final sigma folds", "\xcf\x83", "\xcf\x82", true);
        row("Kelvin sign folds to k", "k", "\xe2\x84\xaa", true);
        row("capital sharp s",
            "stra\xc3\x9f"
            "e",
            "STRA\xe1\xba\x9e"
            "E",
            true);
        // Folding removes the difference of case but not accents.
        row("different letter", "\xc3\xa9", "e", false);
        // The emoji is one character for ?, though it takes four bytes in UTF-8 and two units in
        // UTF-16. As the value is valid UTF-8, both forms are tried.
        row("astral character", "a?b",
            "a\xf0\x9f\x98\x80"
            "b",
            true);

        row("star backtracks", "*a*b", "xaxxb", true);
        row("star backtracks, anchored end", "*a*b", "xaxxbx", false);
        row("star then suffix", "*.txt", "a.txt.txt", true);
        // The first try puts "ab" at the start of "aab", where the b fails on the second a. The
        // star then has to take one character and the match start again from there.
        row("star then repeated prefix", "*ab", "aab", true);
        row("star between", "a*b*c", "abxbc", true);
        row("star needs the last letter", "a*a", "a", false);
        row("star with ? after", "*?", "", false);
        row("star with ? after, one char", "*?", "z", true);
        row("stars and lists", "*[0-9]*[!a-z]", "ab1cd!", true);
        row("stars and lists, last fails", "*[0-9]*[!a-z]", "ab1cd", false);

        // There are more than 10^19 ways to place the five a's of the first pattern among 20000,
        // so a matcher that tried them all would not finish. Going back to the latest star alone
        // is enough and keeps these rows quick.
        const QByteArray manyA(20000, 'a');
        row("pathological, no b", "*a*a*a*a*a*b", manyA, false);
        row("pathological, b at end", "*a*a*a*a*a*b", manyA + "b", true);
        row("pathological, question marks", "*?*?*?*?*?*?x", manyA, false);

        // The only letter outside ASCII comes after a thousand plain ones, so the end of a long
        // value must be decoded and folded as carefully as its start.
        const QByteArray longAccented = QByteArray(1000, 'x') + "\xc3\x89";
        row("long non-ASCII value", "*\xc3\xa9", longAccented, true);
        row("long non-ASCII value, no match", "*\xc3\xa9y", longAccented, false);

        // From here on: a byte that is not part of valid UTF-8 counts as one character. It
        // satisfies ?, * and a negated list, but it equals no letter, digit or list member.
        row("bad byte is one character", "?", "\xff", true);
        row("bad byte inside", "a?b",
            "a\xff"
            "b",
            true);
        row("bad bytes under star", "a*", "a\xff\xfe", true);
        row("bad byte in no list", "[!x]", "\xff", false);
        row("bad byte is no digit", "#", "\xff", false);
        // A bad byte is often decoded to U+FFFD, but a pattern with that character must not find
        // it.
        row("bad byte is not the replacement character", "\xef\xbf\xbd", "\xff", false);
        // The first byte announces a second one, but the bracket cannot be it. The first therefore
        // counts alone and the bracket as the next character.
        row("truncated sequence", "??", "\xc3(", true);
        row("truncated sequence at end", "a?", "a\xc3", true);
        row("overlong form is two characters", "??", "\xc0\xaf", true);
        row("overlong form is not one", "?", "\xc0\xaf", false);
        row("overlong three-byte form is three characters", "???", "\xe0\x80\xaf", true);
        // Decoded without the check for the shortest form, these three bytes would give a slash.
        row("overlong three-byte form is no slash", "*/*", "\xe0\x80\xaf", false);
        row("four-byte overlong form", "????", "\xf0\x80\x80\xaf", true);
        // The bytes would decode to U+D800, a surrogate, which UTF-8 does not allow. Each of them
        // counts by itself.
        row("encoded surrogate is three bytes", "???", "\xed\xa0\x80", true);
        // The bytes stand for U+110000, one past the last code point, so they count as four
        // characters.
        row("above last code point", "????", "\xf4\x90\x80\x80", true);
        row("letters around bad bytes", "*R\xc3\x89SUM\xc3\x89*",
            "\xfe"
            "r\xc3\xa9sum\xc3\xa9\xff",
            true);
    }
    void matches() {
        QFETCH(QString, pattern);
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        const Pattern p = Pattern::compile(pattern);
        QCOMPARE(p.matches(QByteArrayView(value)), expected);
        // Text made from invalid bytes holds U+FFFD in their place and can give another answer:
        // the pattern U+FFFD must not match the byte FF, but would match the text made from it.
        // Such values are tested as bytes only.
        if (isValidUtf8(value)) {
            QCOMPARE(p.matches(QStringView(QString::fromUtf8(value))), expected);
        }
    }

    void matchesUtf16WithLoneSurrogate() {
        // Half of a surrogate pair can occur in UTF-16 text. It counts as one character, so one ?
        // takes it and two do not.
        const QString value = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        QVERIFY(Pattern::compile(u"a?b").matches(QStringView(value)));
        QVERIFY(!Pattern::compile(u"a??b").matches(QStringView(value)));
    }

    void agreesWithRegularExpressions() {
        // Random patterns over a small alphabet against the same language written
        // as a regular expression: catches lost matches after star backtracking.
        struct Piece {
            const char* pattern;
            const char* regex;
        };
        // Both members of a piece must describe the same set of texts, as the regular expression
        // serves as the right answer. Case is left to the option below, so "B" and "b" are the
        // same here.
        const Piece pieces[] = {{"a", "a"},       {"B", "b"},          {"*", ".*"},
                                {"?", "."},       {"#", "[0-9]"},      {"[ab]", "[ab]"},
                                {"[!a]", "[^a]"}, {"[a-b1]", "[ab1]"}, {"1", "1"}};
        // No literal piece holds the x, so only wildcards and the negated list can take it, and
        // many values fail for that reason.
        const char alphabet[] = {'a', 'b', 'A', 'B', '1', 'x'};
        // The fixed seed gives the same patterns and values on each run, so a failure can be
        // repeated.
        QRandomGenerator rng(20240601);
        for (int round = 0; round < 3000; ++round) {
            QString pattern;
            QString regex;
            // Between 0 and 6 pieces, and below values of 0 to 8 characters, so the empty pattern
            // and the empty value occur as well.
            const int pieceCount = rng.bounded(7);
            for (int k = 0; k < pieceCount; ++k) {
                const Piece& piece = pieces[rng.bounded(int(std::size(pieces)))];
                pattern += QLatin1String(piece.pattern);
                regex += QLatin1String(piece.regex);
            }
            // The expression is anchored because a pattern has to cover the whole value, while a
            // regular expression would be content with a part of it.
            const QRegularExpression re(QRegularExpression::anchoredPattern(regex),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
            QVERIFY(re.isValid());
            const Pattern compiled = Pattern::compile(pattern);
            for (int v = 0; v < 10; ++v) {
                QByteArray value;
                const int length = rng.bounded(9);
                for (int k = 0; k < length; ++k) {
                    value += alphabet[rng.bounded(int(std::size(alphabet)))];
                }
                const bool expected = re.match(QString::fromLatin1(value)).hasMatch();
                if (compiled.matches(QByteArrayView(value)) != expected) {
                    // The rounds are no data rows with names of their own, so the message has to
                    // carry the pattern and the value.
                    QFAIL(qPrintable(QStringLiteral("pattern \"%1\" on \"%2\": expected %3")
                                         .arg(pattern, QString::fromLatin1(value))
                                         .arg(expected)));
                }
            }
        }
    }

    // A Pattern that was never compiled can be used, and it matches the empty text and nothing
    // else.
    void defaultPatternIsTheEmptyPattern() {
        const Pattern p;
        QVERIFY(p.matches(QByteArrayView("")));
        QVERIFY(!p.matches(QByteArrayView("a")));
    }

    void compiledPatternIsReusable() {
        const Pattern p = Pattern::compile(u"*report*");
        QVERIFY(p.matches(QByteArrayView("Annual Report.doc")));
        QVERIFY(!p.matches(QByteArrayView("Annual Repor.doc")));
        // Matches again after a failed attempt: the one before got as far as "Repor" and must
        // leave nothing behind in the pattern.
        QVERIFY(p.matches(QByteArrayView("REPORT")));
    }

    void sqlFunction_data() {
        QTest::addColumn<QVariant>("pattern");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");  // null QVariant: SQL NULL
        QTest::newRow("match") << QVariant(QStringLiteral("*report*"))
                               << QVariant(QStringLiteral("Annual REPORT 2020")) << QVariant(1);
        QTest::newRow("no match") << QVariant(QStringLiteral("a?c"))
                                  << QVariant(QStringLiteral("ac")) << QVariant(0);
        // As usual in SQL, NULL on either side gives NULL, even for a star, which matches any
        // text. A WHERE clause then drops the row.
        QTest::newRow("null value") << QVariant(QStringLiteral("*")) << QVariant() << QVariant();
        QTest::newRow("null pattern") << QVariant() << QVariant(QStringLiteral("x")) << QVariant();
        QTest::newRow("apostrophe") << QVariant(QStringLiteral("*o'brien*"))
                                    << QVariant(QStringLiteral("O'Brien.txt")) << QVariant(1);
        QTest::newRow("percent is literal")
            << QVariant(QStringLiteral("a%")) << QVariant(QStringLiteral("abc")) << QVariant(0);
        QTest::newRow("non-ASCII")
            << QVariant(QString::fromUtf8("*\xc3\xa9t\xc3\xa9*"))
            << QVariant(QString::fromUtf8("L'\xc3\x89T\xc3\x89")) << QVariant(1);
        QTest::newRow("bytes that are not UTF-8") << QVariant(QStringLiteral("a?b"))
                                                  << QVariant(QByteArray("a\xff"
                                                                         "b"))
                                                  << QVariant(1);
    }
    void sqlFunction() {
        QFETCH(QVariant, pattern);
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        // An invalid QVariant becomes SQL NULL, and a byte array is bound as bytes. Turned into a
        // string it would lose the byte FF that its row is about.
        auto toParam = [](const QVariant& v) -> Param {
            if (!v.isValid()) {
                return nullptr;
            }
            if (v.typeId() == QMetaType::QByteArray) {
                return v.toByteArray();
            }
            return v.toString();
        };
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Database db = Database::create(dir.filePath(QStringLiteral("match.db")));
        Statement rs = db.query(QStringLiteral("SELECT kadrix_match(?, ?) AS m"),
                                {toParam(pattern), toParam(value)});
        // A query already stands on its first row when it is returned, so the value is read
        // without a call to next.
        QVERIFY(!rs.atEnd());
        if (!expected.isValid()) {
            // Checked apart from the number, so that a NULL cannot pass for the 0 of "no match".
            QVERIFY(rs.isNull(QStringLiteral("m")));
        } else {
            QVERIFY(!rs.isNull(QStringLiteral("m")));
            QCOMPARE(rs.toInt64(QStringLiteral("m")), expected.toLongLong());
        }
    }

    void sqlFunctionOverTableRows() {
        // One statement, many rows: the compiled pattern is reused row after row.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Database db = Database::create(dir.filePath(QStringLiteral("rows.db")));
        db.execute(QStringLiteral("CREATE TABLE t (NAME TEXT)"));
        Statement ins = db.prepare(QStringLiteral("INSERT INTO t VALUES (?)"));
        for (const char* name : {"README", "thread", "bread", "reed", "Read", "r.e.a.d"}) {
            ins.run({QString::fromUtf8(name)});
        }
        // For the row without a name the function returns NULL, so the row is not among the
        // results and must not disturb those after it.
        ins.run({nullptr});
        // The expected list is in the order of insertion, and the ORDER BY rowid is what
        // guarantees it.
        Statement rs = db.query(
            QStringLiteral("SELECT NAME FROM t WHERE kadrix_match(?, NAME) ORDER BY rowid"),
            {QStringLiteral("*read*")});
        QStringList found;
        for (; !rs.atEnd(); rs.next()) {
            found << rs.toString(QStringLiteral("NAME"));
        }
        QCOMPARE(found, (QStringList{QStringLiteral("README"), QStringLiteral("thread"),
                                     QStringLiteral("bread"), QStringLiteral("Read")}));
    }

    // A regular expression is looked for anywhere in the value unless it has anchors of its own,
    // unlike the wildcard patterns. The value -1 in the last column stands for SQL NULL.
    void regexFunction_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("caseSensitive");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("matches");
        QTest::newRow("anywhere") << "ach" << 0 << "beach.jpg" << 1;
        QTest::newRow("anchored") << "^b.*\\.jpg$" << 0 << "beach.jpg" << 1;
        QTest::newRow("case ignored") << "JUNE" << 0 << "June 2024" << 1;
        QTest::newRow("case kept") << "JUNE" << 1 << "June 2024" << 0;
        QTest::newRow("non-ascii, case ignored") << "über" << 0 << "ÜBERSICHT" << 1;
        QTest::newRow("no match") << "^x" << 0 << "beach" << 0;
        QTest::newRow("null value") << "." << 0 << QString() << -1;
    }
    void regexFunction() {
        QFETCH(QString, expression);
        QFETCH(int, caseSensitive);
        QFETCH(QString, value);
        QFETCH(int, matches);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Database db = Database::create(dir.filePath(QStringLiteral("regex.db")));
        // A null QString is bound as NULL explicitly, so that the last row tests a missing value
        // and not an empty text.
        Statement s = db.query(QStringLiteral("SELECT kadrix_regex(?, ?, ?)"),
                               {expression, std::int64_t(caseSensitive),
                                value.isNull() ? Param(nullptr) : Param(value)});
        QCOMPARE(s.isNull(0) ? -1 : int(s.toInt64(0)), matches);
    }
    void invalidRegexIsAnError() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Database db = Database::create(dir.filePath(QStringLiteral("regex.db")));
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS v (n TEXT)"));
        // The function runs once per row, so the table needs one for the faulty expression to be
        // evaluated.
        db.execute(QStringLiteral("INSERT INTO v VALUES ('a')"));
        bool failed = false;
        try {
            // The error has to come out of query itself, which runs the statement up to its first
            // row; nothing is done with the statement afterwards.
            Statement s = db.query(QStringLiteral("SELECT kadrix_regex('(a', 0, n) FROM v"));
        } catch (const DbError& e) {
            // The message is part of the check: another database error, such as an unknown
            // function, leaves failed at false.
            failed =
                QString::fromUtf8(e.what()).contains(QStringLiteral("missing closing parenthesis"));
        }
        QVERIFY(failed);
    }
};

QTEST_GUILESS_MAIN(TestPattern)
#include "test_pattern.moc"
