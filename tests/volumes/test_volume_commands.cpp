#include "tests/support/CatalogFixture.h"

#include "volumes/VolumeCommands.h"
#include "volumes/VolumeList.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

class TestVolumeCommands : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Two volumes, "floppy one" (table fl1) and "other" (table ot2), each with a root.
    QString twoVolumes(const QString& file) {
        const QString path = m_dir.filePath(file);
        Database db = newCatalog(path);
        for (const auto& [table, name] :
             {std::pair{QStringLiteral("fl1"), QStringLiteral("floppy one")},
              std::pair{QStringLiteral("ot2"), QStringLiteral("other")}}) {
            IndexRow ix;
            ix.tableName = table;
            ix.name = name;
            addIndexRow(db, ix);
            Entry root;
            root.key = 1;
            root.name = "a:\\";
            root.isDir = true;
            root.hasChildren = true;
            addVolume(db, table, {root});
        }
        return path;
    }

    static QStringList storedNames(Database& db) {
        QStringList out;
        for (Statement st = db.query(
                 QStringLiteral("SELECT tablename || '=' || name FROM \"Index\" ORDER BY rowid"));
             !st.atEnd(); st.next()) {
            out << st.toString(0);
        }
        return out;
    }

    static int objectsNamed(Database& db, const QString& like) {
        Statement st = db.query(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE ?"), {like});
        return int(st.toInt64(0));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void rename_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("namesakes");
        QTest::newRow("apostrophe kept as typed")
            << "fl1"
            << "Bob's disk" << true << qint64(1) << QStringList{"fl1=Bob's disk", "ot2=other"}
            << QStringList{};
        QTest::newRow("quote and statement text")
            << "ot2"
            << "x'); DROP TABLE \"Index\"; --" << true << qint64(1)
            << QStringList{"fl1=floppy one", "ot2=x'); DROP TABLE \"Index\"; --"} << QStringList{};
        QTest::newRow("table name in other case")
            << "FL1"
            << "renamed" << true << qint64(1) << QStringList{"fl1=renamed", "ot2=other"}
            << QStringList{};
        QTest::newRow("another volume's name, in other case")
            << "FL1"
            << "OTHER" << true << qint64(1) << QStringList{"fl1=OTHER", "ot2=other"}
            << QStringList{"ot2=other"};
        QTest::newRow("no such table: nothing changes")
            << "nope"
            << "renamed" << true << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{};
        QTest::newRow("empty name refused")
            << "fl1"
            << "" << false << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{};
    }
    void rename() {
        QFETCH(QString, table);
        QFETCH(QString, newName);
        QFETCH(bool, ok);
        QFETCH(qint64, rows);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, namesakes);
        Database db = Database::open(
            twoVolumes(QStringLiteral("rename-%1.mdb").arg(QTest::currentDataTag())));
        const RenameResult c = renameVolume(db, {table, newName});
        QCOMPARE(c.ok, ok);
        QCOMPARE(c.error.isEmpty(), ok);
        QCOMPARE(c.rows, rows);
        QCOMPARE(storedNames(db), stored);
        // The volumes the new name no longer tells apart from this one.
        QStringList shared;
        for (const VolumeNamesake& n : c.namesakes)
            shared << n.tableName + QLatin1Char('=') + n.name;
        QCOMPARE(shared, namesakes);
    }

    void renameShownWithAutoCap() {
        Database db = Database::open(twoVolumes(QStringLiteral("autocap.mdb")));
        QVERIFY(renameVolume(db, {QStringLiteral("ot2"), QStringLiteral("ALL CAPS")}).ok);
        const auto list = loadVolumeList(db, true);
        QCOMPARE(list.front().displayName, QStringLiteral("All Caps"));
        QCOMPARE(list.front().name, QStringLiteral("ALL CAPS"));
        // The renamed volume moved to the front; its table is found there.
        QCOMPARE(findVolumePosition(list, QStringLiteral("ot2")), 0);
        QCOMPARE(findVolumePosition(list, QStringLiteral("fl1")), 1);
    }

    void deleteVolumeCases_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("one of two")
            << "fl1" << true << qint64(1) << QStringList{"ot2=other"} << QStringList{"ot2"};
        QTest::newRow("name in other case")
            << "OT2" << true << qint64(1) << QStringList{"fl1=floppy one"} << QStringList{"fl1"};
        QTest::newRow("no such volume")
            << "gone" << true << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{"fl1", "ot2"};
        QTest::newRow("our own table refused")
            << "Index" << false << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{"fl1", "ot2"};
    }
    void deleteVolumeCases() {
        QFETCH(QString, table);
        QFETCH(bool, ok);
        QFETCH(qint64, rows);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, tables);
        Database db = Database::open(
            twoVolumes(QStringLiteral("delete-%1.mdb").arg(QTest::currentDataTag())));
        const VolumeChange c = deleteVolume(db, table);
        QCOMPARE(c.ok, ok);
        QCOMPARE(c.rows, rows);
        QCOMPARE(storedNames(db), stored);
        for (const QString& t : {QStringLiteral("fl1"), QStringLiteral("ot2")}) {
            const bool kept = tables.contains(t);
            QCOMPARE(db.tableExists(t), kept);
            // Both indexes go with their table.
            QCOMPARE(objectsNamed(db, QLatin1Char('%') + t), kept ? 3 : 0);
        }
        QVERIFY(db.tableExists(QStringLiteral("Index")));
        QVERIFY(db.tableExists(QStringLiteral("Description Temp")));
    }

    void deleteVolumeReportsALockedDatabase() {
        const QString path = twoVolumes(QStringLiteral("locked.mdb"));
        Database holder = Database::open(path);
        holder.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        Database db = Database::open(path);
        db.setBusyTimeout(0);
        const VolumeChange c = deleteVolume(db, QStringLiteral("fl1"));
        QVERIFY(!c.ok);
        QVERIFY(!c.error.isEmpty());
        holder.execute(QStringLiteral("ROLLBACK"));
        QCOMPARE(storedNames(db), (QStringList{"fl1=floppy one", "ot2=other"}));
        QVERIFY(db.tableExists(QStringLiteral("fl1")));
    }
};

QTEST_GUILESS_MAIN(TestVolumeCommands)
#include "test_volume_commands.moc"
