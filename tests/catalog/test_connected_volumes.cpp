/*
 * Feeds hand-made mount table text through parsing and lookup and compares which catalogued tables
 * come out as connected, and at which folders. The folders are plain directories in one temporary
 * tree, filled before the tests run and shared by them; only the table text declares them mounted.
 * One test supplies the UUID lookups as lambdas, another lets a catalog database and a fixture
 * tree of device links answer them. The last test needs real mounts and skips itself where it may
 * not make them.
 */
#include "catalog/ConnectedVolumes.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/MarkerFile.h"
#include "store/Database.h"
#include "store/VolumeIdentity.h"
#include "tests/support/CatalogFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

using namespace kadrix;

namespace {

// One mountinfo line for a mount point as the kernel escapes it.
QByteArray mountLine(int id, const QByteArray& point, const char* type = "ext4",
                     const char* source = "/dev/sdb1") {
    // The point must arrive already escaped, since a raw blank would split it into two fields. The
    // type and source follow the lone dash, because the number of tags such as shared:1 before it
    // can vary.
    return QByteArray::number(id) + " 1 8:17 / " + point + " rw,relatime shared:1 - " + type + ' ' +
           source + " rw\n";
}

// Covers blanks and backslashes only, so the temporary path must hold no tab or newline. The
// folder my disk\x becomes my\040disk\134x.
QByteArray escaped(const QString& path) {
    QByteArray out;
    for (const char c : QFile::encodeName(path)) {
        if (c == ' ')
            out += "\\040";
        else if (c == '\\')
            out += "\\134";
        else
            out += c;
    }
    return out;
}

// Flattens the result to one comparable string: tables joined by semicolons, further mounts of a
// table appended with a plus, as in 1111=stick+stick bind. Only the last path component is kept,
// so the random temporary directory stays out of the expected values. An empty map gives an empty
// string.
QString describe(const ConnectedMap& found) {
    QStringList parts;
    for (const auto& [table, volume] : found) {
        QString text = table + QLatin1Char('=') + QDir(volume.mountPoint).dirName();
        for (const QString& other : volume.otherMounts)
            text += QLatin1Char('+') + QDir(other).dirName();
        parts << text;
    }
    return parts.join(QLatin1Char(';'));
}

}  // namespace

class TestConnectedVolumes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void findsMountedVolumes_data();
    void findsMountedVolumes();
    void findsThroughTheCatalogAndTheDiskLinks();
    void noticesAMountAndAnUnmount();

private:
    QTemporaryDir m_dir;
    QString at(const QString& name) const { return m_dir.filePath(name); }
};

void TestConnectedVolumes::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The media: markers as cataloguing writes them, a hostile one, and a
    // read-only medium without a marker.
    const std::vector<std::pair<QString, QString>> media = {
        {"stick", "1111"},      {"stick bind", "1111"},
        {"my disk\\x", "4444"}, {"hostile", "2222'; DROP TABLE \"Index\"; --\r\n../../etc"},
        {"away", "3333"},       {"readonly", ""},
    };
    for (const auto& [folder, marker] : media) {
        QVERIFY(QDir().mkpath(at(folder)));
        // An empty marker means no file is written, which leaves the UUID as the only way to
        // recognise that folder.
        if (!marker.isEmpty())
            QVERIFY(MarkerFile::write(at(folder), marker));
    }
}

void TestConnectedVolumes::findsMountedVolumes_data() {
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QString>("expected");
    const QByteArray stick = escaped(at("stick"));
    QTest::newRow("marker volume mounted") << mountLine(30, stick) << "1111=stick";
    QTest::newRow("read-only medium known by its UUID")
        << mountLine(31, escaped(at("readonly")), "iso9660", "/dev/sr0") << "2222=readonly";
    // The folder for 3333 exists with its marker, yet without a mount line it must not be found.
    QTest::newRow("unmounted medium is absent") << QByteArray() << QString();
    // Both folders carry marker 1111, so they fall under one table. The point stick appears twice
    // in the input but once in the result.
    QTest::newRow("two mounts of one medium")
        << mountLine(30, stick) + mountLine(32, escaped(at("stick bind"))) + mountLine(33, stick)
        << "1111=stick+stick bind";
    QTest::newRow("blanks and backslashes escaped in the mount point")
        << mountLine(34, escaped(at("my disk\\x"))) << "4444=my disk\\x";
    QTest::newRow("hostile marker names nothing catalogued")
        << mountLine(35, escaped(at("hostile"))) << QString();
    // The folder does hold marker 1111; the file system type alone rules it out.
    QTest::newRow("pseudo file system with a marker is no medium")
        << mountLine(36, stick, "proc", "proc") << QString();
    // The first line stops after the mount point; the complete line behind it must still be read.
    QTest::newRow("truncated line is skipped")
        << QByteArray("37 1 8:17 / ") + stick + "\n" +
               mountLine(38, escaped(at("readonly")), "iso9660", "/dev/sr0")
        << "2222=readonly";
}

