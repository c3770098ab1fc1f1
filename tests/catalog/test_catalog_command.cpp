#include "CatalogTestSupport.h"
#include "catalog/CatalogCommand.h"
#include "catalog/ListingFormat.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace kadrix;
using namespace kadrix::test;

using End = CatalogOutcome::End;
Q_DECLARE_METATYPE(kadrix::CatalogOutcome::End)

namespace {

const QDateTime kNov1996(QDate(1996, 11, 1), QTime(3, 51, 44));

struct Setup {
    Setup() {
        db = dir.filePath("Kadrix.mdb");
        listing = dir.filePath("kadrix.tmp");
        medium = dir.filePath("medium");
        QDir().mkpath(medium + "/Docs");
        QVERIFY(writeFile(medium + "/Docs/letter.txt", "hello"));
        QVERIFY(writeFile(medium + "/readme", "12345678"));
        newCatalog(db);
        drives.table[QLatin1Char('e')] = {
            medium, kDriveRemovable, {5000000000LL, 1200000000LL}, std::nullopt, 0};
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
    ~Setup() { removeContents(dir.path()); }

    CatalogOutcome run(bool carry = false, std::optional<QString> name = std::nullopt) {
        CatalogRequest r;
        r.databasePath = db;
        r.listingPath = listing;
        r.drive = QStringLiteral("e:");
        r.carry = carry;
        r.volumeName = std::move(name);
        r.driveWait = std::chrono::milliseconds(300);
        r.now = kNov1996;
        r.busyStarted = [this] { ++busy; };
        return CatalogCommand::run(r, drives, prompter, progress);
    }
    QStringList indexRows() const {
        Database d = Database::open(db);
        QStringList out;
        for (Statement s = d.query(QStringLiteral(
                 "SELECT tablename, name, date, size, free, used, dirs, files, volumetype "
                 "FROM \"Index\" ORDER BY rowid"));
             !s.atEnd(); s.next()) {
            QStringList cols;
            for (int i = 0; i < s.columnCount(); ++i)
                cols << s.toString(i);
            out << cols.join('|');
        }
        return out;
    }
    QTemporaryDir dir;
    QString db, listing, medium;
    FakeDriveSystem drives;
    ScriptedPrompter prompter;
    RecordingProgress progress;
    int busy = 0;
};

}  // namespace

class TestCatalogCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newVolumeAsksForName();
    void knownVolumeKeepsItsName();
    void nameGivenInAdvance();
    void cancelledName();
    void cdRomBySerial();
    void notIdentified_data();
    void notIdentified();
    void driveNeverReady();
    void readOnlyCatalog();
    void newIdSkipsCataloguedIds();
    void abortDuringWalk();
    void abortDuringImport();
    void hostileVolumeIds_data();
    void hostileVolumeIds();
    void headerOfTheListing();
};

void TestCatalogCommand::newVolumeAsksForName() {
    Setup s;
    s.prompter.inputAnswers = {QStringLiteral("Holiday photos")};
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::Completed);
    QVERIFY(o.catalogChanged());
    QCOMPARE(s.prompter.count(QStringLiteral("input")), 1);
    QCOMPARE(s.prompter.inputs()[0].text,
             QStringLiteral("Enter a descriptive name for this volume..."));
    QCOMPARE(s.prompter.inputs()[0].title, QStringLiteral("Volume Description"));
    QCOMPARE(s.prompter.inputs()[0].defaultText, QStringLiteral("Archive"));
    QVERIFY(s.prompter.messages().isEmpty());
    QCOMPARE(o.tableName, QStringLiteral("28957904"));
    QCOMPARE(o.volumeName, QStringLiteral("Holiday photos"));
    QCOMPARE(o.folders, 2);
    QCOMPARE(o.files, 3);  // the marker file is on the medium by the time it is walked
    QCOMPARE(s.busy, 1);
    QCOMPARE(readFile(s.medium + "/Kadrix.cat"), QByteArray("28957904\r\n"));
    const QString date = listing::dateText(kNov1996.date());
    QCOMPARE(s.indexRows(), QStringList{"28957904|Holiday photos|" + date +
                                        "|5000000000.0|1200000000.0|3800000000.0|2|3|2"});
    QCOMPARE(s.progress.captions,
             (QStringList{"Waiting for drive ready...", "Identifying volume...",
                          "Recursing drive tree...", "Creating database..."}));
    QVERIFY(!QFile::exists(s.listing));
    // The root's size: letter.txt, readme and the marker's ten bytes.
    Database d = Database::open(s.db);
    Statement st = d.query(QStringLiteral("SELECT FILESIZE FROM \"28957904\" WHERE INDEXKEY = 1"));
    QCOMPARE(st.toInt64(0), 5 + 8 + 10);
}

