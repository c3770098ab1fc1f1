// Descriptions a re-catalogue found no entry for: they wait per volume, a
// catalogue of another volume leaves them, and the user attaches or drops them.
#include "catalog/CatalogCommand.h"
#include "catalog/ListingImport.h"
#include "contents/ContentsCommands.h"
#include "contents/ContentsTree.h"
#include "contents/OrphanCommands.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/OrphanDescriptions.h"
#include "tests/catalog/CatalogTestSupport.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// Two distinct times, so that a description's since tells which run left it waiting.
const QDateTime kFirst(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
const QDateTime kSecond(QDate(2024, 3, 2), QTime(11, 30), Qt::UTC);

// Two media, e: and f:, each catalogued as a volume of its own.
struct Media {
    // Gives each letter a folder inside dir and enters it in the drive table before any put,
    // because put finds its folder through that table. The files start at 5 bytes for letter.txt,
    // notes.txt and other.txt and at 8 for readme.
    Media() {
        db = dir.filePath(QStringLiteral("Kadrix.mdb"));
        for (const QChar letter : {QLatin1Char('e'), QLatin1Char('f')}) {
            const QString folder = dir.filePath(QStringLiteral("medium-") + letter);
            QDir().mkpath(folder);
            drives.table[letter] = {folder, kDriveRemovable};
        }
        put('e', QStringLiteral("Docs/letter.txt"), "hello");
        put('e', QStringLiteral("Docs/notes.txt"), "notes");
        put('e', QStringLiteral("readme"), "12345678");
        // An empty folder, there so that the move test has somewhere to rename a file to;
        // QFile::rename does not create folders.
        QDir().mkpath(folder('e') + QStringLiteral("/Old"));
        put('f', QStringLiteral("other.txt"), "other");
        (void)newCatalog(db);
    }

    QString folder(char letter) const { return drives.table.at(QLatin1Char(letter)).folder; }
    // Makes missing folders on the way to rel, then writes the file. A failed QVERIFY leaves just
    // this function, so the caller runs on although the test is already marked as failed.
    void put(char letter, const QString& rel, const QByteArray& bytes) {
        const QString path = folder(letter) + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(writeFile(path, bytes));
    }

    // Runs a real catalogue of one medium against the fake drives and keeps its table name under
    // the letter. describe, descriptionAt and waiting look that name up with at(), which throws if
    // no catalogue of that letter has run.
    CatalogOutcome catalogue(char letter, bool carry, const QDateTime& now = kFirst) {
        CatalogRequest r;
        r.databasePath = db;
        r.listingPath = dir.filePath(QStringLiteral("kadrix.tmp"));
        r.drive = QString(QLatin1Char(letter)) + QLatin1Char(':');
        r.carry = carry;
        r.volumeName = QStringLiteral("Disk ") + QLatin1Char(letter);
        r.driveWait = std::chrono::milliseconds(300);
        r.now = now;
        const CatalogOutcome o = CatalogCommand::run(r, drives, prompter, progress);
        tables[letter] = o.tableName;
        return o;
    }

    // Finds the entry by its path and edits it by its key. The path must be in the catalog as last
    // catalogued, not just on the medium.
    void describe(char letter, const QString& path, const QString& text) {
        Database d = Database::open(db);
        const auto entry = findEntryByPath(d, tables.at(letter), path);
        QVERIFY2(entry, qPrintable(path));
        QVERIFY(EditDescription(d, {tables.at(letter), entry->indexKey, text}).ok);
    }

    // Returns "(no entry)" for a missing path, so a test can tell that from an entry whose
    // description is empty.
    QString descriptionAt(char letter, const QString& path) {
        Database d = Database::open(db);
        const auto entry = findEntryByPath(d, tables.at(letter), path);
        return entry ? entry->description : QStringLiteral("(no entry)");
    }

    // "old path=text" of a volume's waiting descriptions, in their order.
    QStringList waiting(char letter) {
        Database d = Database::open(db);
        QStringList out;
        for (const WaitingDescription& w : waitingDescriptions(d, tables.at(letter)))
            out << w.oldPath + QLatin1Char('=') + w.description;
        return out;
    }

    QTemporaryDir dir;
    QString db;
    FakeDriveSystem drives;
    ScriptedPrompter prompter;
    RecordingProgress progress;
    std::map<char, QString> tables;
};

}  // namespace

