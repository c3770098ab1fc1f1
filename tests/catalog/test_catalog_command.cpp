/*
 * Runs the whole catalogue command against a folder that plays the medium and checks the outcome,
 * the prompts, the captions and the database left behind. Each test builds its own Setup, scripts
 * the answers or hooks it needs, calls run and then reads the catalog through a fresh connection.
 * The hooks matter most: onPump, onBusy and identified are called in the middle of a run, which is
 * how a test aborts it, moves the drive or frees a lock at a chosen moment. Several tests run
 * twice, because what a second run keeps or replaces is the point.
 */
#include "CatalogTestSupport.h"
#include "catalog/CatalogCommand.h"
#include "catalog/ListingFormat.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"
#include "store/CatalogLock.h"
#include "store/IndexRow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kadrix;
using namespace kadrix::test;

using End = CatalogOutcome::End;
Q_DECLARE_METATYPE(kadrix::CatalogOutcome::End)

namespace {

// Fixed so that new ids and dates can be predicted. A volume without a marker gets the id 28957904
// at this moment, which is 335 * 86400 + 13904, and 13904 is 3:51:44 in seconds.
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
        // Size and free space are beyond 32 bits and just below it, and their difference
        // 3800000000 is the used space the tests expect. The drive has no serial number, so a run
        // has to rely on the marker file.
        drives.table[QLatin1Char('e')] = {
            medium, kDriveRemovable, {5000000000LL, 1200000000LL}, std::nullopt, 0};
    }
    // A request made by run holds a callback that captures this object's address, so the object
    // must stay where it is.
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
    // The body runs before the members are destroyed, so the folder is already empty when
    // QTemporaryDir removes it. The helper can also delete names that are not UTF-8.
    ~Setup() { removeContents(dir.path()); }

    // Copied into each request. It stays empty unless a test wants to see the identified volume or
    // answer for it.
    std::function<IdentifiedAnswer(Database&, const IdentifiedVolume&)> identified;

    CatalogOutcome run(bool carry = false, std::optional<QString> name = std::nullopt) {
        return run(CatalogRequest{}, carry, std::move(name));
    }
    // Overwrites most of the request, so only fields not set here, such as folder, can usefully be
    // filled in by the caller. The short drive wait keeps the test of a drive that is never ready
    // quick.
    CatalogOutcome run(CatalogRequest r, bool carry = false,
                       std::optional<QString> name = std::nullopt) {
        r.databasePath = db;
        r.listingPath = listing;
        r.drive = QStringLiteral("e:");
        r.carry = carry;
        r.volumeName = std::move(name);
        r.driveWait = std::chrono::milliseconds(300);
        r.now = kNov1996;
        // Counts the calls and then lets the test step in, while the command is still running.
        r.busyStarted = [this] {
            ++busy;
            if (onBusy)
                onBusy();
        };
        r.identified = identified;
        return CatalogCommand::run(r, drives, prompter, progress);
    }
    // Reads the Index table in row order through its own connection, which is closed again on
    // return. The tests pick fields by position: 0 is the table name, 1 the volume name and 8 the
    // volume type.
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
    // Still 0 after a run that ended before its busy phase.
    int busy = 0;
    std::function<void()> onBusy;
};

}  // namespace

