/*
 * Tests renaming and deleting volumes against real catalog files in a temporary folder. Each case
 * starts from a fresh two-volume catalog made by twoVolumes, runs its command, then looks at the
 * catalog again, so the returned result and the stored state are checked separately. Most tests
 * work on an open Database and read it back through SQL; failingChangeLeavesTheFile passes the
 * path instead and compares the file itself before and after. In the table-driven tests the file
 * name carries the row's tag, which keeps rows from meeting each other's catalog.
 */
#include "tests/support/CatalogFixture.h"

#include "catalog/VolumeRemoval.h"
#include "store/VolumeExclusions.h"
#include "tests/support/TestFiles.h"
#include "volumes/VolumeCommands.h"
#include "volumes/VolumeList.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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
        // LIKE ignores ASCII case and the caller supplies the wildcard: "%fl1" finds the table fl1
        // and every schema object whose name ends in fl1.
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
        QTest::addColumn<bool>("share");  // the user agreed to share a name
        QTest::newRow("apostrophe kept as typed")
            << "fl1"
            << "Bob's disk" << true << qint64(1) << QStringList{"fl1=Bob's disk", "ot2=other"}
            << QStringList{} << false;
        // The name must reach SQLite as data: pasted into the statement text, its quote would end
        // the literal. The Index being readable afterwards with the exact text shows that it was
        // not.
        QTest::newRow("quote and statement text")
            << "ot2"
            << "x'); DROP TABLE \"Index\"; --" << true << qint64(1)
            << QStringList{"fl1=floppy one", "ot2=x'); DROP TABLE \"Index\"; --"} << QStringList{}
            << false;
        QTest::newRow("table name in other case")
            << "FL1"
            << "renamed" << true << qint64(1) << QStringList{"fl1=renamed", "ot2=other"}
            << QStringList{} << false;
        // Table names and volume names both match without regard to case: FL1 finds fl1, and OTHER
        // collides with "other". The refusal changes 0 rows and names the volume in the way.
        QTest::newRow("another volume's name, in other case: refused")
            << "FL1"
            << "OTHER" << false << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{"ot2=other"} << false;
        // With share set the same clash goes through; the namesake is still reported, and the name
        // is stored as typed, "OTHER".
        QTest::newRow("another volume's name, shared as the user agreed")
            << "FL1"
            << "OTHER" << true << qint64(1) << QStringList{"fl1=OTHER", "ot2=other"}
            << QStringList{"ot2=other"} << true;
        // A missing table counts as success with 0 rows here, so a caller that needs to know must
        // look at rows; renameVolumeInCatalog reports the same case as a failure.
        QTest::newRow("no such table: nothing changes")
            << "nope"
            << "renamed" << true << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{} << false;
        QTest::newRow("empty name refused")
            << "fl1"
            << "" << false << qint64(0) << QStringList{"fl1=floppy one", "ot2=other"}
            << QStringList{} << false;
    }
    void rename() {
        QFETCH(QString, table);
        QFETCH(QString, newName);
        QFETCH(bool, ok);
        QFETCH(qint64, rows);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, namesakes);
        QFETCH(bool, share);
        Database db = Database::open(
            twoVolumes(QStringLiteral("rename-%1.mdb").arg(QTest::currentDataTag())));
        const RenameResult c = renameVolume(db, {table, newName, share});
        QCOMPARE(c.ok, ok);
        // The error text is empty exactly when the call succeeded, so a refusal comes with a
        // reason.
        QCOMPARE(c.error.isEmpty(), ok);
        QCOMPARE(c.rows, rows);
        QCOMPARE(storedNames(db), stored);
        // The volumes the new name no longer tells apart from this one.
        QStringList shared;
        for (const VolumeNamesake& n : c.namesakes)
            shared << n.tableName + QLatin1Char('=') + n.name;
        QCOMPARE(shared, namesakes);
        // The flag marks a refusal that sharing would lift: share false with one namesake gives
        // true, share true with the same namesake gives false.
        QCOMPARE(c.nameTaken, !share && !namesakes.isEmpty());
    }

    // A rename or delete that changes nothing leaves the catalog's file as
    // it was, byte for byte and its time too, whether it rests in
    // write-ahead mode or is an older catalog in rollback mode (a writing
    // open would switch it). A real change is the control.
    void failingChangeLeavesTheFile_data() {
        QTest::addColumn<bool>("rollbackMode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("changes");
        // Two modes times eight commands make sixteen rows; the mode goes into the tag, and the
        // tag into the file name, so no two rows share a catalog.
        for (const bool rollback : {false, true}) {
            const char* mode = rollback ? "rollback mode: " : "write-ahead: ";
            // newRow returns a reference, which a lambda with a deduced return type would turn
            // into a copy; the pointer keeps the << chain filling the row just added.
            const auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(QLatin1String(mode) + QLatin1String(name)));
            };
            *row("rename of a missing volume") << rollback << "rename"
                                               << "gone"
                                               << "x" << false << false;
            *row("rename to its own name") << rollback << "rename"
                                           << "fl1"
                                           << "floppy one" << true << false;
            *row("rename to a taken name") << rollback << "rename"
                                           << "fl1"
                                           << "Other" << false << false;
            *row("rename to no name") << rollback << "rename"
                                      << "fl1"
                                      << "" << false << false;
            *row("delete of a missing volume") << rollback << "delete"
                                               << "gone"
                                               << "" << false << false;
            *row("delete of the Index table") << rollback << "delete"
                                              << "Index"
                                              << "" << false << false;
            *row("a real rename") << rollback << "rename"
                                  << "fl1"
                                  << "new" << true << true;
            *row("a real delete") << rollback << "delete"
                                  << "ot2"
                                  << "" << true << true;
        }
    }
    void failingChangeLeavesTheFile() {
        QFETCH(bool, rollbackMode);
        QFETCH(QString, command);
        QFETCH(QString, table);
        QFETCH(QString, newName);
        QFETCH(bool, ok);
        QFETCH(bool, changes);
        const QString path = twoVolumes(QStringLiteral("leave-%1-%2.mdb")
                                            .arg(QTest::currentDataTag())
                                            .replace(QLatin1Char(':'), QLatin1Char('-')));
        // Leaving write-ahead mode is recorded in the database file, so it still holds after this
        // connection's scope ends and the command opens the file anew.
        if (rollbackMode) {
            Database db = Database::open(path);
            db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        // Captures content, modification time to the nanosecond and whether a -wal file lies
        // beside the catalog. A missing file would give the marker from readFile and zero times,
        // so losing the file also counts as a change.
        const auto snapshot = [&] {
            struct stat st {};
            (void)::stat(QFile::encodeName(path).constData(), &st);
            return std::tuple(readFile(path), std::int64_t(st.st_mtim.tv_sec),
                              std::int64_t(st.st_mtim.tv_nsec),
                              QFileInfo::exists(path + QStringLiteral("-wal")));
        };
        const auto before = snapshot();
        // No -wal file may exist beforehand: it could hold content that the main file's bytes do
        // not show.
        QCOMPARE(std::get<3>(before), false);
        // A tick of the clock, so that a write shows in the time too.
        QTest::qWait(20);
        const QString settings = m_dir.filePath(QStringLiteral("Kadrix.ini"));
        // Both branches are brought to Outcome, so one set of checks serves two commands. share is
        // left at its default here, and the taken-name row expects a refusal.
        const Outcome c = command == QLatin1String("rename")
                              ? Outcome(renameVolumeInCatalog(path, {table, newName}))
                              : deleteVolumeFreeingLetter(path, settings, table).change;
        QCOMPARE(c.ok, ok);
        QCOMPARE(c.error.isEmpty(), ok);
        if (changes)
            QVERIFY(snapshot() != before);
        else
            QVERIFY(snapshot() == before);
    }

    void renameShownWithAutoCap() {
        Database db = Database::open(twoVolumes(QStringLiteral("autocap.mdb")));
        QVERIFY(renameVolume(db, {QStringLiteral("ot2"), QStringLiteral("ALL CAPS")}).ok);
        const auto list = loadVolumeList(db, true);
        // The capping is for display only: "ALL CAPS" is stored but shown as "All Caps", which
        // sorts before "Floppy One" and so puts ot2 at 0 and fl1 at 1.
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
        // Unlike a refusal, deleting a volume that is not there succeeds with 0 rows; of these
        // rows only the one for Index is turned down with ok false.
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
        // ot2 is given an empty list, so has_value() below also tells a remembered empty list from
        // none at all.
        VolumeExclusions::remember(db, QStringLiteral("fl1"), {QStringLiteral("cache")});
        VolumeExclusions::remember(db, QStringLiteral("ot2"), {});
        const VolumeChange c = deleteVolume(db, table);
        QCOMPARE(c.ok, ok);
        QCOMPARE(c.rows, rows);
        QCOMPARE(storedNames(db), stored);
        // Both volumes are checked on each row, so a delete that took too much fails as surely as
        // one that took too little. A kept volume counts three schema objects: its table and two
        // indexes.
        for (const QString& t : {QStringLiteral("fl1"), QStringLiteral("ot2")}) {
            const bool kept = tables.contains(t);
            QCOMPARE(db.tableExists(t), kept);
            // Both indexes go with their table.
            QCOMPARE(objectsNamed(db, QLatin1Char('%') + t), kept ? 3 : 0);
            // The list it was catalogued with goes with it too.
            QCOMPARE(VolumeExclusions::read(db, t).has_value(), kept);
        }
        QVERIFY(db.tableExists(QStringLiteral("Index")));
        QVERIFY(db.tableExists(QStringLiteral("Description Temp")));
    }

    void deleteVolumeReportsALockedDatabase() {
        const QString path = twoVolumes(QStringLiteral("locked.mdb"));
        Database holder = Database::open(path);
        // An exclusive transaction held by a second connection keeps the delete from getting its
        // write lock; with a busy timeout of 0 it fails at once instead of waiting.
        holder.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        Database db = Database::open(path);
        db.setBusyTimeout(0);
        const VolumeChange c = deleteVolume(db, QStringLiteral("fl1"));
        QVERIFY(!c.ok);
        QVERIFY(!c.error.isEmpty());
        // The lock is given up first, so the reads below test what is stored and not the lock.
        holder.execute(QStringLiteral("ROLLBACK"));
        QCOMPARE(storedNames(db), (QStringList{"fl1=floppy one", "ot2=other"}));
        QVERIFY(db.tableExists(QStringLiteral("fl1")));
    }
};

QTEST_GUILESS_MAIN(TestVolumeCommands)
#include "test_volume_commands.moc"
