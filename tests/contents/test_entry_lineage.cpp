// The keys from the root down to an entry, as a tree opens to show it.
#include "contents/EntryLineage.h"
#include "tests/support/CatalogFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

// QFETCH and addColumn pass the vector through QVariant, which needs it declared as a metatype,
// outside any namespace.
Q_DECLARE_METATYPE(std::vector<std::int64_t>)

namespace {

Entry row(std::int64_t key, const QByteArray& name, bool isDir, std::int64_t parent) {
    Entry e;
    e.key = key;
    e.name = name;
    e.isDir = isDir;
    e.size = isDir ? 0 : 5;
    e.parent = parent;
    return e;
}

}  // namespace

// Compares entryLineage with the expected keys, root first. A chain of parents that never reaches
// the root gives an empty list, not a partial one.
class TestEntryLineage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void lineage_data() {
        QTest::addColumn<std::int64_t>("key");
        QTest::addColumn<std::vector<std::int64_t>>("keys");
        QTest::newRow("the root") << std::int64_t(1) << std::vector<std::int64_t>{1};
        QTest::newRow("a file in the root") << std::int64_t(3) << std::vector<std::int64_t>{1, 3};
        // Followed by parent: 6 is in 4, 4 in 2, 2 in 1, then turned round to start at the root.
        QTest::newRow("two folders deep")
            << std::int64_t(6) << std::vector<std::int64_t>{1, 2, 4, 6};
        QTest::newRow("a folder") << std::int64_t(4) << std::vector<std::int64_t>{1, 2, 4};
        QTest::newRow("no such entry") << std::int64_t(99) << std::vector<std::int64_t>{};
        QTest::newRow("a parent that is gone") << std::int64_t(7) << std::vector<std::int64_t>{};
        // 8 leads to 9 and 9 back to 8, so a walk that just followed parents would never end.
        QTest::newRow("parents in a loop") << std::int64_t(8) << std::vector<std::int64_t>{};
    }
    void lineage() {
        QFETCH(std::int64_t, key);
        QFETCH(std::vector<std::int64_t>, keys);
        const QString path = m_dir.filePath(QStringLiteral("lineage.mdb"));
        // The rows share m_dir: the first to run builds the catalog, later ones find it and just
        // read. The inner db closes at the end of this block, before the file is opened for
        // reading.
        if (!QFile::exists(path)) {
            Database db = newCatalog(path);
            // 7's parent is gone; 8 and 9 are each other's parents.
            addVolume(db, QStringLiteral("v"),
                      {row(1, "c:\\", true, 0), row(2, "a", true, 1), row(3, "top", false, 1),
                       row(4, "b", true, 2), row(6, "deep", false, 4), row(7, "orphan", false, 50),
                       row(8, "x", true, 9), row(9, "y", true, 8)});
        }
        Database db = Database::openForReading(path);
        QCOMPARE(entryLineage(db, QStringLiteral("v"), key), keys);
    }
};

QTEST_GUILESS_MAIN(TestEntryLineage)
#include "test_entry_lineage.moc"
