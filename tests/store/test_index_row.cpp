/*
 * Puts rows into the Index table of new catalogs and checks what comes back through reading,
 * counting, renaming and lookup. Rows go in through insertIndexRow, except one written in plain
 * SQL to get a name column that was never set. The last test needs no catalog: it checks the
 * picture key and the name for each drive type code.
 */
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

class TestIndexRow : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and removed with the object, so each test gives its catalog a file name
    // of its own.
    QTemporaryDir m_dir;

    Database catalog(const char* name) {
        Database db = Database::create(m_dir.filePath(QString::fromUtf8(name)));
        createCatalogSchema(db);
        return db;
    }

    // The sizes are past 32 bits and add up: 4e11 free and 1.1e12 used make 1.5e12. The version is
    // left unset here, yet must read back as kVersionNumber.
    static IndexRow row(const QString& table, const QString& name) {
        IndexRow r;
        r.tableName = table;
        r.name = name;
        r.date = "11/01/96";
        r.size = 1.5e12;
        r.free = 4e11;
        r.used = 1.1e12;
        r.dirs = 12;
        r.files = 3456;
        r.volumeType = kDriveCdRom;
        return r;
    }

private Q_SLOTS:
    void insertedRowReadsBackWhole() {
        Database db = catalog("whole.mdb");
        // The quotes and the comment dashes would break the statement if the name were spliced
        // into it. The lookup asks for "T1" to show that case is ignored, while the stored "t1"
        // comes back as written.
        insertIndexRow(db, row(QStringLiteral("t1"), QStringLiteral("Disk 'one'; --")));
        const std::optional<IndexRow> r = readIndexRow(db, QStringLiteral("T1"));
        QVERIFY(r);
        QCOMPARE(r->tableName, QStringLiteral("t1"));
        QCOMPARE(r->name, QStringLiteral("Disk 'one'; --"));
        QCOMPARE(r->date, QByteArray("11/01/96"));
        QCOMPARE(r->size, 1.5e12);
        QCOMPARE(r->free, 4e11);
        QCOMPARE(r->used, 1.1e12);
        QCOMPARE(r->dirs, std::int64_t(12));
        QCOMPARE(r->files, std::int64_t(3456));
        QCOMPARE(r->volumeType, int(kDriveCdRom));
        QCOMPARE(r->version, kVersionNumber);
        QVERIFY(!readIndexRow(db, QStringLiteral("t2")));
    }

    void emptyAndNullNamesStayApart() {
        Database db = catalog("names.mdb");
        // A null QString goes in and must come back empty but not null; only a column holding NULL
        // reads as a null name.
        insertIndexRow(db, row(QStringLiteral("empty"), QString()));
        db.execute(QStringLiteral("INSERT INTO \"Index\" (tablename) VALUES ('null')"));
        const auto empty = readIndexRow(db, QStringLiteral("empty"));
        QVERIFY(empty && !empty->name.isNull() && empty->name.isEmpty());
        const auto null = readIndexRow(db, QStringLiteral("null"));
        QVERIFY(null && null->name.isNull());
    }

    void allRowsInTableOrderAndRename() {
        Database db = catalog("all.mdb");
        // The order is neither sorted nor free of duplicates, so a sort or a merge of the two "a"
        // rows would show.
        for (const char* t : {"c", "a", "b", "a"})
            insertIndexRow(db, row(QString::fromLatin1(t), QString::fromLatin1(t).toUpper()));
        QStringList order;
        for (const IndexRow& r : readIndexRows(db))
            order << r.tableName;
        QCOMPARE(order, (QStringList{"c", "a", "b", "a"}));
        QCOMPARE(countIndexRows(db, QStringLiteral("A")), std::int64_t(2));
        // Both "a" rows are renamed and counted; an unknown table gives 0, not an error.
        QCOMPARE(renameIndexRow(db, QStringLiteral("a"), QStringLiteral("New")), std::int64_t(2));
        QCOMPARE(renameIndexRow(db, QStringLiteral("zz"), QStringLiteral("New")), std::int64_t(0));
        IndexRowLookup lookup(db);
        QCOMPARE(lookup.find(QStringLiteral("a"))->name, QStringLiteral("New"));
        QCOMPARE(lookup.find(QStringLiteral("c"))->name, QStringLiteral("C"));
        QVERIFY(!lookup.find(QStringLiteral("d")));
    }

    void driveTypeTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("name");
        QTest::newRow("undetermined") << int(kDriveUnknown) << "closed"
                                      << "unknown";
        QTest::newRow("no root") << int(kDriveNoRoot) << "closed"
                                 << "no root";
        QTest::newRow("removable") << int(kDriveRemovable) << "removable"
                                   << "removable";
        QTest::newRow("fixed") << int(kDriveFixed) << "fixed"
                               << "fixed";
        QTest::newRow("network") << int(kDriveNetwork) << "network"
                                 << "network";
        QTest::newRow("CD-ROM") << int(kDriveCdRom) << "CD"
                                << "CD-ROM";
        QTest::newRow("RAM disk") << int(kDriveRamDisk) << "ramdisk"
                                  << "RAM disk";
        // Codes outside the known ones, above or below, get the same texts as the undetermined
        // type.
        QTest::newRow("no drive reports it") << 7 << "closed"
                                             << "unknown";
        QTest::newRow("negative") << -1 << "closed"
                                  << "unknown";
    }
    void driveTypeTexts() {
        QFETCH(int, code);
        QFETCH(QString, picture);
        QFETCH(QString, name);
        // The namespace is spelled out because this method has the same name and would hide the
        // function.
        QCOMPARE(QString(kadrix::driveTypeTexts(code).pictureKey), picture);
        QCOMPARE(QString(kadrix::driveTypeTexts(code).name), name);
    }
};

QTEST_GUILESS_MAIN(TestIndexRow)
#include "test_index_row.moc"