// Slots are declared here and defined below. As each one builds its own Setup, none depends on
// what another left behind.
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
    void identifiedVolumeIsReported();
    void idsDifferingInOddBytesKeepTheirTables();
    void waitsForAnotherRunOnTheCatalog_data();
    void waitsForAnotherRunOnTheCatalog();
    void walkedFolderIsTheAskedOne_data();
    void walkedFolderIsTheAskedOne();
    void entriesKeepTheirModificationTimes_data();
    void entriesKeepTheirModificationTimes();
    void movedFilesTakeTheirDescriptionsByDate_data();
    void movedFilesTakeTheirDescriptionsByDate();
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
    // The root counts as a folder, so the two are the root and Docs.
    QCOMPARE(o.folders, 2);
    QCOMPARE(o.files, 2);  // the marker file is written, but is not one of the user's files
    QCOMPARE(s.busy, 1);
    // Eight digits and CR LF make the ten bytes that are kept out of the root's size below.
    QCOMPARE(readFile(s.medium + "/Kadrix.cat"), QByteArray("28957904\r\n"));
    const QString date = listing::dateText(kNov1996.date());
    // The used space is derived: 5000000000 - 1200000000 = 3800000000. The last three fields are
    // folders, files and the drive type.
    QCOMPARE(s.indexRows(), QStringList{"28957904|Holiday photos|" + date +
                                        "|5000000000.0|1200000000.0|3800000000.0|2|2|2"});
    QCOMPARE(s.progress.captions,
             (QStringList{"Waiting for drive ready...", "Identifying volume...",
                          "Recursing drive tree...", "Creating database...",
                          "Recursing drive tree...", "Creating database..."}));
    QVERIFY(!QFile::exists(s.listing));
    // The root's size: letter.txt and readme; the marker's ten bytes are not the user's.
    Database d = Database::open(s.db);
    Statement st = d.query(QStringLiteral("SELECT FILESIZE FROM \"28957904\" WHERE INDEXKEY = 1"));
    QCOMPARE(st.toInt64(0), 5 + 8);
}

// The first run leaves its marker on the medium, and the second finds the volume by it. The stored
// name is used again without a prompt, while space and counts are renewed.
void TestCatalogCommand::knownVolumeKeepsItsName() {
    Setup s;
    s.prompter.inputAnswers = {QStringLiteral("First name")};
    QCOMPARE(s.run().end, End::Completed);
    QVERIFY(writeFile(s.medium + "/new file", "abc"));
    // New figures show that the row is updated and not added to: 6000 - 1000 = 5000 used, and
    // three files instead of two.
    s.drives.table[QLatin1Char('e')].space = {6000, 1000};
    // Without this the first run's question would still be on record and the check for no input
    // would fail.
    s.prompter.shown.clear();
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::Completed);
    QVERIFY(s.prompter.inputs().empty());
    QCOMPARE(o.volumeName, QStringLiteral("First name"));
    const QString date = listing::dateText(kNov1996.date());
    QCOMPARE(s.indexRows(),
             QStringList{"28957904|First name|" + date + "|6000.0|1000.0|5000.0|2|3|2"});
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
    // The whole catalog is compared as text, so a change to any table shows, not just one to the
    // Index.
    const QString before = catalogDump(s.db);
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::NoName);
    QCOMPARE(s.prompter.messages(),
             QStringList{"No volume description entered.  Won't catalog volume."});
    QVERIFY(!QFile::exists(s.listing));
    QCOMPARE(catalogDump(s.db), before);
    // The run stopped before its busy phase, so nothing was walked.
    QCOMPARE(s.busy, 0);
}

void TestCatalogCommand::cdRomBySerial() {
    Setup s;
    s.drives.table[QLatin1Char('e')].type = kDriveCdRom;
    // As a signed 32-bit number this serial is -5, and the expected table name is 5: the sign is
    // dropped.
    s.drives.table[QLatin1Char('e')].serial = 0xFFFFFFFBu;
    const CatalogOutcome o = s.run(false, QStringLiteral("CD"));
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(o.tableName, QStringLiteral("5"));
    QVERIFY(!QFile::exists(s.medium + "/Kadrix.cat"));
    // This 5 is the volume type of a CD-ROM. It only happens to equal the table name above.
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
    // A folder standing where the marker file belongs makes writing it fail, even for root, whom
    // permissions would not stop.
    if (type != kDriveCdRom)
        QVERIFY(QDir().mkpath(s.medium + "/Kadrix.cat"));
    const QString before = catalogDump(s.db);
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::NotIdentified);
    // Both messages are expected in this order: first the particular reason, then the general
    // refusal.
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

