/*
 * Checks the two calls that change a volume's entries, DeleteEntry and EditDescription, by what
 * they return and by what is left in the database. Each test starts from a fresh catalog file,
 * made by the catalog helper and then opened again, so no change carries over to the next. The
 * helper puts the same tree into two tables with equal keys, which shows whether a delete stays
 * within its own volume. Refusals are expected as a result with ok false, not as an exception.
 */
#include "tests/support/CatalogFixture.h"

#include "contents/ContentsCommands.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// root(1) > A(2) > B(3) > C(4) > f(5); A also holds g(6); sibling D(7) holds
// h(8); the root holds r(9) with a description.
std::vector<Entry> deepTree() {
    // The shared size of 1234 bytes is what the expected texts show as 1.21k, since 1234 / 1024 is
    // 1.205.
    auto entry = [](std::int64_t k, const char* name, std::int64_t parent, bool dir) {
        Entry e;
        e.key = k;
        e.name = name;
        e.parent = parent;
        e.isDir = dir;
        e.size = 1234;
        return e;
    };
    std::vector<Entry> rows{
        entry(1, "A:\\", 0, true), entry(2, "A", 1, true),  entry(3, "B", 2, true),
        entry(4, "C", 3, true),    entry(5, "f", 4, false), entry(6, "g", 2, false),
        entry(7, "D", 1, true),    entry(8, "h", 7, false), entry(9, "README", 1, false)};
    // The vector index is the key less one: rows[0] is the root and rows[8] is key 9, the single
    // row that starts with a description.
    rows[0].size = 0;
    rows[8].extension = QByteArray("txt");
    rows[8].description = QByteArray("setup notes");
    return rows;
}

// The statement returned by query already stands on its first row, so the loop reads before it
// steps. An empty table gives an empty list.
QList<qint64> keysOf(Database& db, const QString& table) {
    QList<qint64> out;
    for (Statement st = db.query(QStringLiteral("SELECT INDEXKEY FROM %1 ORDER BY INDEXKEY")
                                     .arg(quoteIdentifier(table)));
         !st.atEnd(); st.next()) {
        out << st.toInt64(0);
    }
    return out;
}

}  // namespace

