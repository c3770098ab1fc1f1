/*
 * Checks what a cataloguing run does when the medium in the drive carries the marker of a volume
 * already in the catalogue. Each case builds its own Shelf, whose first run catalogues a stick and
 * leaves the marker Kadrix.cat on it. The case then alters the stick, its stored identity or the
 * reported drive, or puts another folder with a copy of that marker in e:, and runs again. That
 * run either takes the medium for the known volume or reports a conflict, which goes to the
 * claimConflict callback if one is set. Outcome, table rows, volume count and marker bytes are
 * then compared, so the values to compare with must be read before the second run.
 */
#include "CatalogTestSupport.h"
#include "catalog/CatalogCommand.h"
#include "catalog/VolumeClaim.h"
#include "store/IndexRow.h"
#include "store/VolumeIdentity.h"
#include "store/VolumeRows.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace kadrix;
using namespace kadrix::test;

using End = CatalogOutcome::End;
// Lets the two enums be test columns. The macro has to stand outside any namespace and before the
// first use of the types in a column.
Q_DECLARE_METATYPE(kadrix::CatalogOutcome::End)
Q_DECLARE_METATYPE(kadrix::ClaimAnswer)

namespace {

// Given to every run as its current time, so results do not depend on the day the test runs.
const QDateTime kNov1996(QDate(1996, 11, 1), QTime(3, 51, 44));

// A file with the folders above it.
bool put(const QString& path, const QByteArray& bytes) {
    // mkpath also succeeds when the folder is already there, so several files can go into one
    // folder; if it fails, nothing is written.
    return QDir().mkpath(QFileInfo(path).path()) && writeFile(path, bytes);
}

// A stick catalogued once as "Stick", with descriptions on a root file and
// on a file below; the drive e: then stands for whatever the case puts there.
struct Shelf {
    Shelf() {
        db = dir.filePath("Kadrix.mdb");
        stick = dir.filePath("stick");
        other = dir.filePath("other");
        // These make nine root entries: DCIM, Docs, Music, notes.txt and r1 to r5. The texts
        // expected in claimIsWeighed_data count them, so a change here must be followed there.
        for (const char* f : {"DCIM/100/a.jpg", "DCIM/100/b.jpg", "notes.txt", "Music/x.mp3",
                              "Docs/letter.txt", "r1", "r2", "r3", "r4", "r5"})
            QVERIFY(put(stick + '/' + f, "content"));
        QVERIFY(QDir().mkpath(other));
        newCatalog(db);
        drives.table[QLatin1Char('e')] = {stick, kDriveRemovable, {8000000000LL, 1000000000LL}};
        prompter.inputAnswers = {QStringLiteral("Stick")};
        QCOMPARE(run().end, End::Completed);
        // The name the first run has to give its table; the cases compare it with the outcome's
        // tableName. The UPDATE below repeats it, so the two must change together.
        table = QStringLiteral("28957904");
        Database d = Database::open(db);
        // NAME holds the file name without its extension, so this describes notes.txt and
        // Docs/letter.txt: the 2 that described() gives for an untouched volume.
        d.execute(
            QStringLiteral("UPDATE \"28957904\" SET DESCRIPTION = 'mine' WHERE NAME IN "
                           "('notes', 'letter')"));
        // Forgets what the first run asked, so that a case sees only the prompts and messages of
        // its own runs.
        prompter.shown.clear();
    }
    Shelf(const Shelf&) = delete;
    Shelf& operator=(const Shelf&) = delete;
    ~Shelf() { removeContents(dir.path()); }