// A drive that never becomes ready is polled until the wait set in Setup::run, 300 ms, has passed.
// The run then goes on to try the marker, which fails because the folder does not exist, so the
// user sees the same two messages as for an unwritable marker.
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
    // More than one query shows that the time was spent asking again and not in a single sleep.
    QVERIFY(s.drives.typeCalls > 1);
    QCOMPARE(s.prompter.messages(), (QStringList{kCantWriteMarker, kNoIdMessage}));
}

void TestCatalogCommand::newIdSkipsCataloguedIds() {
    Setup s;
    // Another volume met in the same second already has the id of this one.
    const QString other = s.dir.filePath("other");
    QDir().mkpath(other);
    s.drives.table[QLatin1Char('f')] = {other, kDriveRemovable, {}, std::nullopt, 0};
    // Built by hand because Setup::run always sets the drive to e:. Sharing the database and the
    // time is what makes the two ids collide.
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
    // The id wanted was 28957904, which is taken, so the next number is used.
    QCOMPARE(o.tableName, QStringLiteral("28957905"));
    QCOMPARE(s.indexRows().size(), 2);
}

// The first run gives the catalog something to lose. The second is aborted while it walks the
// drive and has to leave every row as it was.
void TestCatalogCommand::abortDuringWalk() {
    Setup s;
    s.prompter.inputAnswers = {QStringLiteral("Old")};
    QCOMPARE(s.run().end, End::Completed);
    const QString before = catalogDump(s.db);
    // The first run recorded "Creating database..." too, and its absence is checked below for the
    // second run alone.
    s.progress.captions.clear();
    bool walking = false;
    s.progress.onPump = [&](RecordingProgress& p) {
        if (p.captions.last() == QLatin1String("Recursing drive tree...")) {
            walking = true;
            p.abortFlag = true;
        }
    };
    const CatalogOutcome o = s.run(true);
    // Makes sure the abort really came during the walk. Without it, a run that never got there
    // could pass for the wrong reason.
    QVERIFY(walking);
    QCOMPARE(o.end, End::Aborted);
    QCOMPARE(s.prompter.messages(), QStringList{"Aborted by user..."});
    // The run takes the flag back, so an abort does not carry over into the next one.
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
        // A description typed by the user is what an import broken off halfway could lose. The
        // inner scope closes this connection before the dump and the next run.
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
    // The dump was taken after the description was set, so this also proves that the description
    // survived.
    QCOMPARE(catalogDump(s.db), before);
}

// Each row gives the bytes of a marker file and the table name expected from them. Names are put
// in lower case, and ".VOL" at the end is dropped. An id that would clash with a table of the
// catalog or of SQLite gets the prefix "v#". Quotes and SQL text stay in the name as they are.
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
    // The byte E9 becomes U+FFFD followed by its hex digits, so the name still tells which byte it
    // was.
    QTest::newRow("byte outside UTF-8") << QByteArray("X\xE9\r\n") << QStringLiteral("x\uFFFDe9");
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
        // This row must outlive the run. An id taken as a table name unchanged would let
        // "Description Temp" replace the table that holds it.
        d.execute(QStringLiteral("INSERT INTO \"Description Temp\" VALUES ('keep', 'this')"));
    }
    QVERIFY(writeFile(s.medium + "/Kadrix.cat", marker));
    const CatalogOutcome o = s.run(false, QStringLiteral("Hostile"));
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(o.tableName, table);
    const QStringList index = s.indexRows();
    // Two rows mean that the Index table still exists and that the first volume was not
    // overwritten.
    QCOMPARE(index.size(), 2);
    QCOMPARE(index[0].section('|', 0, 1), QStringLiteral("other|Other"));
    QCOMPARE(index[1].section('|', 0, 1), table + QStringLiteral("|Hostile"));
    Database d = Database::open(s.db);
    Statement t = d.query(QStringLiteral("SELECT path, description FROM \"Description Temp\""));
    QVERIFY(!t.atEnd());
    QCOMPARE(t.toString(0), QStringLiteral("keep"));
    // No second row: the table holds just what the test put there.
    QVERIFY(!t.next());
    // The four rows are the root, Docs, letter.txt and readme.
    QCOMPARE(d.query(QStringLiteral("SELECT count(*) FROM other")).toInt64(0),
             4);  // the marker left out
    Statement rows = d.query(QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)));
    QCOMPARE(rows.toInt64(0), 4);  // the marker left out
    // A marker that is already there is read and left as it is, byte for byte.
    QCOMPARE(readFile(s.medium + "/Kadrix.cat"), marker);
}

