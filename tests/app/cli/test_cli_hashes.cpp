// kadrix-cli catalog --hash, manifest and verify: what a user runs, and what
// xxhsum makes of the manifest.
#include "tests/support/DriveFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The output is kept as raw bytes, so the manifest can be written to a file for xxhsum exactly as
// it was printed.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is not a JSON object gives an empty object instead of an error. Its numbers then
    // read as 0 and its texts as empty, so a check against 0 needs a non-zero one beside it.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

}  // namespace

class TestCliHashes : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_db;
    QString m_medium;

    // Puts --db in front of the arguments, so each command works on the test's own catalog and not
    // on the user's.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Writes a file below the medium, making its folders first because opening a file does not. A
    // failed check returns only from this function: init() goes on, with the test already marked
    // as failed.
    void put(const QString& rel, const QByteArray& bytes) {
        const QString path = m_medium + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }

private Q_SLOTS:
    // Each test gets a new catalog and a new medium, so hashes stored by one test cannot be reused
    // in another, and the damage done in verifyExitAndJson() stays there.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_program = kadrix::test::programCopy(m_dir->filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = m_dir->filePath(QStringLiteral("cat.mdb"));
        m_medium = m_dir->filePath(QStringLiteral("medium"));
        QVERIFY(kadrix::test::useDriveFixture(m_dir->filePath(QStringLiteral("system"))));
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);
        put(QStringLiteral("a b.txt"), "alpha");
        // On Linux a backslash is an ordinary character in a file name, so this is one file in
        // Photos and not a further folder.
        put(QStringLiteral("Photos/back\\slash.jpg"), QByteArray(200000, 'p'));
        put(QStringLiteral("Photos/c.jpg"), "gamma");
    }

    // The first catalogue hashes, the second reuses and says so; the
    // manifest is one line per file in xxhsum's own form, which it checks.
    void catalogueThenManifest() {
        Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                     QStringLiteral("Disk"), QStringLiteral("--hash")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("Hashed 3 files"), r.out);
        r = cli({QStringLiteral("--json"), QStringLiteral("catalog"), m_medium,
                 QStringLiteral("--hash")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject hashes = r.json().value(QStringLiteral("hashes")).toObject();
        // All three files count as reused because nothing on the medium changed between the runs.
        // This check also gives the next one its worth, as a missing "hashed" would read as 0 too.
        QCOMPARE(hashes.value(QStringLiteral("reused")).toInt(), 3);
        QCOMPARE(hashes.value(QStringLiteral("hashed")).toInt(), 0);

        r = cli({QStringLiteral("manifest"), QStringLiteral("Disk")});
        QCOMPARE(r.exitCode, 0);
        // Without trimmed() the newline at the end would give a fourth, empty line.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // 32 hex digits, two spaces and the 21 characters of the name make 55. The exact length
        // shows that the backslash is not doubled and that no escape mark stands in front of the
        // hash.
        QCOMPARE(lines[0].size(), 32 + 2 + qsizetype(qstrlen("Photos/back\\slash.jpg")));
        QVERIFY(lines[0].endsWith("  Photos/back\\slash.jpg"));
        QVERIFY(lines[2].endsWith("  a b.txt"));

        const QString xxhsum = QStandardPaths::findExecutable(QStringLiteral("xxhsum"));
        // The checks above have already run by now; only the comparison with the real tool is
        // skipped.
        if (xxhsum.isEmpty())
            QSKIP("xxhsum (package xxhash) is not installed");
        const QString manifest = m_dir->filePath(QStringLiteral("disk.xxh128"));
        QFile f(manifest);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(r.out);
        // Closing writes out what QFile still buffers, so that xxhsum finds the whole manifest.
        f.close();
        QProcess check;
        // The manifest's paths are relative to the top of the medium, so xxhsum has to run there
        // to find the files.
        check.setWorkingDirectory(m_medium);
        check.start(xxhsum, {QStringLiteral("-c"), manifest});
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(check.readAllStandardOutput().count(": OK"), 3);
    }

    // verify's exit status and JSON: 0 intact, 1 with the damaged file
    // (one byte flipped, its date put back), 2 for a folder that is none.
    void verifyExitAndJson() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                      QStringLiteral("Disk"), QStringLiteral("--hash")})
                     .exitCode,
                 0);
        Run r = cli({QStringLiteral("verify"), QStringLiteral("Disk"), m_medium});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("0 damaged"), r.out);

        const QByteArray c = QFile::encodeName(m_medium + QStringLiteral("/Photos/c.jpg"));
        struct stat st {};
        QCOMPARE(::stat(c.constData(), &st), 0);
        {
            // ReadWrite keeps the contents, where WriteOnly would empty the file. Writing at
            // offset 2 turns "gamma" into "gaMma", still five bytes long. The block closes the
            // file before its times are set back, since a write flushed later would change the
            // date again.
            QFile f(QFile::decodeName(c));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(2));
            QVERIFY(f.putChar('M'));
        }
        // utimensat takes the access time first, then the modification time. With size and date as
        // before, only reading the contents can show the damage.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, c.constData(), times, 0), 0);

        r = cli(
            {QStringLiteral("--json"), QStringLiteral("verify"), QStringLiteral("Disk"), m_medium});
        QCOMPARE(r.exitCode, 1);
        const QJsonObject doc = r.json();
        QCOMPARE(doc.value(QStringLiteral("schema_version")).toInt(), 1);
        QCOMPARE(doc.value(QStringLiteral("volume")).toString(), QStringLiteral("Disk"));
        // The damaged file counts as verified too: three were checked and one of them is listed as
        // a problem.
        QCOMPARE(doc.value(QStringLiteral("verified")).toInt(), 3);
        QCOMPARE(doc.value(QStringLiteral("contents_checked")).toBool(), true);
        const QJsonArray problems = doc.value(QStringLiteral("problems")).toArray();
        QCOMPARE(problems.size(), 1);
        // Paths here start with a slash at the top of the volume, unlike those in the manifest.
        QCOMPARE(problems[0].toObject().value(QStringLiteral("path")).toString(),
                 QStringLiteral("/Photos/c.jpg"));
        QCOMPARE(problems[0].toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("damaged"));

        // Exit 2 keeps a check that could not be made apart from one that found damage. An unknown
        // volume name gives the same status as a missing folder.
        r = cli({QStringLiteral("verify"), QStringLiteral("Disk"),
                 m_dir->filePath(QStringLiteral("nowhere"))});
        QCOMPARE(r.exitCode, 2);
        r = cli({QStringLiteral("verify"), QStringLiteral("No such volume"), m_medium});
        QCOMPARE(r.exitCode, 2);
    }

    // Without hashes, verify says what it could not check.
    void verifyWithoutHashesSaysSo() {
        // Catalogued without --hash, so the catalog has nothing to compare the contents with.
        QCOMPARE(cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const Run r = cli({QStringLiteral("verify"), QStringLiteral("Disk"), m_medium});
        // Missing hashes are not damage, so the status stays 0 and only the text tells the user
        // that the contents of all three files remain unchecked.
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("Contents were not checked"), r.out);
        QVERIFY2(r.out.contains("3 files never checked"), r.out);
    }
};

QTEST_GUILESS_MAIN(TestCliHashes)
#include "test_cli_hashes.moc"