void TestCatalogCommand::knownVolumeKeepsItsName() {
    Setup s;
    s.prompter.inputAnswers = {QStringLiteral("First name")};
    QCOMPARE(s.run().end, End::Completed);
    QVERIFY(writeFile(s.medium + "/new file", "abc"));
    s.drives.table[QLatin1Char('e')].space = {6000, 1000};
    s.prompter.shown.clear();
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::Completed);
    QVERIFY(s.prompter.inputs().empty());
    QCOMPARE(o.volumeName, QStringLiteral("First name"));
    const QString date = listing::dateText(kNov1996.date());
    QCOMPARE(s.indexRows(),
             QStringList{"28957904|First name|" + date + "|6000.0|1000.0|5000.0|2|4|2"});
}

void TestCatalogCommand::nameGivenInAdvance() {
    Setup s;
    const CatalogOutcome o = s.run(false, QStringLiteral("From the command line"));
    QCOMPARE(o.end, End::Completed);
    QVERIFY(s.prompter.inputs().empty());
    QCOMPARE(o.volumeName, QStringLiteral("From the command line"));
}

void TestCatalogCommand::cancelledName() {
    Setup s;
    s.prompter.inputAnswers = {QString()};  // Cancel gives the empty text
    const QString before = catalogDump(s.db);
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::NoName);
    QCOMPARE(s.prompter.messages(),
             QStringList{"No volume description entered.  Won't catalog volume."});
    QVERIFY(!QFile::exists(s.listing));
    QCOMPARE(catalogDump(s.db), before);
    QCOMPARE(s.busy, 0);
}

void TestCatalogCommand::cdRomBySerial() {
    Setup s;
    s.drives.table[QLatin1Char('e')].type = kDriveCdRom;
    s.drives.table[QLatin1Char('e')].serial = 0xFFFFFFFBu;
    const CatalogOutcome o = s.run(false, QStringLiteral("CD"));
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(o.tableName, QStringLiteral("5"));
    QVERIFY(!QFile::exists(s.medium + "/Kadrix.cat"));
    QCOMPARE(s.indexRows().value(0).section('|', 8, 8), QStringLiteral("5"));
}

void TestCatalogCommand::notIdentified_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("first");
    QTest::newRow("CD-ROM without serial") << int(kDriveCdRom) << kCantReadSerial;
    QTest::newRow("marker cannot be written") << int(kDriveRemovable) << kCantWriteMarker;
}

void TestCatalogCommand::notIdentified() {
    QFETCH(int, type);
    QFETCH(QString, first);
    Setup s;
    s.drives.table[QLatin1Char('e')].type = type;
    if (type != kDriveCdRom)
        QVERIFY(QDir().mkpath(s.medium + "/Kadrix.cat"));
    const QString before = catalogDump(s.db);
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::NotIdentified);
    QCOMPARE(s.prompter.messages(), (QStringList{first, kNoIdMessage}));
    QCOMPARE(kNoIdMessage,
             QStringLiteral("Error:  Cannot establish a marker file on volume, OR "
                            "retrieve a serial number... Cannot catalog this volume!"));
    QVERIFY(s.prompter.inputs().empty());
    QVERIFY(!QFile::exists(s.listing));
    QCOMPARE(catalogDump(s.db), before);
}

