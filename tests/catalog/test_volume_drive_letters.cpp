// The drive letters of many volumes, their tables known from one read of the
// schema, against the per-volume look-up: the same answer for every name.

#include "catalog/FolderDrive.h"
#include "store/DbError.h"
#include "store/VolumeRows.h"
#include "tests/support/CatalogFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

class TestVolumeDriveLetters : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Volumes rooted at "e:\" ("Photos"), "f:\" ("äb"), a table without a
    // root row ("noroot"), an Index row without a table ("gone"), a view
    // and our own tables.
    Database catalog() {
        Database db = test::newCatalog(
            m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".cat")));
        const auto rooted = [&](const QString& table, const char* root) {
            test::Entry r;
            r.key = 1;
            r.name = root;
            r.isDir = true;
            r.path = "\\\\";
            test::addVolume(db, table, {r});
        };
        rooted(QStringLiteral("Photos"), "e:\\");
        rooted(QStringLiteral("äb"), "f:\\");
        test::Entry file;
        file.key = 2;
        file.name = "a";
        file.parent = 1;
        test::addVolume(db, QStringLiteral("noroot"), {file});
        db.execute(QStringLiteral("CREATE VIEW \"aView\" AS SELECT 1"));
        return db;
    }

private Q_SLOTS:
    void oneReadAnswersAsEachLookUp_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("letter");
        QTest::newRow("as made") << "Photos" << true << "e";
        // The engine folds ASCII letters alone in names.
        QTest::newRow("ASCII case") << "pHOTOS" << true << "e";
        QTest::newRow("non-ASCII as made") << "äb" << true << "f";
        QTest::newRow("non-ASCII case") << "Äb" << false << "";
        QTest::newRow("no root row") << "NOROOT" << true << "";
        QTest::newRow("missing table") << "gone" << false << "";
        QTest::newRow("a prefix") << "Photo" << false << "";
        QTest::newRow("view") << "aview" << true << "";
        QTest::newRow("reserved table") << "index" << true << "";
        QTest::newRow("an index") << keyIndexName(QStringLiteral("Photos")) << false << "";
    }
    void oneReadAnswersAsEachLookUp() {
        QFETCH(QString, table);
        QFETCH(bool, exists);
        QFETCH(QString, letter);
        Database db = catalog();
        const SchemaTableNames tables(db);
        QCOMPARE(tables.contains(table), exists);
        QCOMPARE(db.tableExists(table), exists);
        if (isReservedTableName(table.toLower()))
            return;
        if (table == QLatin1String("aview")) {
            // Not a volume table: both look-ups fail alike on its rows.
            QVERIFY_THROWS_EXCEPTION(DbError, (void)VolumeRows::rootName(db, tables, table));
            QVERIFY_THROWS_EXCEPTION(DbError, (void)VolumeRows::rootName(db, table));
            return;
        }
        QCOMPARE(VolumeRows::rootName(db, tables, table), VolumeRows::rootName(db, table));
        const QChar expected = letter.isEmpty() ? QChar() : letter.at(0);
        QCOMPARE(volumeDriveLetter(db, tables, table), expected);
        QCOMPARE(volumeDriveLetter(db, table), expected);
    }
};

QTEST_GUILESS_MAIN(TestVolumeDriveLetters)
#include "test_volume_drive_letters.moc"
