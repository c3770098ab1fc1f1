// Hits on a medium with odd file names, catalogued by the real walk and
// import: the result shows each name as the name, never PATH's listing
// escape; and an extension typed with its dot finds what it finds without.

#include "search/RtfReader.h"
#include "search/SearchCondition.h"
#include "search/SearchRun.h"
#include "store/Database.h"

#include "OddNames.h"
#include "tests/support/CatalogFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>

using namespace kadrix;
using namespace kadrix::test;

namespace {

const QString kTable = QStringLiteral("oddvol");

SearchCondition extensionCondition(const QString& text) {
    SearchCriteria c;
    c.extensionChecked = true;
    c.extension = text;
    return BuildSearchCondition(c, QLocale::c());
}

}  // namespace

class TestSearchOddNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hitShowsTheName_data();
    void hitShowsTheName();
    void everyHitShownOnce();
    void pathStaysStoredEscaped();
    void extensionWithItsDot_data();
    void extensionWithItsDot();

    void cleanupTestCase() { removeOddMedium(m_dir.filePath(QStringLiteral("medium"))); }

private:
    // The hit lines of a search as the result box shows them: the blocks of
    // the result file read as rich text, without the volume's heading.
    [[nodiscard]] QStringList shownHits(const SearchCondition& condition);

    QTemporaryDir m_dir;
    QString m_database;
    QStringList m_txtHits;
};

void TestSearchOddNames::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString medium = m_dir.filePath(QStringLiteral("medium"));
    QVERIFY(QDir().mkpath(medium));
    QVERIFY(makeOddMedium(medium));
    m_database = m_dir.filePath(QStringLiteral("Kadrix.mdb"));
    { Database db = newCatalog(m_database); }
    QVERIFY(catalogueOddMedium(m_database, medium, kTable, QStringLiteral("Odd Disk")));
    m_txtHits = shownHits(extensionCondition(QStringLiteral("txt")));
}

QStringList TestSearchOddNames::shownHits(const SearchCondition& condition) {
    SearchOptions options;
    options.resultFile = m_dir.filePath(QStringLiteral("search.txt"));
    options.headerFile = QStringLiteral(KADRIX_BIN_DIR "/header.rtf");
    NullProgress progress;
    const SearchResult result = runSearch(m_database, {kTable}, -1, condition, options, progress);
    if (result.failed() || !result.resultFileWritten)
        return {QStringLiteral("<search failed: %1>").arg(result.error)};
    QTextDocument document;
    const RtfReadResult read = readRtf(readFile(options.resultFile), document);
    if (!read.complete)
        return {QStringLiteral("<result not read whole: %1>").arg(read.problem)};
    QStringList lines;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        // The heading, and the empty paragraph the closing "\par" leaves, are no hits.
        if (!b.text().isEmpty() && b.text() != QLatin1String("Odd Disk"))
            lines << b.text();
    }
    return lines;
}

void TestSearchOddNames::hitShowsTheName_data() {
    QTest::addColumn<QString>("shown");
    for (const OddName& n : oddNames())
        QTest::newRow(n.tag) << n.shown;
}

void TestSearchOddNames::hitShowsTheName() {
    QFETCH(QString, shown);
    QVERIFY2(m_txtHits.contains(shown),
             qPrintable(QStringLiteral("not shown: \"%1\"; shown: \"%2\"")
                            .arg(shown, m_txtHits.join(QStringLiteral("\", \"")))));
}

void TestSearchOddNames::everyHitShownOnce() {
    QStringList expected;
    for (const OddName& n : oddNames())
        expected << n.shown;
    QStringList shown = m_txtHits;
    expected.sort();
    shown.sort();
    QCOMPARE(shown, expected);
}

void TestSearchOddNames::pathStaysStoredEscaped() {
    // What the result shows decoded is kept as the listing wrote it.
    Database db = Database::openForReading(m_database);
    Statement st =
        db.query(QStringLiteral("SELECT PATH FROM %1 WHERE NAME = ?").arg(quoteIdentifier(kTable)),
                 {QStringLiteral("percent%20")});
    QVERIFY(!st.atEnd());
    QCOMPARE(st.toBytes(0), QByteArray("\\\\odd\\\\percent%2520.txt . . . (3 bytes)"));
}

void TestSearchOddNames::extensionWithItsDot_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("without the dot") << "pdf";
    QTest::newRow("with the dot") << ".pdf";
    QTest::newRow("with the dot, upper case") << ".PDF";
    QTest::newRow("with the dot and a wildcard") << ".p?f";
}

void TestSearchOddNames::extensionWithItsDot() {
    QFETCH(QString, typed);
    QStringList shown = shownHits(extensionCondition(typed));
    shown.sort();
    QStringList expected = pdfHits();
    expected.sort();
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestSearchOddNames)
#include "test_search_odd_names.moc"