    // The request is built afresh from the members, so what a case changes in drives, prompter or
    // claimConflict counts from the next call on.
    CatalogOutcome run(bool newId = false) {
        CatalogRequest r;
        r.databasePath = db;
        r.listingPath = dir.filePath("kadrix.tmp");
        r.drive = QStringLiteral("e:");
        r.carry = true;
        r.newId = newId;
        r.driveWait = std::chrono::milliseconds(300);
        r.now = kNov1996;
        // Still empty if the case has set nothing, which is how a run with no one to ask is
        // tested.
        r.claimConflict = claimConflict;
        return CatalogCommand::run(r, drives, prompter, progress);
    }
    // The medium in e: becomes `other`, carrying the stick's marker; a file
    // the stick has too is copied from it.
    void copyMarkerTo(const QStringList& files) {
        for (const QString& f : files) {
            // A name that is a file on the stick gets the stick's bytes; any other gets "other".
            // In {"notes.txt", "a"}, only notes.txt is a true copy.
            const QString from = stick + '/' + f;
            QVERIFY(put(other + '/' + f, QFileInfo(from).isFile() ? readFile(from) : "other"));
        }
        QVERIFY(put(other + "/Kadrix.cat", readFile(stick + "/Kadrix.cat")));
        // Only the folder is swapped. Size and drive type stay those of the stick, so a conflict
        // has to come from the entries themselves.
        drives.table[QLatin1Char('e')].folder = other;
    }
    std::int64_t described(const QString& t) {
        Database d = Database::open(db);
        return VolumeRows::describedCount(d, t);
    }
    // One line of name, size and description for each row, in key order, so two calls can be
    // compared as a whole to show that a table did not change. The database is opened anew each
    // time and shows what the run has stored.
    QStringList rows(const QString& t) {
        Database d = Database::open(db);
        QStringList out;
        for (Statement s = d.query(QStringLiteral("SELECT NAME, FILESIZE, DESCRIPTION FROM %1 "
                                                  "ORDER BY INDEXKEY")
                                       .arg(quoteIdentifier(t)));
             !s.atEnd(); s.next())
            out << s.toString(0) + '|' + s.toString(1) + '|' + s.toString(2);
        return out;
    }
    int volumes() {
        Database d = Database::open(db);
        return int(readIndexRows(d).size());
    }

    QTemporaryDir dir;
    QString db, stick, other, table;
    FakeDriveSystem drives;
    ScriptedPrompter prompter;
    RecordingProgress progress;
    std::function<ClaimAnswer(const VolumeConflict&)> claimConflict;
};

}  // namespace

class TestVolumeClaim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void claimIsWeighed_data();
    void claimIsWeighed();
    void answersAreFollowed_data();
    void answersAreFollowed();
    void newIdLeavesTheFirstVolumeAlone();
    void aReadOnlyCopyBecomesAVolumeOfItsOwn();
};

