// kadrix-cli orphans: the descriptions a re-catalogue left waiting, listed,
// attached and discarded from the command line.
#include "tests/support/DriveFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Exit status and both output streams of one run, filled by position in cli(). The status matters
// here as much as the text: 1 and 2 mean different refusals.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

}  // namespace

// Tests the waiting descriptions through the program alone: init() builds a catalog in which three
// of them wait, a test changes that, and waiting() reads the list back in a new process. What it
// sees has therefore been stored in the catalog file. init() and cleanup() run around each data
// row, so no row sees the decisions of another.
class TestCliOrphans : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_db;

    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // Opening for writing empties an existing file, so init() uses this both to create files and
    // to change one.
    void put(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    // "old path=text" of the waiting descriptions, as --json lists them.
    QStringList waiting(const QString& volume = {}) {
        // An entry reads "volume:old path=text", for example "Disk:/gone.txt=old text", in the
        // order the program lists them. Without a volume the list covers the whole catalog.
        QStringList args{QStringLiteral("orphans")};
        if (!volume.isEmpty())
            args << volume;
        const Run r = cli(args << QStringLiteral("--json"));
        QStringList out;
        for (const QJsonValue& v : r.json().value(QStringLiteral("orphans")).toArray()) {
            const QJsonObject o = v.toObject();
            out << o.value(QStringLiteral("volume")).toString() + QLatin1Char(':') +
                       o.value(QStringLiteral("old_path")).toString() + QLatin1Char('=') +
                       o.value(QStringLiteral("description")).toString();
        }
        return out;
    }

private Q_SLOTS:
    // Two volumes: Disk, catalogued again after a described file vanished and
    // another changed, and Other, with a waiting description of its own.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // The program is started from a folder of its own, with the two files it is copied with
        // beside it.
        for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QString::fromUtf8(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QString::fromUtf8(f)),
                     qPrintable(from));
        }
        // Sets the owner's rights outright, so that the copy can be started whatever rights came
        // with it.
        QFile::setPermissions(bin + QStringLiteral("/kadrix-cli"), QFileDevice::ReadOwner |
                                                                       QFileDevice::ExeOwner |
                                                                       QFileDevice::WriteOwner);
        m_program = bin + QStringLiteral("/kadrix-cli");
        m_db = path(QStringLiteral("cat.mdb"));
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("system"))));
        // Child processes inherit this, so it is set before the first one starts and gives every
        // run the same locale.
        qputenv("LC_ALL", "C.UTF-8");
        put(QStringLiteral("disk/A/f.txt"), "hello");
        put(QStringLiteral("disk/gone.txt"), "gone");
        put(QStringLiteral("disk/new.txt"), "new");
        put(QStringLiteral("disk/keep.txt"), "keep");
        put(QStringLiteral("other/o.txt"), "o");
        QProcess p;
        // Started directly rather than through cli(), which would put --db with the new file's
        // path in front.
        p.start(m_program, {QStringLiteral("new"), m_db});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        // Disk is catalogued before Other; aDeletedVolumesWaitByItsTable() relies on Other being
        // the second volume.
        for (const auto& [folder, name] :
             {std::pair{"disk", "Disk"}, std::pair{"other", "Other"}}) {
            QCOMPARE(cli({QStringLiteral("catalog"), path(QLatin1String(folder)),
                          QStringLiteral("--name"), QLatin1String(name)})
                         .exitCode,
                     0);
        }
        // Four descriptions for three outcomes: gone.txt and o.txt will vanish, A/f.txt will
        // change and keep.txt stays as it is. new.txt gets none, which leaves it free as a target
        // for --attach.
        for (const auto& [volume, entry, text] :
             {std::tuple{"Disk", "gone.txt", "old text"}, std::tuple{"Disk", "A/f.txt", "grew"},
              std::tuple{"Disk", "keep.txt", "kept"}, std::tuple{"Other", "o.txt", "other's"}}) {
            QCOMPARE(cli({QStringLiteral("describe"), QLatin1String(volume), QLatin1String(entry),
                          QLatin1String(text)})
                         .exitCode,
                     0);
        }
        QVERIFY(QFile::remove(path(QStringLiteral("disk/gone.txt"))));
        // Grows the file from 5 to 13 bytes. A changed file loses its description to the waiting
        // list even though its path is still there.
        put(QStringLiteral("disk/A/f.txt"), "hello, longer");
        QVERIFY(QFile::remove(path(QStringLiteral("other/o.txt"))));
        // The files must have changed by now, for it is this second catalogue run that leaves
        // descriptions waiting. Each volume has at least one, so both runs have to announce it.
        for (const char* folder : {"disk", "other"}) {
            const Run r = cli({QStringLiteral("catalog"), path(QLatin1String(folder)),
                               QStringLiteral("--keep-descriptions")});
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.out.contains("left waiting (kadrix-cli orphans)"), r.out.constData());
        }
    }
    void cleanup() { m_dir.reset(); }

    void listing() {
        // The lists are compared in order. keep.txt is absent because its file didn't change and
        // kept its description.
        QCOMPARE(waiting(), (QStringList{"Disk:/gone.txt=old text", "Disk:/A/f.txt=grew",
                                         "Other:/o.txt=other's"}));
        // The volume is called Other, so its name is matched without regard to case.
        QCOMPARE(waiting(QStringLiteral("other")), QStringList{"Other:/o.txt=other's"});
        const Run json =
            cli({QStringLiteral("orphans"), QStringLiteral("Disk"), QStringLiteral("--json")});
        QCOMPARE(json.json().value(QStringLiteral("schema_version")).toInt(), 1);
        const QJsonObject first =
            json.json().value(QStringLiteral("orphans")).toArray().at(0).toObject();
        // The form in which the catalog keeps the old entry: a backslash path followed by the
        // size, here the 4 bytes of "gone". old_path gives the same entry as /gone.txt.
        QCOMPARE(first.value(QStringLiteral("stored_path")).toString(),
                 QStringLiteral("\\gone.txt . . . (4 bytes)"));
        // Ten minutes leave room for a slow machine between init() and this check.
        QVERIFY2(QDateTime::fromString(first.value(QStringLiteral("since")).toString(), Qt::ISODate)
                         .secsTo(QDateTime::currentDateTimeUtc()) < 600,
                 json.out.constData());

        const Run text = cli({QStringLiteral("orphans"), QStringLiteral("Disk")});
        QCOMPARE(text.exitCode, 0);
        // trimmed() takes off the last line break, which would otherwise give an empty fourth
        // element. The three lines are the heading and Disk's two descriptions.
        const QList<QByteArray> lines = text.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("VOLUME  OLD PATH"), text.out.constData());
        QVERIFY2(lines[1].startsWith("Disk") && lines[1].contains("/gone.txt") &&
                     lines[1].endsWith("old text"),
                 text.out.constData());

        QCOMPARE(
            cli({QStringLiteral("orphans"), QStringLiteral("Disk"), QStringLiteral("--discard")})
                .exitCode,
            0);
        // An empty list is said in a sentence, without the heading.
        QCOMPARE(cli({QStringLiteral("orphans"), QStringLiteral("Disk")}).out,
                 QByteArray("No descriptions wait.\n"));
    }

    // Each command line, its exit status, what it says, and what waits after.
    void decisions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");  // in standard output, or else in standard error
        QTest::addColumn<QStringList>("left");
        // What waits after init(). The refused rows expect exactly this list, which shows that a
        // refusal changes nothing.
        const QStringList all{"Disk:/gone.txt=old text", "Disk:/A/f.txt=grew",
                              "Other:/o.txt=other's"};
        QTest::newRow("attach") << QStringList{"Disk", "--attach", "/gone.txt", "new.txt"} << 0
                                << "Attached \"old text\" to new.txt."
                                << QStringList{"Disk:/A/f.txt=grew", "Other:/o.txt=other's"};
        // Both paths may be typed with backslashes, while the list shows /A/f.txt. The target is
        // the changed file itself, which has no description since the second run, and the answer
        // repeats it as typed.
        QTest::newRow("attach back to the changed file, backslashes")
            << QStringList{"Disk", "--attach", "\\A\\f.txt", "A\\f.txt"} << 0
            << "Attached \"grew\" to A\\f.txt."
            << QStringList{"Disk:/gone.txt=old text", "Other:/o.txt=other's"};
        // keep.txt still has "kept", and attaching doesn't overwrite it. Status 1 stands for a
        // well-formed command that can't be carried out.
        QTest::newRow("attach onto a described entry: refused")
            << QStringList{"Disk", "--attach", "/gone.txt", "keep.txt"} << 1
            << "cannot attach: \"keep.txt\" has a description of its own" << all;
        QTest::newRow("attach to no entry")
            << QStringList{"Disk", "--attach", "/gone.txt", "nowhere"} << 1
            << "cannot attach: no entry \"nowhere\"" << all;
        // new.txt is an entry of the volume, but that isn't enough: the old path must be one that
        // waits.
        QTest::newRow("attach what does not wait")
            << QStringList{"Disk", "--attach", "/new.txt", "new.txt"} << 1
            << "cannot attach: no description waits for \"/new.txt\"" << all;
        // Status 2 stands for a command line that is wrong in itself, here for want of the third
        // argument.
        QTest::newRow("attach without NEWPATH") << QStringList{"Disk", "--attach", "/gone.txt"} << 2
                                                << "--attach needs VOLUME OLDPATH NEWPATH" << all;
        // The old path is found without its leading slash too.
        QTest::newRow("discard one") << QStringList{"Disk", "--discard", "gone.txt"} << 0
                                     << "Discarded 1 waiting description."
                                     << QStringList{"Disk:/A/f.txt=grew", "Other:/o.txt=other's"};
        // Without a path, --discard takes everything that waits for the volume: gone.txt and
        // A/f.txt, but not Other's.
        QTest::newRow("discard a volume's")
            << QStringList{"Disk", "--discard"} << 0 << "Discarded 2 waiting descriptions."
            << QStringList{"Other:/o.txt=other's"};
        QTest::newRow("discard what does not wait")
            << QStringList{"Disk", "--discard", "new.txt"} << 1
            << "cannot discard: no description waits for \"new.txt\"" << all;
        // There is no discarding for the whole catalog at once: a volume has to be named.
        QTest::newRow("discard without a volume")
            << QStringList{"--discard"} << 2 << "--discard needs VOLUME" << all;
        QTest::newRow("attach and discard together")
            << QStringList{"Disk", "--attach", "--discard"} << 2 << "" << all;
        QTest::newRow("a path without a decision")
            << QStringList{"Disk", "/gone.txt"} << 2
            << "OLDPATH and NEWPATH go with --attach or --discard" << all;
        QTest::newRow("no such volume")
            << QStringList{"Nobody", "--discard"} << 1 << "no volume named \"Nobody\"" << all;
    }
    void decisions() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QStringList, left);
        const Run r = cli(QStringList{QStringLiteral("orphans")} + args);
        QCOMPARE(r.exitCode, exitCode);
        // Success is reported on standard output, a refusal on standard error.
        const QByteArray where = exitCode == 0 ? r.out : r.err;
        QVERIFY2(where.contains(said.toUtf8()), (r.out + r.err).constData());
        // Checked after refusals as well, where the list must be unchanged.
        QCOMPARE(waiting(), left);
    }

    // The volume gone from the catalog: its waiting descriptions are still
    // listed by its table name and can be discarded by it.
    void aDeletedVolumesWaitByItsTable() {
        // The table name has to be read while the volume still exists. Index 1 is Other; if it
        // were missing, the chain would end in an empty string, which the check below catches.
        const QString table = cli({QStringLiteral("volumes"), QStringLiteral("--json")})
                                  .json()
                                  .value(QStringLiteral("volumes"))
                                  .toArray()
                                  .at(1)
                                  .toObject()
                                  .value(QStringLiteral("table"))
                                  .toString();
        QVERIFY(!table.isEmpty());
        QCOMPARE(cli({QStringLiteral("delete"), QStringLiteral("Other")}).exitCode, 0);
        const Run r = cli({QStringLiteral("orphans")});
        // With the volume's name gone, its table name stands in the VOLUME column, two blanks
        // before the path.
        QVERIFY2(r.out.contains(table.toUtf8() + "  /o.txt"), r.out.constData());
        // The table name is accepted where a volume name is expected, and the discard leaves
        // Disk's two descriptions alone.
        QCOMPARE(cli({QStringLiteral("orphans"), table, QStringLiteral("--discard")}).exitCode, 0);
        QCOMPARE(waiting(), (QStringList{"Disk:/gone.txt=old text", "Disk:/A/f.txt=grew"}));
    }
};

QTEST_GUILESS_MAIN(TestCliOrphans)
#include "test_cli_orphans.moc"
