// kadrix-cli check, compact and salvage on sound, hostile and damaged
// copies of one catalog (bytes of a volume table's page overwritten, the
// file cut short).
#include "store/VolumeTable.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

namespace {

// What one run of the program left behind: its exit code and both output channels as text. The
// tests check all three, since reports go to out and refusals or unread volumes to err.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Enough rows to spread the big volume over many pages, so that flippedCopy finds its leaves and
// losing one page still leaves more than half of the rows.
constexpr int kEntries = 3000;
// The page size the damage is measured in. It has to match that of the catalogs under test:
// flippedCopy looks for the leaf mark at multiples of it, and the truncated catalog is cut at one.
constexpr qint64 kPage = 4096;

// Derives the text from the key alone, so a rescued row can be judged without a second table: key
// 2 must carry "note 2".
QByteArray descriptionOf(std::int64_t key) {
    return "note " + QByteArray::number(key);
}

// A file that can't be opened gives empty bytes, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because QVERIFY and QCOMPARE leave the function with a plain return. A failure here
// ends only this helper; the caller goes on, with the test marked as failed.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The descriptions of a volume table by key.
std::map<std::int64_t, QByteArray> descriptions(const QString& path) {
    std::map<std::int64_t, QByteArray> out;
    Database db = Database::openForReading(path);
    VolumeChildrenLookup children(db, QStringLiteral("vol"));
    // 1 is the parent that initTestCase gives its entries, so the children of 1 are the whole big
    // volume. Reading the rows by key lets a test compare survivors whatever order they were
    // copied in.
    for (const VolumeEntryRow& row : children.of(1))
        out[row.indexKey] = row.description;
    return out;
}

}  // namespace