void TestCatalogCommand::headerOfTheListing() {
    Setup s;
    // The listing as the walk completed it, read at the pump before the
    // commit; the abort given there then removes it.
    const QString walked = s.dir.filePath("walked.tmp");
    // The caption of the walk has to have appeared twice before the listing is taken. Testing the
    // abort flag keeps the copy to one time, since QFile::copy refuses an existing target and a
    // second call would fail the check.
    s.progress.onPump = [&](RecordingProgress& p) {
        if (p.captions.count(QStringLiteral("Recursing drive tree...")) == 2 &&
            p.captions.last() == QStringLiteral("Creating database...") && !p.abortFlag) {
            QVERIFY(QFile::copy(s.listing, walked));
            p.abortFlag = true;
        }
    };
    QVERIFY(writeFile(s.medium + "/z", "1"));
    // The header has one value per line, so a line break in the name would shift all the values
    // after it. It is written as %0D%0A instead.
    const CatalogOutcome o = s.run(false, QStringLiteral("Line\r\nbreak"));
    QCOMPARE(o.end, End::Aborted);
    QVERIFY(!QFile::exists(s.listing));
    const QList<QByteArray> lines = listingLines(walked);
    QVERIFY(lines.size() >= 6);
    QCOMPARE(lines[0], QByteArray("Line%0D%0Abreak"));
    QCOMPARE(lines[1], listing::dateText(kNov1996.date()).toUtf8());
    QCOMPARE(lines[2], QByteArray("5000000000"));
    QCOMPARE(lines[3], QByteArray("1200000000"));
    QCOMPARE(lines[4], QByteArray("3800000000"));
    // The total is 5 + 8 + 1 for letter.txt, readme and z, plus the marker's 10 bytes, which makes
    // 24. Unlike the size stored in the catalog, the listing still counts the marker.
    QCOMPARE(lines[5], QByteArray("e:\\:00000000000000000024"));  // with the marker
}