// What a medium may have become since its catalogue, and whether the run
// asks before taking it for the volume its marker names.
void TestVolumeClaim::claimIsWeighed_data() {
    // The change is a function because the rows are made before any Shelf exists; claimIsWeighed
    // applies it to its own.
    QTest::addColumn<std::function<void(Shelf&)>>("change");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("firstLine");

    // All nine root names are still there. Neither files below the root nor a root file's new size
    // raise the question.
    QTest::newRow("the same stick, files changed below the root")
        << std::function<void(Shelf&)>([](Shelf& s) {
               QVERIFY(put(s.stick + "/DCIM/100/c.jpg", "new"));
               QVERIFY(QFile::remove(s.stick + "/Docs/letter.txt"));
               QVERIFY(put(s.stick + "/notes.txt", "longer notes now"));
           })
        << false << QString();
    // Seven of the nine catalogued entries remain, and the medium now has ten: 7 + 3 new ones.
    QTest::newRow("the same stick, two root entries replaced, one added")
        << std::function<void(Shelf&)>([](Shelf& s) {
               QVERIFY(QDir(s.stick + "/Music").removeRecursively());
               QVERIFY(QDir(s.stick + "/Docs").removeRecursively());
               QVERIFY(put(s.stick + "/Papers/p.txt", "p"));
               QVERIFY(put(s.stick + "/todo.txt", "t"));
               QVERIFY(put(s.stick + "/more.txt", "m"));
           })
        << false << QString();
    // r1 to r5 stay, so the medium has five root entries, all of them catalogued. That four are
    // gone is no reason to ask.
    QTest::newRow("the same stick, emptied") << std::function<void(Shelf&)>([](Shelf& s) {
        for (const char* f : {"DCIM", "Music", "Docs"})
            QVERIFY(QDir(s.stick + '/' + f).removeRecursively());
        QVERIFY(QFile::remove(s.stick + "/notes.txt"));
    }) << false << QString();
    QTest::newRow("the same stick, its size reported otherwise")
        << std::function<void(Shelf&)>([](Shelf& s) {
               s.drives.table[QLatin1Char('e')].space = {16000000000LL, 1};
           })
        << false << QString();
    // Of Work/plan.txt only the root folder counts. Each list is sorted without regard to case, so
    // Work comes last, and is cut after five names: 5 shown and 4 more are the stick's nine.
    QTest::newRow("the marker copied onto another tree")
        << std::function<void(Shelf&)>([](Shelf& s) {
               s.copyMarkerTo({"Work/plan.txt", "cv.pdf", "a.txt"});
           })
        << true
        << "Root entries: 0 in common; only in the catalogue: DCIM, Docs, Music, notes.txt, r1 "
           "and 4 more; only on this medium: a.txt, cv.pdf, Work.";
    // This row and the next enclose the limit: with one of the medium's five entries shared the
    // run asks, with two of five it does not.
    QTest::newRow("the marker copied onto a tree sharing one of five root entries")
        << std::function<void(Shelf&)>([](Shelf& s) {
               s.copyMarkerTo({"notes.txt", "a", "b", "c", "d"});
           })
        << true
        << "Root entries: 1 in common; only in the catalogue: DCIM, Docs, Music, r1, r2 and 3 "
           "more; only on this medium: a, b, c, d.";
    QTest::newRow("the marker copied onto a tree sharing two of five root entries")
        << std::function<void(Shelf&)>([](Shelf& s) {
               s.copyMarkerTo({"notes.txt", "r1", "a", "b", "c"});
           })
        << false << QString();
    // The tree is untouched, so all nine entries agree and the "only" parts of the line fall away.
    // The differing label is enough to ask.
    QTest::newRow("a label kept for the volume, another on the medium")
        << std::function<void(Shelf&)>([](Shelf& s) {
               Database d = Database::open(s.db);
               VolumeIdentityRecord r;
               r.kind = VolumeIdentityRecord::Kind::Label;
               r.tableName = s.table;
               r.label = QStringLiteral("HOLIDAY");
               VolumeIdentity::store(d, r);
               auto& e = s.drives.table[QLatin1Char('e')];
               e.fileSystemRoot = true;
               e.label = QStringLiteral("BACKUP");
           })
        << true << "Root entries: 9 in common.";
    QTest::newRow("a UUID kept for the volume, another on the medium")
        << std::function<void(Shelf&)>([](Shelf& s) {
               Database d = Database::open(s.db);
               VolumeIdentityRecord r;
               r.kind = VolumeIdentityRecord::Kind::Uuid;
               r.tableName = s.table;
               r.uuid = QStringLiteral("1111-aaaa");
               VolumeIdentity::store(d, r);
               auto& e = s.drives.table[QLatin1Char('e')];
               e.fileSystemRoot = true;
               e.uuid = QStringLiteral("2222-BBBB");
           })
        << true << "Root entries: 9 in common.";
    // Set up like the row above, but the UUIDs differ only in the case of their letters, so they
    // must be compared without regard to it.
    QTest::newRow("the same UUID in another case") << std::function<void(Shelf&)>([](Shelf& s) {
        Database d = Database::open(s.db);
        VolumeIdentityRecord r;
        r.kind = VolumeIdentityRecord::Kind::Uuid;
        r.tableName = s.table;
        r.uuid = QStringLiteral("1111-aaaa");
        VolumeIdentity::store(d, r);
        auto& e = s.drives.table[QLatin1Char('e')];
        e.fileSystemRoot = true;
        e.uuid = QStringLiteral("1111-AAAA");
    }) << false << QString();
}