// Plays the life of a description through real catalogues: an entry is described, its file is
// changed or removed, and the volume is catalogued again with carry set. What that run cannot
// place waits under its old path until AttachOrphan puts it on another entry or DiscardOrphans
// drops it. Smaller tests cover the old path's spelling and the message that counts what is left.
class TestOrphanDescriptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What becomes of one described entry at a re-catalogue that carries
    // descriptions: it keeps its text, follows its moved file, or waits.
    void recatalogueLeavesWhatFoundNoEntry_data() {
        QTest::addColumn<QString>("described");
        QTest::addColumn<QString>("change");  // "remove", "move", "grow" or ""
        QTest::addColumn<QString>("holder");  // the entry that has it afterwards, "" for none
        QTest::addColumn<QStringList>("waiting");
        QTest::newRow("unchanged: kept") << "readme"
                                         << ""
                                         << "readme" << QStringList{};
        // The file keeps its name, size and bytes and changes folder, from Docs to Old, and the
        // description goes with it.
        QTest::newRow("moved: it follows") << "Docs/letter.txt"
                                           << "move"
                                           << "Old/letter.txt" << QStringList{};
        QTest::newRow("vanished: it waits") << "readme"
                                            << "remove"
                                            << "" << QStringList{"/readme=mine"};
        // The path still exists, but the file goes from 5 bytes to 15. It no longer counts as the
        // same entry, so its text is not carried even though the path matches.
        QTest::newRow("grown in its place: it waits") << "Docs/notes.txt"
                                                      << "grow"
                                                      << "" << QStringList{"/Docs/notes.txt=mine"};
        // The root is still there afterwards, yet its text goes to waiting under the path /.
        QTest::newRow("the root's is never carried: it waits") << "/"
                                                               << ""
                                                               << "" << QStringList{"/=mine"};
    }
    void recatalogueLeavesWhatFoundNoEntry() {
        QFETCH(QString, described);
        QFETCH(QString, change);
        QFETCH(QString, holder);
        QFETCH(QStringList, waiting);
        Media m;
        QCOMPARE(m.catalogue('e', false).end, CatalogOutcome::End::Completed);
        m.describe('e', described, QStringLiteral("mine"));
        const QString file = m.folder('e') + QLatin1Char('/') + described;
        if (change == QLatin1String("remove"))
            QVERIFY(QFile::remove(file));
        // holder serves twice: as the destination of the move and as the entry expected to have
        // the text.
        if (change == QLatin1String("move"))
            QVERIFY(QFile::rename(file, m.folder('e') + QLatin1Char('/') + holder));
        if (change == QLatin1String("grow"))
            m.put('e', described, "notes, and more");
        const CatalogOutcome o = m.catalogue('e', true, kSecond);
        QCOMPARE(o.end, CatalogOutcome::End::Completed);
        QCOMPARE(m.waiting('e'), waiting);
        QCOMPARE(o.descriptionsLeft, waiting.size());
        if (!holder.isEmpty())
            QCOMPARE(m.descriptionAt('e', holder), QStringLiteral("mine"));
        // Checks nothing when no description waits. Otherwise since is the time of the second run,
        // in seconds since 1970, not the time of the first.
        Database d = Database::open(m.db);
        for (const WaitingDescription& w : waitingDescriptions(d, m.tables['e']))
            QCOMPARE(w.since, kSecond.toSecsSinceEpoch());
    }

    // Description Temp is emptied by the next catalogue of any volume that
    // carries descriptions; the waiting ones stay whatever else is catalogued.
    void otherCataloguesLeaveThem_data() {
        QTest::addColumn<bool>("carry");
        QTest::newRow("another volume, carrying") << true;
        QTest::newRow("another volume, not carrying") << false;
    }
    void otherCataloguesLeaveThem() {
        QFETCH(bool, carry);
        Media m;
        QCOMPARE(m.catalogue('e', false).end, CatalogOutcome::End::Completed);
        QCOMPARE(m.catalogue('f', false).end, CatalogOutcome::End::Completed);
        m.describe('e', QStringLiteral("readme"), QStringLiteral("gone soon"));
        m.describe('f', QStringLiteral("other.txt"), QStringLiteral("stays"));
        QVERIFY(QFile::remove(m.folder('e') + QStringLiteral("/readme")));
        QCOMPARE(m.catalogue('e', true).descriptionsLeft, 1);

        QCOMPARE(m.catalogue('f', carry).end, CatalogOutcome::End::Completed);
        QCOMPARE(m.waiting('e'), QStringList{"/readme=gone soon"});
        // Expected for both rows: with carry other.txt takes its text along, and without carry the
        // run leaves none waiting.
        QCOMPARE(m.waiting('f'), QStringList{});
        {
            // A block of its own, so this connection is closed before the next catalogue opens the
            // file.
            Database d = Database::open(m.db);
            const std::int64_t inTemp =
                d.query(QStringLiteral("SELECT count(*) FROM \"Description Temp\"")).toInt64(0);
            // One row is there from the catalogue of e. A carrying run for f empties the table and
            // adds none of its own, giving 0; a run without carry leaves the 1.
            QCOMPARE(inTemp, carry ? 0 : 1);
        }

        // Its own volume catalogued again adds what that run leaves and
        // keeps what waited before.
        m.describe('e', QStringLiteral("Docs/notes.txt"), QStringLiteral("second"));
        QVERIFY(QFile::remove(m.folder('e') + QStringLiteral("/Docs/notes.txt")));
        // Counts what this run left, so it is 1 although two descriptions wait by now.
        QCOMPARE(m.catalogue('e', true).descriptionsLeft, 1);
        // The one left by the earlier run comes first, though both runs carry the same time,
        // kFirst.
        QCOMPARE(m.waiting('e'), (QStringList{"/readme=gone soon", "/Docs/notes.txt=second"}));
    }

    // An import that does not complete leaves none waiting: they belong to
    // its transaction.
    void failedImportLeavesNoneWaiting() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
        {
            // The entry named gone is described and is missing from the new listing, so an import
            // that completed with carry would have left its text waiting.
            Database d = newCatalog(db);
            addVolume(d, QStringLiteral("vol"),
                      {{.key = 1, .name = "c:\\", .isDir = true, .path = "\\\\"},
                       {.key = 2,
                        .name = "gone",
                        .description = "kept",
                        .path = "\\\\gone . . . (1 bytes)",
                        .parent = 1}});
        }
        const QString listing = dir.filePath(QStringLiteral("kadrix.tmp"));
        QVERIFY(writeFile(listing, listingOf({"no colon here"})));
        ImportRequest r;
        r.databasePath = db;
        r.listingPath = listing;
        r.tableName = QStringLiteral("vol");
        r.carry = true;
        NullProgress none;
        QCOMPARE(ImportListing(r, none).status, RunStatus::Failed);
        Database d = Database::open(db);
        // The table itself must be absent too: had the import made it, undoing the transaction
        // must have taken it away. A new catalog does not have it, as catalogWithoutTheTable
        // shows.
        QVERIFY(!d.tableExists(QString::fromLatin1(kOrphanDescriptionsTable)));
        QVERIFY(waitingDescriptions(d).empty());
    }

    void attach_data() {
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("error");  // empty: attached
        QTest::newRow("onto an entry without one") << "/readme"
                                                   << "Docs/letter.txt"
                                                   << "";
        // \README finds /readme: case is ignored and a backslash counts as a slash.
        QTest::newRow("old path without regard to case, with backslashes") << "\\README"
                                                                           << "Docs/letter.txt"
                                                                           << "";
        // An existing description is not overwritten. The user has to remove the entry's own text
        // first, and the waiting one stays where it is.
        QTest::newRow("onto an entry with one of its own: refused")
            << "/readme"
            << "Docs/notes.txt"
            << "\"Docs/notes.txt\" has a description of its own; remove it first to attach "
               "this one";
        QTest::newRow("no such waiting description") << "/nothing"
                                                     << "Docs/letter.txt"
                                                     << "no description waits for \"/nothing\"";
        // The message quotes the path as the caller wrote it, here without a leading slash.
        QTest::newRow("no such entry") << "/readme"
                                       << "Docs/none.txt"
                                       << "no entry \"Docs/none.txt\"";
    }
    void attach() {
        QFETCH(QString, oldPath);
        QFETCH(QString, newPath);
        QFETCH(QString, error);
        Media m;
        QCOMPARE(m.catalogue('e', false).end, CatalogOutcome::End::Completed);
        m.describe('e', QStringLiteral("readme"), QStringLiteral("the readme"));
        m.describe('e', QStringLiteral("Docs/notes.txt"), QStringLiteral("own"));
        QVERIFY(QFile::remove(m.folder('e') + QStringLiteral("/readme")));
        // After this run the readme's text waits, notes.txt still has its own and letter.txt has
        // none, the starting point for the rows.
        QCOMPARE(m.catalogue('e', true).descriptionsLeft, 1);

        Database d = Database::open(m.db);
        const AttachOutcome r = AttachOrphan(d, {m.tables['e'], oldPath, newPath});
        QCOMPARE(r.error, error);
        QCOMPARE(r.ok, error.isEmpty());
        // attached and node are read only on success. They and the catalog read afresh must agree,
        // and the text must have stopped waiting.
        if (r.ok) {
            QCOMPARE(r.attached->description, QStringLiteral("the readme"));
            QCOMPARE(r.node->description, QStringLiteral("the readme"));
            QCOMPARE(m.descriptionAt('e', newPath), QStringLiteral("the readme"));
            QCOMPARE(m.waiting('e'), QStringList{});
        } else {
            // A refusal changes nothing: the text still waits, and neither entry has gained or
            // lost one.
            QCOMPARE(m.waiting('e'), QStringList{"/readme=the readme"});
            QCOMPARE(m.descriptionAt('e', QStringLiteral("Docs/notes.txt")), QStringLiteral("own"));
            QCOMPARE(m.descriptionAt('e', QStringLiteral("Docs/letter.txt")), QString());
        }
    }

    // Two descriptions waiting for one path: the one left first goes on,
    // the other keeps waiting.
    void attachTakesTheFirstOfOnePath() {
        Media m;
        QCOMPARE(m.catalogue('e', false).end, CatalogOutcome::End::Completed);
        // Each pass puts readme back, catalogues it so that it is an entry again, describes it,
        // removes it and catalogues once more. Its return does not claim the text already waiting,
        // so after two passes both first and second wait for /readme.
        for (const char* text : {"first", "second"}) {
            m.put('e', QStringLiteral("readme"), "12345678");
            QCOMPARE(m.catalogue('e', true).end, CatalogOutcome::End::Completed);
            m.describe('e', QStringLiteral("readme"), QString::fromLatin1(text));
            QVERIFY(QFile::remove(m.folder('e') + QStringLiteral("/readme")));
            // 1 in the second pass as well, since the text from the first pass isn't counted
            // again.
            QCOMPARE(m.catalogue('e', true).descriptionsLeft, 1);
        }
        Database d = Database::open(m.db);
        // The old path works without its leading slash, and the target may be a folder.
        const AttachOutcome r =
            AttachOrphan(d, {m.tables['e'], QStringLiteral("readme"), QStringLiteral("Docs")});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.stillWaiting, 1);
        QCOMPARE(m.descriptionAt('e', QStringLiteral("Docs")), QStringLiteral("first"));
        QCOMPARE(m.waiting('e'), QStringList{"/readme=second"});
    }

    void discard_data() {
        // No value means the whole volume; a value names one old path.
        QTest::addColumn<std::optional<QString>>("oldPath");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("discarded");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("one") << std::optional<QString>(QStringLiteral("/Docs/notes.txt")) << true
                             << 1 << QStringList{"/readme=r"};
        QTest::newRow("all of the volume")
            << std::optional<QString>() << true << 2 << QStringList{};
        // /Docs is the folder of a waiting description, not the path of one. A path does not reach
        // what lies below it, so the call is refused and both stay.
        QTest::newRow("none waits there: refused")
            << std::optional<QString>(QStringLiteral("/Docs")) << false << 0
            << QStringList{"/readme=r", "/Docs/notes.txt=n"};
    }
    void discard() {
        QFETCH(std::optional<QString>, oldPath);
        QFETCH(bool, ok);
        QFETCH(int, discarded);
        QFETCH(QStringList, left);
        Media m;
        QCOMPARE(m.catalogue('e', false).end, CatalogOutcome::End::Completed);
        QCOMPARE(m.catalogue('f', false).end, CatalogOutcome::End::Completed);
        m.describe('e', QStringLiteral("readme"), QStringLiteral("r"));
        m.describe('e', QStringLiteral("Docs/notes.txt"), QStringLiteral("n"));
        m.describe('f', QStringLiteral("other.txt"), QStringLiteral("o"));
        QVERIFY(QFile::remove(m.folder('e') + QStringLiteral("/readme")));
        QVERIFY(QFile::remove(m.folder('e') + QStringLiteral("/Docs/notes.txt")));
        QVERIFY(QFile::remove(m.folder('f') + QStringLiteral("/other.txt")));
        QCOMPARE(m.catalogue('e', true).descriptionsLeft, 2);
        QCOMPARE(m.catalogue('f', true).descriptionsLeft, 1);

        Database d = Database::open(m.db);
        const Outcome r = DiscardOrphans(d, m.tables['e'], oldPath);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.rows, discarded);
        QCOMPARE(m.waiting('e'), left);
        QCOMPARE(m.waiting('f'), QStringList{"/other.txt=o"});
    }

    // A catalog made before the table opens as before: none wait, and
    // neither listing nor discarding makes the table.
    void catalogWithoutTheTable() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
        (void)newCatalog(db);
        Database d = Database::open(db);
        QVERIFY(waitingDescriptions(d).empty());
        // Discarding a whole volume with nothing waiting succeeds with 0 rows, unlike naming a
        // path for which none waits.
        const Outcome r = DiscardOrphans(d, QStringLiteral("vol"), std::nullopt);
        QVERIFY(r.ok);
        QCOMPARE(r.rows, 0);
        QVERIFY(!d.tableExists(QString::fromLatin1(kOrphanDescriptionsTable)));
    }

    // realPathOf turns a stored PATH into the form the waiting descriptions use: single slashes,
    // no size text and no slash after a folder's name.
    void realPaths_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("real");
        QTest::newRow("root") << QByteArray("\\\\") << "/";
        QTest::newRow("file") << QByteArray("\\\\DOS\\\\X.COM . . . (1.21k)") << "/DOS/X.COM";
        QTest::newRow("folder") << QByteArray("\\\\A\\\\B\\\\ . . . (0 bytes)") << "/A/B";
        // %25 is undone to %, and the %20 this leaves is part of the name.
        QTest::newRow("listing escape undone")
            << QByteArray("\\\\odd\\\\percent%2520.txt . . . (3 bytes)") << "/odd/percent%20.txt";
    }
    void realPaths() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, real);
        QCOMPARE(realPathOf(stored), real);
    }

    void waitingText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // With nothing waiting the text is empty, not a sentence about 0.
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "1 description left waiting (kadrix-cli orphans)";
        // Beyond one the noun is plural and the locale groups the digits, 1200 becoming 1,200.
        QTest::newRow("many") << 1200 << "1,200 descriptions left waiting (kadrix-cli orphans)";
    }
    void waitingText() {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(descriptionsWaitingText(count, QLocale(QLocale::English)), text);
    }
};

QTEST_GUILESS_MAIN(TestOrphanDescriptions)
#include "test_orphan_descriptions.moc"