// The caller learns the volume once it is identified, before a name is asked
// or anything written; it may change the carry flag or stop the run.
void TestCatalogCommand::identifiedVolumeIsReported() {
    Setup s;
    std::vector<IdentifiedVolume> seen;
    // The callback below captures this by reference, so assigning to it between runs changes what
    // the next run is told.
    IdentifiedAnswer answer;
    bool indexAsStored = true;
    s.identified = [&](Database& db, const IdentifiedVolume& v) {
        seen.push_back(v);
        // The run's own connection reads the catalogue as it was.
        Statement rows = db.query(QStringLiteral("SELECT count(*) FROM \"Index\""));
        // The result is gathered in a flag and checked at the end, because QCOMPARE returns
        // without a value on failure and so cannot stand in a lambda that returns an answer.
        indexAsStored = indexAsStored && rows.toInt64(0) == (v.known ? 1 : 0);
        return answer;
    };
    s.prompter.inputAnswers = {QStringLiteral("Disk")};
    QCOMPARE(s.run().end, End::Completed);
    QCOMPARE(seen.size(), std::size_t(1));
    QVERIFY(!seen[0].known);
    QCOMPARE(s.prompter.count(QStringLiteral("input")), 1);
    const QString table = seen[0].tableName;
    {
        Database db = Database::open(s.db);
        // Marks one file by hand. NAME holds the name without its extension, hence 'letter' for
        // letter.txt.
        db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'kept' WHERE NAME = 'letter'")
                       .arg(quoteIdentifier(table)));
    }
    // Counts the marked rows through a new connection each time: 1 means the description was
    // carried over, 0 that it was lost.
    const auto descriptions = [&] {
        Database db = Database::open(s.db);
        return db
            .query(QStringLiteral("SELECT count(*) FROM %1 WHERE DESCRIPTION = 'kept'")
                       .arg(quoteIdentifier(table)))
            .toInt64(0);
    };

    // Stopped: nothing walked or written, no message; the catalogue as it was.
    const QStringList before = s.indexRows();
    answer.proceed = false;
    // A new file means a run that went on regardless would change the Index row and be noticed.
    QVERIFY(writeFile(s.medium + "/new.txt", "n"));
    const int busyBefore = s.busy;
    CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::Cancelled);
    QVERIFY(!o.catalogChanged());
    QCOMPARE(seen.size(), std::size_t(2));
    QVERIFY(seen[1].known);
    QCOMPARE(seen[1].storedName, QStringLiteral("Disk"));
    QCOMPARE(seen[1].tableName, table);
    // The count is compared with its earlier value because the first run has already raised it.
    QCOMPARE(s.busy, busyBefore);
    QVERIFY(s.prompter.messages().isEmpty());
    QCOMPARE(s.indexRows(), before);
    QCOMPARE(descriptions(), 1);

    // Carry turned on by the answer although the request has it off.
    answer = IdentifiedAnswer{true, true};
    QCOMPARE(s.run(false).end, End::Completed);
    QCOMPARE(descriptions(), 1);
    // And off although the request has it on.
    answer = IdentifiedAnswer{true, false};
    QCOMPARE(s.run(true).end, End::Completed);
    QCOMPARE(descriptions(), 0);
    QVERIFY(indexAsStored);
}

// Three distinct times, all in the past, so none can be mistaken for the moment the test ran. For
// example, 946684799 is the last second of 1999 in UTC.
void TestCatalogCommand::entriesKeepTheirModificationTimes_data() {
    QTest::addColumn<QString>("path");  // in the medium
    QTest::addColumn<QString>("name");  // its NAME
    QTest::addColumn<qint64>("mtime");
    QTest::newRow("a file in the root") << "readme"
                                        << "readme" << qint64(981173106);
    QTest::newRow("a file in a folder") << "Docs/letter.txt"
                                        << "letter" << qint64(946684799);
    QTest::newRow("a folder") << "Docs"
                              << "Docs" << qint64(1275350400);
}

void TestCatalogCommand::entriesKeepTheirModificationTimes() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(qint64, mtime);
    Setup s;
    // Sets access and modification time together. This has to come after Setup, because creating a
    // file inside Docs changes the folder's own time.
    const struct timespec times[2] = {{std::time_t(mtime), 0}, {std::time_t(mtime), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(s.medium + '/' + path).constData(), times, 0),
             0);
    const CatalogOutcome r = s.run(false, QStringLiteral("Disk"));
    QCOMPARE(r.end, End::Completed);
    Database db = Database::open(s.db);
    const QString t = quoteIdentifier(r.tableName);
    // The name is unique among the entries of this medium, so the first row is the right one.
    QCOMPARE(
        db.query(QStringLiteral("SELECT MTIME FROM %1 WHERE NAME = ?").arg(t), {name}).toInt64(0),
        std::int64_t(mtime));
    // Every entry the walk could stat has its time, the root's included.
    QCOMPARE(
        db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE MTIME IS NULL").arg(t)).toInt64(0),
        std::int64_t(0));
}

// A description follows a file to another folder only when the file there
// has its name, size and date: a file of the same name and size written at
// another time is another file.
void TestCatalogCommand::movedFilesTakeTheirDescriptionsByDate_data() {
    QTest::addColumn<qint64>("newTime");  // of Archive/letter.txt
    QTest::addColumn<bool>("follows");
    QTest::newRow("moved, its date kept") << qint64(946684799) << true;
    QTest::newRow("another file of that name and size") << qint64(1600000000) << false;
}