void TestVolumeClaim::claimIsWeighed() {
    QFETCH(std::function<void(Shelf&)>, change);
    QFETCH(bool, asked);
    QFETCH(QString, firstLine);
    Shelf s;
    change(s);
    int questions = 0;
    QStringList lines;
    s.claimConflict = [&](const VolumeConflict& c) {
        ++questions;
        // The C locale fixes the decimal point, so the expected "7.81" does not depend on the
        // machine's settings.
        lines = volumeConflictLines(c, {}, QLocale::c());
        return ClaimAnswer::Cancel;
    };
    // Read after the change, which may itself have written to the database, and before the run
    // whose effect is tested.
    const QStringList before = s.rows(s.table);
    const CatalogOutcome o = s.run();
    QCOMPARE(questions, asked ? 1 : 0);
    QCOMPARE(o.conflict.has_value(), asked);
    if (asked) {
        QCOMPARE(o.end, End::Cancelled);
        QCOMPARE(o.conflict->tableName, s.table);
        QCOMPARE(o.conflict->storedName, QStringLiteral("Stick"));
        QCOMPARE(lines.value(0), firstLine);
        // 8000000000 bytes give 7.81 when a gb is counted as 1024000000 bytes: 7.8125, cut to two
        // places.
        QCOMPARE(lines.value(1), QStringLiteral("Size: catalogued 7.81gb, this medium 7.81gb."));
        // Cancelled: nothing of the catalogue changed.
        QCOMPARE(s.rows(s.table), before);
        QCOMPARE(s.described(s.table), 2);
    } else {
        QCOMPARE(o.end, End::Completed);
        QCOMPARE(o.tableName, s.table);
    }
    // Holds for both outcomes: a claim accepted without a question updates the volume and does not
    // add a second one.
    QCOMPARE(s.volumes(), 1);
}

void TestVolumeClaim::answersAreFollowed_data() {
    QTest::addColumn<bool>("answered");  // false: no one to ask
    QTest::addColumn<ClaimAnswer>("answer");
    QTest::addColumn<End>("end");
    QTest::addColumn<int>("volumes");
    QTest::addColumn<bool>("markerKept");

    QTest::newRow("replace") << true << ClaimAnswer::Replace << End::Completed << 1 << true;
    // The one answer that rewrites the marker on the copy, as the medium then needs a name of its
    // own.
    QTest::newRow("a new volume") << true << ClaimAnswer::NewVolume << End::Completed << 2 << false;
    QTest::newRow("cancel") << true << ClaimAnswer::Cancel << End::Cancelled << 1 << true;
    // The answer in this row is never given, as no callback is set; it only leads to the same
    // checks as a cancelled run.
    QTest::newRow("no one to ask") << false << ClaimAnswer::Cancel << End::Cancelled << 1 << true;
}

void TestVolumeClaim::answersAreFollowed() {
    QFETCH(bool, answered);
    QFETCH(ClaimAnswer, answer);
    QFETCH(End, end);
    QFETCH(int, volumes);
    QFETCH(bool, markerKept);
    Shelf s;
    // One described root file is on the copy too; the rest is another tree.
    s.copyMarkerTo({"notes.txt", "w", "x", "y", "z"});
    const QByteArray marker = readFile(s.other + "/Kadrix.cat");
    const QStringList before = s.rows(s.table);
    if (answered)
        s.claimConflict = [answer](const VolumeConflict&) { return answer; };
    // Set for every row, though only a new volume needs a name; the replace branch checks that it
    // was not asked for.
    s.prompter.inputAnswers = {QStringLiteral("Copy")};
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, end);
    QVERIFY(o.conflict.has_value());
    QCOMPARE(s.volumes(), volumes);
    QCOMPARE(readFile(s.other + "/Kadrix.cat") == marker, markerKept);
    // The stick itself is not in the drive during this run, so its marker must stay as it was
    // whatever the answer.
    QCOMPARE(readFile(s.stick + "/Kadrix.cat"), marker);
    if (answer == ClaimAnswer::Replace) {
        // As a re-catalogue keeps them: on the entry still there, the other waiting.
        QCOMPARE(o.tableName, s.table);
        // notes.txt is on the copy and keeps its description; letter.txt is not, so its
        // description waits. 1 + 1 are the two set by the Shelf.
        QCOMPARE(s.described(s.table), 1);
        QCOMPARE(o.descriptionsLeft, 1);
        QVERIFY(s.prompter.inputs().empty());
    } else if (answer == ClaimAnswer::NewVolume) {
        QVERIFY(o.tableName != s.table);
        QCOMPARE(o.volumeName, QStringLiteral("Copy"));
        // A marker holds the table's name and a line end, so from now on the copy names its own
        // table.
        QCOMPARE(readFile(s.other + "/Kadrix.cat"), o.tableName.toUtf8() + "\r\n");
        QCOMPARE(s.rows(s.table), before);
        QCOMPARE(s.described(s.table), 2);
        // The copy has the same notes.txt, yet a new volume inherits no description, although the
        // request has carry set.
        QCOMPARE(s.described(o.tableName), 0);
    } else {
        QCOMPARE(s.rows(s.table), before);
    }
}