class TestContentsCommands : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Returns the path and not the database, which is closed when the helper ends. The caller
    // picks the file name and must not use one twice.
    QString catalog(const QString& file) {
        const QString path = m_dir.filePath(file);
        Database db = newCatalog(path);
        addVolume(db, QStringLiteral("vol"), deepTree());
        addVolume(db, QStringLiteral("other"), deepTree());
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Set before the first test runs, so that numbers formatted with the default locale have
        // the same decimal point on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void deleteEntry_data() {
        QTest::addColumn<qint64>("key");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QList<qint64>>("left");
        // Key 2 takes 3 and 6 with it as children, 4 below 3 and 5 below 4, which makes five rows.
        // The qint64 casts are needed because a value must have exactly the type of its column.
        QTest::newRow("folder: grandchildren gone, siblings kept")
            << qint64(2) << true << qint64(5) << QList<qint64>{1, 7, 8, 9};
        QTest::newRow("inner folder")
            << qint64(3) << true << qint64(3) << QList<qint64>{1, 2, 6, 7, 8, 9};
        QTest::newRow("file") << qint64(8) << true << qint64(1)
                              << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 9};
        // Deleting a key that is not there counts as success with no rows changed.
        QTest::newRow("no such entry")
            << qint64(42) << true << qint64(0) << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("root refused")
            << qint64(1) << false << qint64(0) << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    }
    void deleteEntry() {
        QFETCH(qint64, key);
        QFETCH(bool, ok);
        QFETCH(qint64, rows);
        QFETCH(QList<qint64>, left);
        // The data tag goes into the file name, so each data row deletes from a full tree of nine
        // entries.
        Database db =
            Database::open(catalog(QStringLiteral("delete-%1.mdb").arg(QTest::currentDataTag())));
        const EntryChange c = DeleteEntry(db, {QStringLiteral("vol"), key});
        QCOMPARE(c.ok, ok);
        QCOMPARE(c.rows, rows);
        if (key == 1)
            QCOMPARE(c.error, QStringLiteral("Cannot delete the root directory!"));
        QCOMPARE(keysOf(db, QStringLiteral("vol")), left);
        // The other volume's rows of the same keys are untouched.
        QCOMPARE(keysOf(db, QStringLiteral("other")), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }

    // With the changed parent the entries 2, 3 and 4 form a ring, 4 having 2 as its child. A walk
    // that did not remember the keys it had met would come back to 2 for ever.
    void deleteEntryOfALoopEnds() {
        const QString path = m_dir.filePath(QStringLiteral("loop.mdb"));
        Database db = newCatalog(path);
        std::vector<Entry> rows = deepTree();
        rows[1].parent = 4;  // A lies in its own grandchild C
        addVolume(db, QStringLiteral("vol"), rows);
        const EntryChange c = DeleteEntry(db, {QStringLiteral("vol"), 2});
        QVERIFY(c.ok);
        QCOMPARE(keysOf(db, QStringLiteral("vol")), (QList<qint64>{1, 7, 8, 9}));
    }

    void editDescription_data() {
        QTest::addColumn<qint64>("key");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("text");
        QTest::newRow("new text") << qint64(6) << "new text"
                                  << "g -- new text -- (1.21k)";
        QTest::newRow("changed") << qint64(9) << "other notes"
                                 << "README.txt -- other notes -- (1.21k)";
        // An empty description drops its whole step from the text, separators included, instead of
        // leaving a gap between them.
        QTest::newRow("deleted") << qint64(9) << ""
                                 << "README.txt -- (1.21k)";
        QTest::newRow("apostrophe") << qint64(9) << "Bob's notes"
                                    << "README.txt -- Bob's notes -- (1.21k)";
        // The quote and the DELETE must arrive as plain text; the count of nine rows in the test
        // shows that nothing was run as a statement.
        QTest::newRow("statement text") << qint64(5) << "x'; DELETE FROM vol; --"
                                        << "f -- x'; DELETE FROM vol; -- -- (1.21k)";
        QTest::newRow("root") << qint64(1) << "backup"
                              << "A:\\ -- backup -- (0 bytes)";
    }
    void editDescription() {
        QFETCH(qint64, key);
        QFETCH(QString, description);
        QFETCH(QString, text);
        Database db =
            Database::open(catalog(QStringLiteral("edit-%1.mdb").arg(QTest::currentDataTag())));
        const EntryChange c = EditDescription(db, {QStringLiteral("vol"), key, description});
        QVERIFY2(c.ok, qPrintable(c.error));
        QCOMPARE(c.rows, qint64(1));
        // Checked before the node is dereferenced below, as it is absent when no entry was
        // changed.
        QVERIFY(c.node);
        QCOMPARE(c.node->text, text);
        QCOMPARE(c.node->key, QStringLiteral("m%1").arg(key));
        Statement st = db.query(QStringLiteral("SELECT DESCRIPTION, DESCRIPTION IS NULL FROM vol "
                                               "WHERE INDEXKEY=?"),
                                {std::int64_t(key)});
        QCOMPARE(st.toString(0), description);
        // A deleted description is the empty text, not NULL.
        QCOMPARE(st.toInt64(1), std::int64_t(0));
        QCOMPARE(keysOf(db, QStringLiteral("vol")).size(), 9);
        Statement others = db.query(QStringLiteral("SELECT count(*) FROM vol WHERE INDEXKEY<>? AND "
                                                   "DESCRIPTION IS NOT NULL"),
                                    {std::int64_t(key)});
        // Key 9 alone has a description at the start. Editing it leaves no other row with one;
        // editing a different key must leave that one in place.
        QCOMPARE(others.toInt64(0), std::int64_t(key == 9 ? 0 : 1));
    }

    // Unlike a delete, editing a missing key is a failure: it gives no node and has to say why.
    void editDescriptionOfNoEntry() {
        Database db = Database::open(catalog(QStringLiteral("edit-none.mdb")));
        const EntryChange c = EditDescription(db, {QStringLiteral("vol"), 77, QStringLiteral("x")});
        QVERIFY(!c.ok);
        QVERIFY(!c.node);
        QVERIFY(!c.error.isEmpty());
    }

    // Names the catalog keeps for its own tables are refused as volumes, whatever the key.
    void reservedTableRefused() {
        Database db = Database::open(catalog(QStringLiteral("reserved.mdb")));
        QVERIFY(!DeleteEntry(db, {QStringLiteral("Index"), 2}).ok);
        QVERIFY(
            !EditDescription(db, {QStringLiteral("Description Temp"), 2, QStringLiteral("x")}).ok);
    }
};

QTEST_GUILESS_MAIN(TestContentsCommands)
#include "test_contents_commands.moc"