// Catalogues the volume, adds a description, moves the file and catalogues again with carry on.
// Name and size stay the same in both rows, so only the time decides whether the description
// follows.
void TestCatalogCommand::movedFilesTakeTheirDescriptionsByDate() {
    QFETCH(qint64, newTime);
    QFETCH(bool, follows);
    Setup s;
    const QByteArray old = QFile::encodeName(s.medium + "/Docs/letter.txt");
    const struct timespec before[2] = {{946684799, 0}, {946684799, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, old.constData(), before, 0), 0);
    CatalogOutcome r = s.run(false, QStringLiteral("Disk"));
    QCOMPARE(r.end, End::Completed);
    const QString t = quoteIdentifier(r.tableName);
    {
        Database db = Database::open(s.db);
        db.execute(
            QStringLiteral("UPDATE %1 SET DESCRIPTION = 'to Bob' WHERE NAME = 'letter'").arg(t));
    }
    QVERIFY(QDir().mkpath(s.medium + "/Archive"));
    const QByteArray moved = QFile::encodeName(s.medium + "/Archive/letter.txt");
    // A rename keeps the modification time, so the time set next is what makes the two cases
    // differ: the first row writes the old value again, the second another one.
    QCOMPARE(::rename(old.constData(), moved.constData()), 0);
    const struct timespec after[2] = {{std::time_t(newTime), 0}, {std::time_t(newTime), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, moved.constData(), after, 0), 0);
    r = s.run(true);
    QCOMPARE(r.end, End::Completed);
    // The outcome's own count has to agree with what the table holds.
    QCOMPARE(r.descriptionsFollowed, std::int64_t(follows ? 1 : 0));
    Database db = Database::open(s.db);
    const Statement row =
        db.query(QStringLiteral("SELECT DESCRIPTION FROM %1 WHERE NAME = 'letter'").arg(t));
    // A missing description is NULL in the table. It is turned into an empty text here so that
    // both cases can be compared in one line.
    QCOMPARE(row.isNull(0) ? QString() : row.toString(0),
             follows ? QStringLiteral("to Bob") : QString());
}

// The macro needs only the class declaration, so the slots defined after it are run as well.
QTEST_GUILESS_MAIN(TestCatalogCommand)
void TestCatalogCommand::walkedFolderIsTheAskedOne_data() {
    // The drive letter stands for "medium" when the run starts. The rows differ in the folder the
    // request names and in whether the drive is moved to another one during the run.
    QTest::addColumn<QString>("asked");    // relative to the test folder
    QTest::addColumn<QString>("movedTo");  // where the drive points once busy; "" stays
    QTest::addColumn<bool>("completes");
    QTest::newRow("the asked folder") << "medium"
                                      << "" << true;
    QTest::newRow("another folder from the start") << "other"
                                                   << "" << false;
    QTest::newRow("moved before the walk") << "medium"
                                           << "other" << false;
}

// A run for a folder (the command line's) imports only when the drive letter
// still stands for that folder: another run may have given the letter to a
// folder of its own, and that folder's catalogue is not this volume's.
void TestCatalogCommand::walkedFolderIsTheAskedOne() {
    QFETCH(QString, asked);
    QFETCH(QString, movedTo);
    QFETCH(bool, completes);
    Setup s;
    const QString other = s.dir.filePath("other");
    QVERIFY(QDir().mkpath(other + "/Else"));
    QVERIFY(writeFile(other + "/Else/b.txt", "b"));
    if (!movedTo.isEmpty()) {
        // Runs when the command reports itself busy, so the folder changes after the volume was
        // identified but before the walk.
        s.onBusy = [&s, movedTo] {
            s.drives.table[QLatin1Char('e')].folder = s.dir.filePath(movedTo);
        };
    }
    CatalogRequest r;
    // The added "/." names the same folder in another spelling. The first row must still complete,
    // so comparing the two paths as plain text would not do.
    r.folder = s.dir.filePath(asked) + "/.";
    const CatalogOutcome o = s.run(r, false, QStringLiteral("Named"));
    QCOMPARE(o.end, completes ? End::Completed : End::Failed);
    Database d = Database::open(s.db);
    // A refused run leaves no row behind, not even one without a catalogue.
    QCOMPARE(readIndexRows(d).size(), std::size_t(completes ? 1 : 0));
    if (!completes) {
        QVERIFY(o.message.contains(QStringLiteral("e:")));
        QCOMPARE(s.prompter.messages().size(), 1);
    }
    // No marker is written into a folder the run was not asked for.
    QVERIFY(!QFile::exists(other + "/Kadrix.cat"));
}