// --new-id asked in advance: no question, a second volume, the first as it was.
void TestVolumeClaim::newIdLeavesTheFirstVolumeAlone() {
    Shelf s;
    s.copyMarkerTo({"Work/plan.txt"});
    const QStringList before = s.rows(s.table);
    int questions = 0;
    s.claimConflict = [&](const VolumeConflict&) {
        ++questions;
        // Cancel would end the run early, so a question asked by mistake also fails the check for
        // Completed.
        return ClaimAnswer::Cancel;
    };
    s.prompter.inputAnswers = {QStringLiteral("Copy")};
    const CatalogOutcome o = s.run(true);
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(questions, 0);
    QCOMPARE(s.volumes(), 2);
    // Both runs get the same r.now, so that time alone cannot tell the two tables apart.
    QVERIFY(o.tableName != s.table);
    QCOMPARE(s.rows(s.table), before);
    QCOMPARE(s.described(s.table), 2);
    // The copy is its own volume from now on: catalogued again, nothing is asked.
    const CatalogOutcome again = s.run();
    QCOMPARE(again.end, End::Completed);
    QCOMPARE(again.tableName, o.tableName);
    QCOMPARE(questions, 0);
}

// A read-only medium takes no new marker: answered "a new volume", it is
// written down by what the system tells of it, and known by that from then on
// although it still carries the other volume's marker.
void TestVolumeClaim::aReadOnlyCopyBecomesAVolumeOfItsOwn() {
    Shelf s;
    const QByteArray folder = QFile::encodeName(s.other);
    // Declared after the Shelf and so destroyed before it: the mount is dealt with before the
    // Shelf empties the folder it lies on.
    MountGuard guard(folder);
    if (::mount("kadrix-ro", folder.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here (needs root)");
    guard.mounted = true;
    // The files go onto the tmpfs while it can still be written; the remount then makes it
    // read-only and keeps them.
    s.copyMarkerTo({"Work/plan.txt", "cv.pdf"});
    QVERIFY(::mount("kadrix-ro", folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
            0);
    const QByteArray marker = readFile(s.other + "/Kadrix.cat");
    const QStringList before = s.rows(s.table);
    int questions = 0;
    // Captured by reference, so the second run can get another answer through the same callback.
    ClaimAnswer answer = ClaimAnswer::NewVolume;
    s.claimConflict = [&](const VolumeConflict&) {
        ++questions;
        return answer;
    };
    s.prompter.inputAnswers = {QStringLiteral("Copy")};
    const CatalogOutcome o = s.run();
    QCOMPARE(o.end, End::Completed);
    QCOMPARE(questions, 1);
    QVERIFY(o.tableName != s.table);
    QCOMPARE(readFile(s.other + "/Kadrix.cat"), marker);
    QVERIFY2(s.prompter.messages().value(0).startsWith(
                 "No marker file could be written to this read-only medium"),
             qPrintable(s.prompter.messages().join('|')));
    // The other volume's marker is not one of the copy's files.
    QVERIFY(!s.rows(o.tableName).join('\n').contains("Kadrix"));
    QCOMPARE(s.rows(s.table), before);

    // The medium still carries the stick's marker. Were the run to go by that again, it would ask,
    // get Cancel and not complete; the count staying at 1 shows that it knew the copy by its
    // stored identity.
    answer = ClaimAnswer::Cancel;
    const CatalogOutcome again = s.run();
    QCOMPARE(again.end, End::Completed);
    QCOMPARE(again.tableName, o.tableName);
    QCOMPARE(questions, 1);
    QCOMPARE(s.volumes(), 2);
}

QTEST_GUILESS_MAIN(TestVolumeClaim)
#include "test_volume_claim.moc"