void TestConnectedVolumes::findsMountedVolumes() {
    QFETCH(QByteArray, mountinfo);
    QFETCH(QString, expected);
    const std::set<QString> catalogued = {"1111", "2222", "3333", "4444"};
    MountIdentity identity;
    // An empty string stands for no UUID, so entries from other sources can be matched by marker
    // only.
    identity.uuidOf = [](const MountEntry& m) {
        return m.source == QLatin1String("/dev/sr0") ? QStringLiteral("ABCD-1234") : QString();
    };
    identity.tableOfUuid = [](const QString& uuid) -> std::optional<QString> {
        if (uuid == QLatin1String("ABCD-1234"))
            return QStringLiteral("2222");
        return std::nullopt;
    };
    QCOMPARE(describe(ConnectedVolumes::find(MountTable::parse(mountinfo), catalogued, identity)),
             expected);
}

// The catalog's volumes and UUID identities, the fixture's mount table and
// by-uuid links, as the program reads them.
void TestConnectedVolumes::findsThroughTheCatalogAndTheDiskLinks() {
    QTemporaryDir fixture;
    QVERIFY(QDir().mkpath(fixture.filePath("dev/disk/by-uuid")));
    // The link's name carries the UUID and its target equals the source in the mount line below;
    // the device itself need not exist.
    QVERIFY(QFile::link("/dev/kadrix-test-sr9", fixture.filePath("dev/disk/by-uuid/ABCD-1234")));
    QFile table(fixture.filePath("mountinfo"));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write(mountLine(40, escaped(at("stick"))) +
                mountLine(41, escaped(at("readonly")), "iso9660", "/dev/kadrix-test-sr9") +
                mountLine(42, escaped(at("away")) + "-gone"));
    // Closing flushes the text to disk before it is read through the drive system.
    table.close();
    Database db = test::newCatalog(fixture.filePath("catalog.db"));
    for (const char* id : {"1111", "2222", "3333"})
        test::addIndexedVolume(db, id, QStringLiteral("Volume ") + id, {});
    VolumeIdentityRecord r;
    r.kind = VolumeIdentityRecord::Kind::Uuid;
    r.tableName = "2222";
    // Stored in lower case while the link name is in upper case, so the match must not depend on
    // case.
    r.uuid = "abcd-1234";
    VolumeIdentity::store(db, r);
    LinuxDriveSystem drives(fixture.filePath("kadrix.ini"),
                            LinuxDriveSystem::Sources::fixture(fixture.path()));
    QCOMPARE(describe(ConnectedVolumes::find(db, drives)), "1111=stick;2222=readonly");
    QCOMPARE(ConnectedVolumes::connectedText(ConnectedVolumes::find(db, drives).at("1111")),
             "connected at " + at("stick"));
}

void TestConnectedVolumes::noticesAMountAndAnUnmount() {
    // A mount table of this test's own: other tests mount and unmount media
    // at the same time, and their changes must not count as ours.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("cannot have a mount table of its own here (needs root)");
    int changes = 0;
    // Created after the switch to a private mount namespace, so it watches that table.
    const MountWatch watch([&changes] { ++changes; });
    QVERIFY(watch.watching());
    // Nothing changed yet: the watch must not fire on its own.
    QTest::qWait(200);
    QCOMPARE(changes, 0);
    QTemporaryDir mnt;
    const QByteArray point = QFile::encodeName(mnt.path());
    if (::mount("kadrix-test", point.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here (needs root)");
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 2000);
    // One mount may be reported more than once; late reports must be counted before the unmount,
    // or they would pass for it.
    QTest::qWait(100);
    const int afterMount = changes;
    QVERIFY(::umount(point.constData()) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(changes > afterMount, 2000);
    QTest::qWait(200);
    const int afterUnmount = changes;
    // After things have settled, a further quiet period must add nothing, which catches a watch
    // that keeps firing.
    QTest::qWait(200);
    QCOMPARE(changes, afterUnmount);
}

// Provides an event loop without a display, which the timed waits rely on.
QTEST_GUILESS_MAIN(TestConnectedVolumes)
#include "test_connected_volumes.moc"