// QtTest runs initTestCase once, before the other slots. They share the sound catalog it builds,
// so a test that does harm works on a copy and leaves m_sound as it was for the next.
class TestCliCheck : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    QString m_sound;

    // Starts the program without a shell, so paths need no quoting, and waits up to two minutes
    // before it collects the exit code and the output.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, args);
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QString copyOfSound(const QString& name) {
        const QString path = m_dir.filePath(name);
        // QFile::copy doesn't overwrite, so a file left under this name would otherwise stay in
        // place of the fresh copy.
        QFile::remove(path);
        QFile::copy(m_sound, path);
        // The copy takes over the permissions of its source; the owner must be able to write it,
        // since the callers go on to change it.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    // The copy with one leaf page of the volume table (of the middle of the
    // file) overwritten past its header.
    QString flippedCopy(const QString& name) {
        const QString path = copyOfSound(name);
        QByteArray bytes = readAll(path);
        std::vector<qint64> leaves;
        // Page 0 is passed over because it opens with the file header, so its first byte is no
        // page mark. The bound admits whole pages only, which keeps the later overwrite inside the
        // array.
        for (qint64 page = 1; (page + 1) * kPage <= bytes.size(); ++page) {
            if (bytes[page * kPage] == char(0x0D))
                leaves.push_back(page);
        }
        // With so few leaves the middle one might not belong to the big volume. The empty name
        // makes the caller's check fail instead of testing the wrong damage.
        if (leaves.size() < 3)
            return {};
        // The 3000 rows take up most of the leaves, so the middle one is theirs: of 41 leaves it
        // is the one at index 20.
        const qint64 page = leaves[leaves.size() / 2];
        // The first 8 bytes stay, so the page still passes for a leaf and the damage shows only in
        // its content. XOR with a nonzero value changes every byte it touches. For page 5 that is
        // bytes 20488 to 24575.
        for (qint64 i = page * kPage + 8; i < (page + 1) * kPage; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        writeAll(path, bytes);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        m_program = test::programCopy(m_dir.filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_sound = m_dir.filePath(QStringLiteral("sound.mdb"));
        Database db = test::newCatalog(m_sound);
        std::vector<test::Entry> entries;
        for (int i = 0; i < kEntries; ++i) {
            test::Entry e;
            // Keys run from 2 to 3001, because 1 is already in use as the parent of these entries.
            e.key = i + 2;
            e.name = "file" + QByteArray::number(i);
            e.extension = QByteArray("jpg");
            e.parent = 1;
            e.path = "\\\\file" + QByteArray::number(i) + ".jpg . . . (1k)";
            e.description = descriptionOf(e.key);
            entries.push_back(e);
        }
        test::addIndexedVolume(db, QStringLiteral("vol"), QStringLiteral("Photos"), entries);
        // A second volume with a single row. It shows that damage to the big table doesn't cost
        // the other volume, and it is the table the trigger of the hostile catalog aims at.
        test::addIndexedVolume(db, QStringLiteral("small"), QStringLiteral("Small"),
                               {test::Entry{2, "a", false, 1, QByteArray("txt"), QByteArray("kept"),
                                            "\\\\a.txt . . . (1)", 1}});
    }

    // Runs check three ways on the untouched catalog: plain, as JSON and quick. Each must end with
    // exit code 0, which gives the 1 and 2 of the later tests their meaning.
    void soundCatalogIsClean() {
        const Run text = cli({QStringLiteral("--db"), m_sound, QStringLiteral("check")});
        QCOMPARE(text.exitCode, 0);
        QCOMPARE(text.out.trimmed(), m_sound + QStringLiteral(": no damage, nothing this program "
                                                              "does not make, no orphan rows."));
        const Run json = cli(
            {QStringLiteral("--db"), m_sound, QStringLiteral("check"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(doc.value(QStringLiteral("schema_version")).toInt(), 1);
        QCOMPARE(doc.value(QStringLiteral("clean")).toBool(), true);
        QCOMPARE(doc.value(QStringLiteral("integrity")).toString(), QStringLiteral("ok"));
        const Run quick = cli(
            {QStringLiteral("--db"), m_sound, QStringLiteral("check"), QStringLiteral("--quick")});
        QCOMPARE(quick.exitCode, 0);
    }

    void strangersAndTroubleAreReported() {
        const QString hostile = copyOfSound(QStringLiteral("hostile.mdb"));
        {
            // The block ends the connection before the program opens the same file.
            Database db = Database::open(hostile);
            // The trigger would do real harm: deleting a row of "Index", as removing a volume may
            // do, would also empty the table "small". That is why delete has to refuse the catalog
            // before it changes anything.
            db.execute(QStringLiteral(
                "CREATE TRIGGER t AFTER DELETE ON \"Index\" BEGIN DELETE FROM small; END"));
        }
        const Run r = cli({QStringLiteral("--db"), hostile, QStringLiteral("check")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(QStringLiteral(
                     "the catalog holds a trigger \"t\" that this program does not make")),
                 qPrintable(r.out));
        // Any other command refuses it.
        const Run del =
            cli({QStringLiteral("--db"), hostile, QStringLiteral("delete"), QStringLiteral("vol")});
        QCOMPARE(del.exitCode, 1);
        QVERIFY2(del.err.contains(QStringLiteral("holds a trigger \"t\" that this program does "
                                                 "not make; it was not opened.")),
                 qPrintable(del.err));
        // Salvage takes the data and leaves the trigger behind.
        const QString rescued = m_dir.filePath(QStringLiteral("rescued-hostile.mdb"));
        // Salvage names its source and target as arguments and takes no --db. Exit code 0 means
        // nothing was left unread; the trigger alone doesn't count as a loss.
        const Run salvage = cli({QStringLiteral("salvage"), hostile, rescued});
        QCOMPARE(salvage.exitCode, 0);
        // The expected total is 3003, two more than the 3001 entries that initTestCase adds to the
        // two volumes.
        QVERIFY2(salvage.out.startsWith(
                     QStringLiteral("Copied 2 volume(s), %1 entries").arg(kEntries + 3)),
                 qPrintable(salvage.out));
        // A clean check of the new file proves that the trigger did not come along, for the same
        // check gave 1 on the source.
        QCOMPARE(cli({QStringLiteral("--db"), rescued, QStringLiteral("check")}).exitCode, 0);
        QCOMPARE(descriptions(rescued).size(), size_t(kEntries));
        // A file that is no catalog at all gives 2, apart from the 1 for a catalog with findings.
        const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
        writeAll(text, "no catalog here\n");
        QCOMPARE(cli({QStringLiteral("--db"), text, QStringLiteral("check")}).exitCode, 2);
    }

    // A damaged catalog: check finds it, compact refuses it and keeps it byte
    // for byte, salvage copies every row it can read into a sound catalog.
    void damagedCatalogIsKeptAndSalvaged() {
        const QString damaged = flippedCopy(QStringLiteral("flipped.mdb"));
        QVERIFY(!damaged.isEmpty());
        // Taken after the damage was done, so the two comparisons below show that neither compact
        // nor salvage wrote to the file.
        const QByteArray before = readAll(damaged);
        const Run check = cli(
            {QStringLiteral("--db"), damaged, QStringLiteral("check"), QStringLiteral("--json")});
        QCOMPARE(check.exitCode, 1);
        const QJsonObject doc = QJsonDocument::fromJson(check.out.toUtf8()).object();
        QCOMPARE(doc.value(QStringLiteral("integrity")).toString(), QStringLiteral("damaged"));
        QVERIFY(!doc.value(QStringLiteral("damage")).toArray().isEmpty());

        const Run compact = cli({QStringLiteral("--db"), damaged, QStringLiteral("compact")});
        QCOMPARE(compact.exitCode, 1);
        QVERIFY2(compact.err.startsWith(QStringLiteral("kadrix-cli: ") + damaged +
                                        QStringLiteral(": the catalog is damaged; it "
                                                       "was not compacted and is "
                                                       "kept as it is.")),
                 qPrintable(compact.err));
        QVERIFY(compact.err.contains(QStringLiteral("salvage")));
        QCOMPARE(readAll(damaged), before);

        const QString rescued = m_dir.filePath(QStringLiteral("rescued.mdb"));
        const Run salvage = cli({QStringLiteral("salvage"), damaged, rescued});
        // Exit code 1 although a new catalog was written: it tells a script that some rows are
        // missing from it.
        QCOMPARE(salvage.exitCode, 1);
        QVERIFY2(
            salvage.err.contains(QStringLiteral("not read: volume \"Photos\" (table \"vol\"): ")),
            qPrintable(salvage.err));
        QVERIFY2(salvage.out.contains(QStringLiteral("Copied 2 volume(s)")),
                 qPrintable(salvage.out));
        QCOMPARE(readAll(damaged), before);
        QCOMPARE(cli({QStringLiteral("--db"), rescued, QStringLiteral("check")}).exitCode, 0);
        const auto saved = descriptions(rescued);
        // Both bounds matter. More than 1500 rows shows that salvage went on past the bad page;
        // fewer than 3000 shows that the page really held rows of this volume.
        QVERIFY(saved.size() > kEntries / 2);
        QVERIFY(saved.size() < size_t(kEntries));
        // The rows that did come through must be whole, with the text that belongs to their key.
        for (const auto& [key, text] : saved)
            QCOMPARE(text, descriptionOf(key));
        // The new catalog is one the program uses: its volumes are listed.
        const Run volumes = cli({QStringLiteral("--db"), rescued, QStringLiteral("volumes")});
        QCOMPARE(volumes.exitCode, 0);
        QVERIFY(volumes.out.contains(QStringLiteral("Photos")));
        QVERIFY(volumes.out.contains(QStringLiteral("Small")));
        // An existing file is never the target.
        const Run again = cli({QStringLiteral("salvage"), damaged, rescued});
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains(QStringLiteral("exists; nothing was written")));
    }

    void truncatedCatalogIsSalvaged() {
        const QString cut = copyOfSound(QStringLiteral("cut.mdb"));
        QByteArray bytes = readAll(cut);
        // Integer arithmetic from left to right cuts to about three fifths, rounded down to a
        // whole page: 500000 bytes become 300000, then 73 pages, then 299008 bytes.
        writeAll(cut, bytes.left(bytes.size() * 3 / 5 / kPage * kPage));
        QCOMPARE(cli({QStringLiteral("--db"), cut, QStringLiteral("check")}).exitCode, 1);
        const QString rescued = m_dir.filePath(QStringLiteral("rescued-cut.mdb"));
        const Run salvage = cli({QStringLiteral("salvage"), cut, rescued});
        // How much survives depends on which pages were cut off, so both exit codes pass. What is
        // fixed is that a report is printed, that the new catalog checks clean and that no copied
        // row is altered.
        QVERIFY2(salvage.exitCode == 0 || salvage.exitCode == 1, qPrintable(salvage.err));
        QVERIFY2(salvage.out.startsWith(QStringLiteral("Copied ")), qPrintable(salvage.err));
        QCOMPARE(cli({QStringLiteral("--db"), rescued, QStringLiteral("check")}).exitCode, 0);
        for (const auto& [key, text] : descriptions(rescued))
            QCOMPARE(text, descriptionOf(key));
    }
};

QTEST_GUILESS_MAIN(TestCliCheck)
#include "test_cli_check.moc"