// A catalog the user cannot write: said at once, before the medium gets a
// marker file, and the catalog is left as it was.
void TestCatalogCommand::readOnlyCatalog() {
    if (::geteuid() == 0)
        QSKIP("root writes read-only files; run as an ordinary user");
    Setup s;
    const QStringList before = s.indexRows();
    QVERIFY(QFile::setPermissions(s.db, QFile::ReadOwner));
    const CatalogOutcome o = s.run(false, QStringLiteral("Disk"));
    QCOMPARE(o.end, End::Failed);
    QVERIFY2(o.message.contains(QStringLiteral("is read-only")), qPrintable(o.message));
    QVERIFY(!QFile::exists(s.medium + QStringLiteral("/Kadrix.cat")));
    QCOMPARE(s.indexRows(), before);
    QVERIFY(QFile::setPermissions(s.db, QFile::ReadOwner | QFile::WriteOwner));
}

void TestCatalogCommand::driveNeverReady() {
    Setup s;
    s.drives.table[QLatin1Char('e')].type = kDriveNoRoot;
    s.drives.table[QLatin1Char('e')].folder = s.dir.filePath("absent");
    QElapsedTimer timer;
    timer.start();
    const CatalogOutcome o = s.run();
    const qint64 waited = timer.elapsed();
    QCOMPARE(o.end, End::NotIdentified);
    QCOMPARE(o.driveType, int(kDriveNoRoot));
    QVERIFY2(waited >= 300, "the drive is asked again until the wait is over");
    QVERIFY(s.drives.typeCalls > 1);
    QCOMPARE(s.prompter.messages(), (QStringList{kCantWriteMarker, kNoIdMessage}));
}

void TestCatalogCommand::newIdSkipsCataloguedIds() {
    Setup s;
    // Another volume met in the same second already has the id of this one.
    const QString other = s.dir.filePath("other");
    QDir().mkpath(other);
    s.drives.table[QLatin1Char('f')] = {other, kDriveRemovable, {}, std::nullopt, 0};
    CatalogRequest r;
    r.databasePath = s.db;
    r.listingPath = s.listing;
    r.drive = "f:";
    r.volumeName = "Other";
    r.now = kNov1996;
    QCOMPARE(CatalogCommand::run(r, s.drives, s.prompter, s.progress).tableName,
             QStringLiteral("28957904"));
    const CatalogOutcome o = s.run(false, QStringLiteral("This"));
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(o.tableName, QStringLiteral("28957905"));
    QCOMPARE(s.indexRows().size(), 2);
}

void TestCatalogCommand::abortDuringWalk() {
    Setup s;
    s.prompter.inputAnswers = {QStringLiteral("Old")};
    QCOMPARE(s.run().end, End::Completed);
    const QString before = catalogDump(s.db);
    s.progress.captions.clear();
    bool walking = false;
    s.progress.onPump = [&](RecordingProgress& p) {
        if (p.captions.last() == QLatin1String("Recursing drive tree...")) {
            walking = true;
            p.abortFlag = true;
        }
    };
    const CatalogOutcome o = s.run(true);
    QVERIFY(walking);
    QCOMPARE(o.end, End::Aborted);
    QCOMPARE(s.prompter.messages(), QStringList{"Aborted by user..."});
    QVERIFY(!s.progress.abortFlag);
    QVERIFY(!s.progress.captions.contains("Creating database..."));
    QCOMPARE(catalogDump(s.db), before);
}

void TestCatalogCommand::abortDuringImport() {
    Setup s;
    for (int i = 0; i < 30; ++i)
        QVERIFY(writeFile(s.medium + QStringLiteral("/f%1").arg(i), "x"));
    s.prompter.inputAnswers = {QStringLiteral("Old")};
    QCOMPARE(s.run().end, End::Completed);
    {
        Database d = Database::open(s.db);
        d.execute(
            QStringLiteral("UPDATE \"28957904\" SET DESCRIPTION = 'mine' WHERE INDEXKEY = 3"));
    }
    const QString before = catalogDump(s.db);
    s.progress.onPump = [](RecordingProgress& p) {
        if (p.values.size() >= 2)
            p.abortFlag = true;  // a click during the rows
    };
    const CatalogOutcome o = s.run(true);
    QCOMPARE(o.end, End::Aborted);
    QCOMPARE(s.prompter.messages(), QStringList{"Aborted by user..."});
    QVERIFY(s.progress.captions.contains("Creating database..."));
    QCOMPARE(catalogDump(s.db), before);
}