// Two media whose markers differ only in bytes outside UTF-8 are two volumes:
// the second never replaces the first's catalogue.
void TestCatalogCommand::idsDifferingInOddBytesKeepTheirTables() {
    Setup s;
    QVERIFY(writeFile(s.medium + "/Kadrix.cat", "x\xE9\r\n"));
    QCOMPARE(s.run(false, QStringLiteral("First")).end, End::Completed);
    // Overwriting the marker turns the same folder into another volume. Bytes E9 and E8 both
    // decode to U+FFFD, so without the hex digits the two would share one table name.
    QVERIFY(writeFile(s.medium + "/Kadrix.cat", "x\xE8\r\n"));
    QVERIFY(writeFile(s.medium + "/second only", "2"));
    QCOMPARE(s.run(false, QStringLiteral("Second")).end, End::Completed);
    const QStringList index = s.indexRows();
    QCOMPARE(index.size(), 2);
    QCOMPARE(index[0].section('|', 0, 1), QStringLiteral("x\uFFFDe9|First"));
    QCOMPARE(index[1].section('|', 0, 1), QStringLiteral("x\uFFFDe8|Second"));
    Database d = Database::open(s.db);
    // The first table keeps its four rows: the root, Docs, letter.txt and readme. The second has
    // five, because the file added before its run is in it.
    QCOMPARE(d.query(QStringLiteral("SELECT count(*) FROM \"x\uFFFDe9\"")).toInt64(0),
             4);  // the marker left out
    QCOMPARE(d.query(QStringLiteral("SELECT count(*) FROM \"x\uFFFDe8\"")).toInt64(0),
             5);  // the marker left out
}

void TestCatalogCommand::waitsForAnotherRunOnTheCatalog_data() {
    QTest::addColumn<bool>("abort");  // else the other run ends while this one waits
    QTest::newRow("the other run ends") << false;
    QTest::newRow("aborted while waiting") << true;
}

// While another run holds the catalog, a catalogue waits (saying so) before
// it identifies anything; an abort then ends it with the catalog untouched.
void TestCatalogCommand::waitsForAnotherRunOnTheCatalog() {
    QFETCH(bool, abort);
    Setup s;
    // Held through a pointer so that the callback can let go of it in the middle of the waiting
    // run, which happens on this same thread.
    auto other = std::make_unique<CatalogLock>(s.db);
    QVERIFY(other->held());
    s.progress.onPump = [&](RecordingProgress& p) {
        // Lets two pumps go by first, so the run is seen to wait and keep pumping. Later pumps may
        // come here again, and resetting an empty pointer does nothing.
        if (p.pumpCalls < 3)
            return;
        if (abort)
            p.abortFlag = true;
        else
            other.reset();
    };
    const CatalogOutcome o = s.run(false, QStringLiteral("Named"));
    // The waiting caption must be the very first, ahead of those for the drive and for identifying
    // the volume.
    QCOMPARE(s.progress.captions.value(0),
             QStringLiteral("Waiting for another run on this catalog..."));
    QVERIFY(s.progress.pumpCalls >= 3);
    QCOMPARE(o.end, abort ? End::Aborted : End::Completed);
    QCOMPARE(s.indexRows().size(), abort ? 0 : 1);
    // After an abort the medium has no marker either, which shows that the wait comes before
    // identification.
    QCOMPARE(QFile::exists(s.medium + "/Kadrix.cat"), !abort);
}

#include "test_catalog_command.moc"