void TestCatalogCommand::hostileVolumeIds_data() {
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QString>("table");
    QTest::newRow("index") << QByteArray("Index\r\n") << "v#index";
    QTest::newRow("index.vol") << QByteArray("INDEX.VOL\r\n") << "v#index";
    QTest::newRow("description temp") << QByteArray("Description Temp\r\n") << "v#description temp";
    QTest::newRow("haschildren") << QByteArray("HasChildren\r\n") << "v#haschildren";
    QTest::newRow("sqlite_master") << QByteArray("sqlite_master\r\n") << "v#sqlite_master";
    QTest::newRow("injection") << QByteArray("x'; drop table [Index]; --\r\n")
                               << "x'; drop table [index]; --";
    QTest::newRow("double quote") << QByteArray("a\"; DROP TABLE \"Index\"; --\r\n")
                                  << "a\"; drop table \"index\"; --";
}

void TestCatalogCommand::hostileVolumeIds() {
    QFETCH(QByteArray, marker);
    QFETCH(QString, table);
    Setup s;
    // Another volume first, and a description waiting in Description Temp.
    QVERIFY(writeFile(s.medium + "/Kadrix.cat", "other\r\n"));
    QCOMPARE(s.run(false, QStringLiteral("Other")).end, End::Completed);
    {
        Database d = Database::open(s.db);
        d.execute(QStringLiteral("INSERT INTO \"Description Temp\" VALUES ('keep', 'this')"));
    }
    QVERIFY(writeFile(s.medium + "/Kadrix.cat", marker));
    const CatalogOutcome o = s.run(false, QStringLiteral("Hostile"));
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(o.tableName, table);
    const QStringList index = s.indexRows();
    QCOMPARE(index.size(), 2);
    QCOMPARE(index[0].section('|', 0, 1), QStringLiteral("other|Other"));
    QCOMPARE(index[1].section('|', 0, 1), table + QStringLiteral("|Hostile"));
    Database d = Database::open(s.db);
    Statement t = d.query(QStringLiteral("SELECT path, description FROM \"Description Temp\""));
    QVERIFY(!t.atEnd());
    QCOMPARE(t.toString(0), QStringLiteral("keep"));
    QVERIFY(!t.next());
    QCOMPARE(d.query(QStringLiteral("SELECT count(*) FROM other")).toInt64(0), 5);
    Statement rows = d.query(QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)));
    QCOMPARE(rows.toInt64(0), 5);
    QCOMPARE(readFile(s.medium + "/Kadrix.cat"), marker);
}

void TestCatalogCommand::headerOfTheListing() {
    Setup s;
    // An aborted import keeps the listing: abort once the rows begin.
    s.progress.onPump = [](RecordingProgress& p) {
        if (!p.values.isEmpty())
            p.abortFlag = true;
    };
    QVERIFY(writeFile(s.medium + "/z", "1"));
    const CatalogOutcome o = s.run(false, QStringLiteral("Line\r\nbreak"));
    QCOMPARE(o.end, End::Aborted);
    const QList<QByteArray> lines = listingLines(s.listing);
    QVERIFY(lines.size() >= 6);
    QCOMPARE(lines[0], QByteArray("Line%0D%0Abreak"));
    QCOMPARE(lines[1], listing::dateText(kNov1996.date()).toUtf8());
    QCOMPARE(lines[2], QByteArray("5000000000"));
    QCOMPARE(lines[3], QByteArray("1200000000"));
    QCOMPARE(lines[4], QByteArray("3800000000"));
    QCOMPARE(lines[5], QByteArray("e:\\:00000000000000000024"));  // with the marker
}

QTEST_GUILESS_MAIN(TestCatalogCommand)
#include "test_catalog_command.moc"
