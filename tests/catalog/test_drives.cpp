/*
 * Tests how mounted file systems and mapped folders become drives with letters, from the text of a
 * mount table up to the finished drive list. The lower steps (parsing, file system and device
 * classification, letter assignment, serials, list texts) are checked mainly on literal data, many
 * of them through data tables. The tests of the whole drive system build a temporary folder
 * holding a mount table, a settings file and sometimes disk links, and point LinuxDriveSystem at
 * it. Settings files carry state between drive systems: letters written by one are expected to be
 * found by the next. Disk space comes from the machine, so the tests check only its range.
 */
#include "CatalogTestSupport.h"
#include "catalog/DriveLetters.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/MountTable.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace kadrix;
using namespace kadrix::test;

// QTest stores table cells by meta type, so BlockDeviceInfo must be declared before addColumn and
// QFETCH use it. The macro specialises a template and has to stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(kadrix::MountEntry)
Q_DECLARE_METATYPE(kadrix::BlockDeviceInfo)

namespace {

// Builds one mount table line with parent 1, root "/" and one optional field before the lone
// hyphen. For example, id 2, "0:5", /proc, proc, proc gives "2 1 0:5 / /proc rw,relatime shared:1
// - proc proc rw".
QByteArray mountLine(int id, const char* dev, const QString& point, const char* type,
                     const char* source) {
    QByteArray p = QFile::encodeName(point);
    // Fields are separated by blanks, so a blank inside the path would shift those after it. "my
    // stick" is written as "my\040stick", the kernel's own form. Other characters the kernel
    // escapes, such as tabs, are not converted here.
    p.replace(" ", "\\040");
    return QByteArray::number(id) + " 1 " + dev + " / " + p + " rw,relatime shared:1 - " + type +
           ' ' + source + " rw\n";
}

// The drive list's texts without the disk space, which is the machine's.
QStringList entryTexts(DriveSystem& drives) {
    QStringList texts;
    // Rebuilding the entry from letter, folder and label leaves the space at its default, so
    // listText() prints just "c: [/]" and the expected texts hold on any machine.
    for (const DriveInfo& d : drives.drives())
        texts << DriveInfo{d.letter, d.folder, d.label}.listText();
    return texts;
}

// Joins the mappings as "c=/ d=/data" in list order, so a comparison with this text checks the
// order as well as the letters.
QString lettersText(const std::vector<DriveMapping>& list) {
    QStringList out;
    for (const DriveMapping& m : list)
        out << QString(m.letter) + QLatin1Char('=') + m.folder;
    return out.join(QLatin1Char(' '));
}

}  // namespace

// QTest runs the slots in the order declared here. A slot whose name ends in _data fills the table
// for its namesake, which then runs once per row. The class has no data members, so each test
// builds its own fixture.
class TestDrives : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseMountInfo();
    void realFileSystems_data();
    void realFileSystems();
    void driveTypes_data();
    void driveTypes();
    void blockDeviceFromSysfs_data();
    void blockDeviceFromSysfs();
    void mountOfFolder();
    void letters_data();
    void letters();
    void mediaTakeBackFolderLetters_data();
    void mediaTakeBackFolderLetters();
    void driveListFromSettingsAndMounts();
    void foldersTakeBackTheLeastRecentlyUsedLetter();
    void mappingsAtOnceTakeDifferentLetters();
    void bindMountsOfListedDevicesAreNoDrives();
    void mountedMediumIsListedWhenFoldersTookEveryLetter();
    void labelOfAFuseMountThroughItsSource();
    void fixtureFolderFromTheEnvironment();
    void missingFolderHasNoRoot();
    void rootDriveMeasures();
    void serialFromUuid_data();
    void serialFromUuid();
    void listText_data();
    void listText();
};

void TestDrives::parseMountInfo() {
    // The number of optional fields before the hyphen differs: none for /proc, two for the stick.
    // Type and source must therefore be found from the hyphen, not at a fixed position.
    const QByteArray text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "90 28 8:17 / /media/me/MY\\040PHOTOS rw,nosuid shared:5 master:1 - vfat /dev/sdb1 rw\n"
        "broken line\n"
        "91 28 0:50 / /mnt/nas rw - nfs4 server:/export rw,vers=4.2\n";
    const std::vector<MountEntry> m = MountTable::parse(text);
    // Five lines give four entries: "broken line" is dropped without ending the parse, so index 3
    // is the nfs4 mount that follows it.
    QCOMPARE(m.size(), std::size_t(4));
    QCOMPARE(m[1].mountPoint, QStringLiteral("/"));
    QCOMPARE(m[1].major, 254u);
    QCOMPARE(m[2].mountPoint, QStringLiteral("/media/me/MY PHOTOS"));
    QCOMPARE(m[2].fsType, QStringLiteral("vfat"));
    QCOMPARE(m[2].source, QStringLiteral("/dev/sdb1"));
    QCOMPARE(m[2].major, 8u);
    QCOMPARE(m[2].minor, 17u);
    QCOMPARE(m[3].fsType, QStringLiteral("nfs4"));
    QCOMPARE(m[3].source, QStringLiteral("server:/export"));
    // The live table always has a root.
    bool root = false;
    // This reads the table of the running system, so it can check only what holds on every
    // machine.
    for (const MountEntry& e : MountTable::read())
        root = root || e.mountPoint == "/";
    QVERIFY(root);
}

// Neither column decides alone. tmpfs counts at /mnt/ram but not at /tmp, /dev/shm or below /run;
// vfat counts at /media/me/STICK but not at /boot/efi.
void TestDrives::realFileSystems_data() {
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("real");
    // The root gets c: by rule when letters are assigned. If it counted as a mount too, it would
    // ask for a second letter.
    QTest::newRow("the root is c:, not another") << "/"
                                                 << "ext4" << false;
    QTest::newRow("USB stick") << "/media/me/STICK"
                               << "vfat" << true;
    QTest::newRow("second disk") << "/data"
                                 << "xfs" << true;
    QTest::newRow("network share") << "/mnt/nas"
                                   << "nfs4" << true;
    QTest::newRow("user's RAM disk") << "/mnt/ram"
                                     << "tmpfs" << true;
    QTest::newRow("proc") << "/proc"
                          << "proc" << false;
    QTest::newRow("sysfs") << "/sys"
                           << "sysfs" << false;
    QTest::newRow("cgroup") << "/sys/fs/cgroup/cpu"
                            << "cgroup" << false;
    QTest::newRow("devpts") << "/dev/pts"
                            << "devpts" << false;
    QTest::newRow("system tmpfs in /run") << "/run/user/1000"
                                          << "tmpfs" << false;
    QTest::newRow("/dev/shm") << "/dev/shm"
                              << "tmpfs" << false;
    QTest::newRow("/tmp") << "/tmp"
                          << "tmpfs" << false;
    QTest::newRow("EFI system partition") << "/boot/efi"
                                          << "vfat" << false;
    QTest::newRow("snap") << "/snap/core/1"
                          << "squashfs" << false;
    QTest::newRow("container overlay") << "/var/lib/docker/x"
                                       << "overlay" << false;
    QTest::newRow("anything under /run") << "/run/media/x"
                                         << "vfat" << false;
    QTest::newRow("gvfs") << "/home/me/.gvfs"
                          << "fuse.gvfsd-fuse" << false;
}

// Only the mount point and the type are set, so the answer must follow from these two, with device
// numbers and source left at their defaults.
void TestDrives::realFileSystems() {
    QFETCH(QString, point);
    QFETCH(QString, type);
    QFETCH(bool, real);
    MountEntry m;
    m.mountPoint = point;
    m.fsType = type;
    QCOMPARE(MountTable::isRealFileSystem(m), real);
}

// The codes, as the rows use them: 2 removable, 3 fixed, 4 network, 5 optical, 6 RAM disk, 0
// unknown.
void TestDrives::driveTypes_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<unsigned>("major");
    QTest::addColumn<BlockDeviceInfo>("device");
    QTest::addColumn<int>("code");
    // Stands for a mount whose block device was not found, which leaves the file system type and
    // the major number to decide. The fields of the filled-in values are found, removable, usb and
    // disk name, in that order.
    const BlockDeviceInfo none;
    const BlockDeviceInfo fixed{true, false, false, "sda"};
    // iso9660 and udf mean an optical disc by type alone: the udf row gives 5 with no device
    // information at all.
    QTest::newRow("iso9660") << "iso9660" << 11u << BlockDeviceInfo{true, true, false, "sr0"} << 5;
    QTest::newRow("udf") << "udf" << 11u << none << 5;
    QTest::newRow("nfs") << "nfs" << 0u << none << 4;
    QTest::newRow("cifs") << "cifs" << 0u << none << 4;
    QTest::newRow("sshfs") << "fuse.sshfs" << 0u << none << 4;
    QTest::newRow("9p") << "9p" << 0u << none << 4;
    QTest::newRow("tmpfs") << "tmpfs" << 0u << none << 6;
    QTest::newRow("ramfs") << "ramfs" << 0u << none << 6;
    QTest::newRow("removable flag")
        << "vfat" << 8u << BlockDeviceInfo{true, true, false, "sdb"} << 2;
    // A USB disk reports itself as not removable, yet counts as 2 because of the usb field. Either
    // of the two flags is enough.
    QTest::newRow("USB disk") << "ext4" << 8u << BlockDeviceInfo{true, false, true, "sdc"} << 2;
    // Neither flag is set for the card, just as for the NVMe disk below, which is expected to be
    // 3. The major number or the disk name has to tell them apart.
    QTest::newRow("SD card") << "exfat" << 179u << BlockDeviceInfo{true, false, false, "mmcblk0"}
                             << 2;
    // The removable flag is set here as for the stick sdb, but the result is 5, not 2. The optical
    // check must win over the removable one, even for a type that is not a disc format.
    QTest::newRow("optical as a block device")
        << "hfsplus" << 11u << BlockDeviceInfo{true, true, false, "sr1"} << 5;
    QTest::newRow("fixed disk") << "ext4" << 8u << fixed << 3;
    QTest::newRow("NVMe") << "xfs" << 259u << BlockDeviceInfo{true, false, false, "nvme0n1"} << 3;
    // A major of 0 with no device found does not by itself mean unknown: btrfs and overlay are
    // expected as fixed, while the unrecognised fuse type below gives 0.
    QTest::newRow("btrfs without its own device") << "btrfs" << 0u << none << 3;
    QTest::newRow("overlay on a disk") << "overlay" << 0u << none << 3;
    QTest::newRow("unknown fuse") << "fuse.mystery" << 0u << none << 0;
}

void TestDrives::driveTypes() {
    QFETCH(QString, type);
    QFETCH(unsigned, major);
    QFETCH(BlockDeviceInfo, device);
    QFETCH(int, code);
    MountEntry m;
    m.fsType = type;
    m.major = major;
    QCOMPARE(MountTable::driveTypeOf(m, device), code);
}

void TestDrives::blockDeviceFromSysfs_data() {
    QTest::addColumn<QString>("devicePath");  // below sys/devices
    QTest::addColumn<bool>("partition");
    QTest::addColumn<QString>("removable");
    QTest::addColumn<BlockDeviceInfo>("expected");
    // The only path with a usb part is the one expected to report usb. The expected name is the
    // whole disk's, sdb, although the number looked up belongs to its partition sdb1.
    QTest::newRow("USB stick partition")
        << "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb" << true
        << "1" << BlockDeviceInfo{true, true, true, "sdb"};
    QTest::newRow("internal disk partition")
        << "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda" << true << "0"
        << BlockDeviceInfo{true, false, false, "sda"};
    QTest::newRow("whole optical disc") << "pci0000:00/ata2/host1/block/sr0" << false << "1"
                                        << BlockDeviceInfo{true, true, false, "sr0"};
}

// Builds a small copy of the sysfs layout: dev/block/8:17 links to a device folder, and a
// partition's folder lies inside its disk's. The lookup has to follow the link and, for a
// partition, go up one level to find the disk's name and its removable file.
void TestDrives::blockDeviceFromSysfs() {
    QFETCH(QString, devicePath);
    QFETCH(bool, partition);
    QFETCH(QString, removable);
    QFETCH(BlockDeviceInfo, expected);
    QTemporaryDir sys;
    const QString disk = sys.filePath("devices/" + devicePath);
    // For a partition, ".../block/sdb" becomes ".../block/sdb/sdb1"; for a whole disc the disk
    // folder is the node itself. Creating the node's path creates the disk folder too.
    const QString node = partition ? disk + "/" + QFileInfo(disk).fileName() + "1" : disk;
    QVERIFY(QDir().mkpath(node));
    QVERIFY(QDir().mkpath(sys.filePath("dev/block")));
    // The file is written in the disk's folder only, so a lookup that stayed in the partition's
    // folder would not find the flag. The line break is part of what sysfs delivers and must not
    // spoil the value.
    QVERIFY(writeFile(disk + "/removable", removable.toUtf8() + "\n"));
    if (partition)
        QVERIFY(writeFile(node + "/partition", "1\n"));
    // Each row uses number 8:17, the optical disc included. The result therefore has to come from
    // the link's target, not from the number.
    QVERIFY(QFile::link(node, sys.filePath("dev/block/8:17")));
    const BlockDeviceInfo got = MountTable::blockDevice(sys.path(), 8, 17);
    QCOMPARE(got.found, expected.found);
    QCOMPARE(got.removable, expected.removable);
    QCOMPARE(got.usb, expected.usb);
    QCOMPARE(got.diskName, expected.diskName);
    // A number without a link under dev/block is reported as not found.
    QVERIFY(!MountTable::blockDevice(sys.path(), 8, 99).found);
}

// The mount of a folder is the one with the longest matching mount point, compared by whole path
// parts. /media/abc begins with the text of /media/a and /media/ab but lies in neither, so it
// falls back to the root. The root entry also means that each lookup here has a result to
// dereference.
void TestDrives::mountOfFolder() {
    const std::vector<MountEntry> m = MountTable::parse(
        "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
        "2 1 8:17 / /media/a rw - vfat /dev/sdb1 rw\n"
        "3 2 8:33 / /media/a/b rw - vfat /dev/sdc1 rw\n"
        "4 1 8:49 / /media/ab rw - vfat /dev/sdd1 rw\n");
    QCOMPARE(MountTable::mountOf(m, "/media/a/b/c")->source, QStringLiteral("/dev/sdc1"));
    // A mount point belongs to its own mount, not to the one around it.
    QCOMPARE(MountTable::mountOf(m, "/media/a/b")->source, QStringLiteral("/dev/sdc1"));
    QCOMPARE(MountTable::mountOf(m, "/media/a/x")->source, QStringLiteral("/dev/sdb1"));
    QCOMPARE(MountTable::mountOf(m, "/media/abc")->source, QStringLiteral("/dev/vda"));
    // A later mount on the same point hides the earlier one.
    const std::vector<MountEntry> stacked = MountTable::parse(
        "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
        "2 1 8:17 / /media/a rw - vfat /dev/sdb1 rw\n"
        "3 1 8:33 / /media/a rw - iso9660 /dev/sr0 ro\n");
    QCOMPARE(MountTable::mountOf(stacked, "/media/a/x")->fsType, QStringLiteral("iso9660"));
}

// "drives" is the complete result sorted by letter; "added" holds just the mappings that the
// settings did not have yet, which are the ones to write back.
void TestDrives::letters_data() {
    QTest::addColumn<QStringList>("configured");  // "e=/media/me/PHOTOS"
    QTest::addColumn<QStringList>("mounts");
    QTest::addColumn<QString>("drives");
    QTest::addColumn<QString>("added");
    QTest::newRow("c alone") << QStringList{} << QStringList{} << "c=/"
                             << "";
    // Mounts take letters in table order, starting at d:. The letters a: and b: stay unused unless
    // the settings name them.
    QTest::newRow("mounts get d, e, ...")
        << QStringList{} << QStringList{"/media/me/A", "/data"} << "c=/ d=/media/me/A e=/data"
        << "d=/media/me/A e=/data";
    // The settings hold e: and d:, so /mnt/new gets f:. The mount "/media/me/PHOTOS/" must match
    // the configured folder despite its trailing slash, or it would be listed a second time under
    // a new letter.
    QTest::newRow("settings first, the rest next free")
        << QStringList{"e=/media/me/PHOTOS", "d=/data"}
        << QStringList{"/data", "/media/me/PHOTOS/", "/mnt/new"}
        << "c=/ d=/data e=/media/me/PHOTOS f=/mnt/new"
        << "f=/mnt/new";
    // The letter is stored in lower case, and the folder is listed although it is not among the
    // mounts.
    QTest::newRow("any folder may be mapped, upper case letter too")
        << QStringList{"A=/home/me/floppy"} << QStringList{} << "a=/home/me/floppy c=/"
        << "";
    // A configured c: is dropped rather than moved to another letter, so /x still gets d:.
    QTest::newRow("c stays the root")
        << QStringList{"c=/elsewhere"} << QStringList{"/x"} << "c=/ d=/x"
        << "d=/x";
    // From d: to z: there are 23 letters for 30 mounts. /m0 gets d: and /m22 gets z:, while /m23
    // to /m29 are left out without an error.
    QTest::newRow("letters run out") << QStringList{} <<
        [] {
            QStringList m;
            for (int i = 0; i < 30; ++i)
                m << QStringLiteral("/m%1").arg(i);
            return m;
        }() <<
        [] {
            QStringList d{"c=/"};
            for (int i = 0; i < 23; ++i)
                d << QStringLiteral("%1=/m%2").arg(QChar('d' + i)).arg(i);
            return d.join(' ');
        }() <<
        [] {
            // The same list without c:, since the root's mapping is not one to be written back.
            QStringList d;
            for (int i = 0; i < 23; ++i)
                d << QStringLiteral("%1=/m%2").arg(QChar('d' + i)).arg(i);
            return d.join(' ');
        }();
}

void TestDrives::letters() {
    QFETCH(QStringList, configured);
    QFETCH(QStringList, mounts);
    QFETCH(QString, drives);
    QFETCH(QString, added);
    std::vector<DriveMapping> c;
    // The text is split by position: "e=/data" gives the letter e and, from index 2, the folder
    // /data.
    for (const QString& s : configured)
        c.push_back({s[0], s.mid(2)});
    const DriveLetters l =
        DriveLetters::assign(c, std::vector<QString>(mounts.begin(), mounts.end()));
    QCOMPARE(lettersText(l.drives), drives);
    QCOMPARE(lettersText(l.added), added);
}

// A mounted medium with no letter free takes the first letter of the
// take-back order that a folder (not another medium) holds.
void TestDrives::mediaTakeBackFolderLetters_data() {
    QTest::addColumn<QStringList>("configured");
    QTest::addColumn<QStringList>("mounts");
    QTest::addColumn<QString>("takeBack");
    QTest::addColumn<QString>("changed");  // the letters that differ from "configured"
    QTest::addColumn<QString>("added");
    QStringList folders;
    // Fills every letter from d=/f0 to z=/f22, so that no medium can get one without taking it
    // back.
    for (int i = 0; i < 23; ++i)
        folders << QStringLiteral("%1=/f%2").arg(QChar('d' + i)).arg(i);
    QTest::newRow("after 23 folders, a medium") << folders << QStringList{"/media/SD"} << "kd"
                                                << "k=/media/SD"
                                                << "k=/media/SD";
    // The media are served in mount order: SD takes k:, CD takes d:, and z: is not needed.
    // "changed" is sorted by letter, while "added" keeps the order of assignment, hence the two
    // different texts.
    QTest::newRow("two media, two folders give way")
        << folders << QStringList{"/media/SD", "/media/CD"} << "kdz"
        << "d=/media/CD k=/media/SD"
        << "k=/media/SD d=/media/CD";
    QStringList withMedium = folders;
    // Index 7 is k:, as d plus 7. The letter now belongs to a mounted medium, so although k heads
    // the order "ke" it is passed over and the new medium gets e:.
    withMedium[7] = QStringLiteral("k=/media/OLD");
    QTest::newRow("a medium's letter is not given up")
        << withMedium << QStringList{"/media/OLD", "/media/SD"} << "ke"
        << "e=/media/SD"
        << "e=/media/SD";
    QTest::newRow("no letter to take back: not listed") << folders << QStringList{"/media/SD"} << ""
                                                        << ""
                                                        << "";
}

void TestDrives::mediaTakeBackFolderLetters() {
    QFETCH(QStringList, configured);
    QFETCH(QStringList, mounts);
    QFETCH(QString, takeBack);
    QFETCH(QString, changed);
    QFETCH(QString, added);
    std::vector<DriveMapping> c;
    for (const QString& s : configured)
        c.push_back({s[0], s.mid(2)});
    std::vector<QChar> order(takeBack.begin(), takeBack.end());
    const DriveLetters l =
        DriveLetters::assign(c, std::vector<QString>(mounts.begin(), mounts.end()), order);
    // c: and the 23 letters after it. Taking back a letter replaces a folder, so the count stays
    // at 24 in every row, also in the one where the medium finds no place.
    QCOMPARE(l.drives.size(), std::size_t(24));
    QStringList differs;
    for (const DriveMapping& d : l.drives) {
        // c: is left out because it is not in "configured" and would otherwise show up as a
        // change.
        if (d.letter != QLatin1Char('c') &&
            !configured.contains(QString(d.letter) + QLatin1Char('=') + d.folder))
            differs << QString(d.letter) + QLatin1Char('=') + d.folder;
        // The medium flag must be set exactly for folders that are among the mounts; the root is
        // not passed in as one, so its flag is expected to be false.
        QCOMPARE(d.medium, mounts.contains(d.folder));
    }
    QCOMPARE(differs.join(QLatin1Char(' ')), changed);
    QCOMPARE(lettersText(l.added), added);
}

void TestDrives::driveListFromSettingsAndMounts() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kadrix.ini");
    const QString photos = dir.filePath("PHOTOS");
    const QString stick = dir.filePath("my stick");
    const QString nas = dir.filePath("nas");
    for (const QString& f : {photos, stick, nas})
        QVERIFY(QDir().mkpath(f));
    QVERIFY(writeFile(ini, "[Environment]\r\nDrive=e:\r\n[Drives]\r\ne=" + photos.toUtf8() +
                               "\r\n; a comment\r\n"));
    const QString mountinfo = dir.filePath("mountinfo");
    // Of the six mounts, /proc is no real file system and the folder "gone" was not created, so
    // neither is listed. The photos have e: from the settings, so the stick gets d: and the share
    // f:.
    QVERIFY(writeFile(mountinfo, mountLine(1, "254:0", "/", "ext4", "/dev/vda") +
                                     mountLine(2, "0:5", "/proc", "proc", "proc") +
                                     mountLine(3, "8:17", photos, "vfat", "/dev/sdb1") +
                                     mountLine(4, "8:33", stick, "vfat", "/dev/sdc1") +
                                     mountLine(5, "0:40", nas, "nfs4", "server:/x") +
                                     mountLine(6, "8:49", dir.filePath("gone"), "ext4", "/dev/x")));
    LinuxDriveSystem::Sources sources;
    sources.mountInfo = mountinfo;
    // Neither folder exists, so no device details or labels of the machine can reach the results.
    // The share's type then has to follow from nfs4 alone.
    sources.sysRoot = dir.filePath("nosys");
    sources.diskById = dir.filePath("nodisk");
    {
        LinuxDriveSystem drives(ini, sources);
        QCOMPARE(entryTexts(drives), (QStringList{"c: [/]", "d: [" + stick + "]",
                                                  "e: [" + photos + "]", "f: [" + nas + "]"}));
        // The letter's case does not matter when a root such as "F:\" is looked up.
        QCOMPARE(drives.folderOf("F:\\"), nas);
        QCOMPARE(drives.driveType("f:\\"), int(kDriveNetwork));
        // A letter that nobody holds gives an empty folder and the "no root" type instead of an
        // error.
        QCOMPARE(drives.folderOf("q:\\"), QString());
        QCOMPARE(drives.driveType("q:\\"), int(kDriveNoRoot));
    }
    // The new letters were written back; the other lines are untouched.
    IniFile file(ini);
    QCOMPARE(file.readWhole("Drives", "d"), std::optional<QString>(stick));
    QCOMPARE(file.readWhole("Drives", "f"), std::optional<QString>(nas));
    QCOMPARE(file.read("Environment", "Drive"), std::optional<QString>("e:"));
    QVERIFY(readFile(ini).contains("; a comment"));
    // Next run, with the mounts listed in another order, the letters hold.
    QVERIFY(writeFile(mountinfo, mountLine(1, "254:0", "/", "ext4", "/dev/vda") +
                                     mountLine(5, "0:40", nas, "nfs4", "server:/x") +
                                     mountLine(4, "8:33", stick, "vfat", "/dev/sdc1")));
    LinuxDriveSystem again(ini, sources);
    QCOMPARE(entryTexts(again), (QStringList{"c: [/]", "d: [" + stick + "]", "e: [" + photos + "]",
                                             "f: [" + nas + "]"}));
}

void TestDrives::missingFolderHasNoRoot() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kadrix.ini");
    // The settings give x: a folder that does not exist. The drive must then report no root, a
    // total of zero and no serial, rather than figures of the file system around it.
    QVERIFY(writeFile(ini, "[Drives]\r\nx=" + dir.filePath("absent").toUtf8() + "\r\n"));
    QVERIFY(writeFile(dir.filePath("mountinfo"), mountLine(1, "254:0", "/", "ext4", "/dev/vda")));
    // fixture() expects the mount table in the given folder under the name "mountinfo", so the
    // file written above must have that name.
    LinuxDriveSystem drives(ini, LinuxDriveSystem::Sources::fixture(dir.path()));
    QCOMPARE(drives.driveType("x:\\"), int(kDriveNoRoot));
    QCOMPARE(drives.diskSpace("x:\\").total, 0);
    QVERIFY(!drives.volumeSerial("x:\\").has_value());
}

void TestDrives::rootDriveMeasures() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("mountinfo"), mountLine(1, "254:0", "/", "ext4", "/dev/vda")));
    LinuxDriveSystem drives(dir.filePath("Kadrix.ini"),
                            LinuxDriveSystem::Sources::fixture(dir.path()));
    QCOMPARE(drives.folderOf("c:\\"), QStringLiteral("/"));
    // The mount table is made up, but "/" is the machine's real root, so the space is really
    // measured and only its limits can be checked.
    const DiskSpace s = drives.diskSpace("c:\\");
    QVERIFY(s.total > 0);
    QVERIFY(s.free >= 0 && s.free <= s.total);
    const int type = drives.driveType("c:\\");
    QVERIFY(type >= kDriveUnknown && type <= kDriveRamDisk);
    QVERIFY(type != kDriveNoRoot);
}

void TestDrives::serialFromUuid_data() {
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<quint32>("serial");
    // The hyphen is dropped and the eight digits are read as one hexadecimal number, in either
    // case.
    QTest::newRow("FAT volume id") << "1234-ABCD" << quint32(0x1234ABCD);
    QTest::newRow("FAT, lower case") << "fffb-0001" << quint32(0xFFFB0001);
    // Of the 16 digits the last eight count: 0123456789ABCDEF gives 0x89ABCDEF.
    QTest::newRow("NTFS: low 32 bits") << "0123456789ABCDEF" << quint32(0x89ABCDEF);
    // The expected value comes from hash32 itself, so this row fixes which text is hashed: the
    // whole UUID with its hyphens, in lower case. Whether the hash is right is checked in
    // serialFromUuid().
    QTest::newRow("ext4 UUID: hash of its text")
        << "6f1d2a6e-8b9c-4c1e-9d0f-2b3c4d5e6f70"
        << LinuxDriveSystem::hash32("6f1d2a6e-8b9c-4c1e-9d0f-2b3c4d5e6f70");
    QTest::newRow("hash ignores case")
        << "6F1D2A6E-8B9C-4C1E-9D0F-2B3C4D5E6F70"
        << LinuxDriveSystem::hash32("6f1d2a6e-8b9c-4c1e-9d0f-2b3c4d5e6f70");
}

// A serial should stay the same for the same volume. Another hash function would still pass the
// ext4 rows of the table, since both sides would change together; the fixed values below would
// catch it.
void TestDrives::serialFromUuid() {
    QFETCH(QString, uuid);
    QFETCH(quint32, serial);
    QCOMPARE(LinuxDriveSystem::serialFromUuid(uuid), serial);
    // FNV-1a's published test vectors pin the hash for good.
    QCOMPARE(LinuxDriveSystem::hash32(""), 0x811c9dc5u);
    QCOMPARE(LinuxDriveSystem::hash32("a"), 0xe40c292cu);
    QCOMPARE(LinuxDriveSystem::hash32("foobar"), 0xbf9cf968u);
}

void TestDrives::listText_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("text");
    // A total of 0 means the space was not measured, and the part after the brackets is left out.
    QTest::newRow("no label, not measured")
        << "" << qint64(0) << qint64(0) << "e: [/media/me/PHOTOS]";
    QTest::newRow("label in the brackets")
        << "Holiday" << qint64(0) << qint64(0) << "e: [/media/me/PHOTOS, Holiday]";
    // A gb is 1024 * 1000 * 1000 bytes here: 12288000000 / 1024000000 is 12.0, and 31914983424 /
    // 1024000000 is 31.17, shown as 31.2. Plain powers of 1000 or 1024 would give other figures.
    QTest::newRow("space after the brackets")
        << "SDCARD01" << qint64(31914983424) << qint64(12288000000)
        << "e: [/media/me/PHOTOS, SDCARD01]  12.0gb free of 31.2gb";
    // No free space is still a measurement. The total decides whether the space is shown, not the
    // free part.
    QTest::newRow("a full medium")
        << "" << qint64(1457664) << qint64(0) << "e: [/media/me/PHOTOS]  0.0k free of 1.4mb";
    // The line break and the tab each become U+FFFD, which keeps the entry on one line. The escape
    // takes exactly four hexadecimal digits, so the B after it is a letter of the text.
    QTest::newRow("line breaks of a label are shown, not kept")
        << "A\nB\tC" << qint64(0) << qint64(0) << "e: [/media/me/PHOTOS, A\uFFFDB\uFFFDC]";
}

void TestDrives::listText() {
    QFETCH(QString, label);
    QFETCH(qint64, total);
    QFETCH(qint64, free);
    QFETCH(QString, text);
    const DriveInfo drive{QLatin1Char('e'), "/media/me/PHOTOS", label, {total, free}};
    // The locale is given explicitly because the decimal sign depends on it; with the machine's
    // own, "12.0gb" could come out with a comma.
    QCOMPARE(drive.listText(QLocale(QLocale::English, QLocale::UnitedStates)), text);
    QCOMPARE(drive.root(), QStringLiteral("e:\\"));
    // A letter is recognised only when it is a letter and a colon follows, and it is returned in
    // lower case. Otherwise the result is a null QChar, which callers have to test for.
    QCOMPARE(driveLetterOf("E:\\"), QLatin1Char('e'));
    QVERIFY(driveLetterOf("1:\\").isNull());
    QVERIFY(driveLetterOf("e").isNull());
}

void TestDrives::foldersTakeBackTheLeastRecentlyUsedLetter() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kadrix.ini");
    const QString mountinfo = dir.filePath("mountinfo");
    QVERIFY(writeFile(mountinfo, mountLine(1, "254:0", "/", "ext4", "/dev/vda")));
    LinuxDriveSystem::Sources sources;
    sources.mountInfo = mountinfo;
    sources.sysRoot = dir.filePath("nosys");
    sources.diskById = dir.filePath("nodisk");
    LinuxDriveSystem drives(ini, sources);
    // The temporary folder may be reached through a link, so paths are compared in canonical form.
    // canonicalPath() is empty for a folder that does not exist, which is why all 30 are created
    // before the first use.
    auto folder = [&](int i) {
        return QDir(dir.filePath(QStringLiteral("f%1").arg(i))).canonicalPath();
    };
    for (int i = 1; i <= 30; ++i)
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("f%1").arg(i))));
    // Which folder each letter stands for, as the drive list says.
    auto lettersNow = [&] {
        // The list is asked for anew at each call, from the same drive system, so a mapping made
        // after its construction has to show up here.
        std::map<QChar, QString> out;
        for (const DriveInfo& d : drives.drives())
            out[d.letter] = d.folder;
        return out;
    };

    std::map<int, QChar> given;
    for (int i = 1; i <= 30; ++i) {
        const FolderDrive mapped = mapFolderToDrive(drives, ini, folder(i));
        QVERIFY2(mapped.ok, qPrintable(mapped.error));
        given[i] = mapped.letter;
        QCOMPARE(lettersNow()[mapped.letter], folder(i));
    }
    // d: to z: went to the first 23 folders; the next seven took back the
    // letters used least recently, those of folders 1 to 7, in that order.
    QCOMPARE(given[1], QLatin1Char('d'));
    QCOMPARE(given[23], QLatin1Char('z'));
    // Folder 24 gets d:, which was folder 1's, and folder 30 gets j:, which was folder 7's.
    for (int i = 24; i <= 30; ++i)
        QCOMPARE(given[i], given[i - 23]);
    // The 23 folders mapped last all hold their letters.
    std::map<QChar, QString> now = lettersNow();
    QCOMPARE(now.size(), std::size_t(24));
    for (int i = 8; i <= 30; ++i)
        QCOMPARE(now[given[i]], folder(i));

    // Folder 8 is used again (its letter found, not a new one), so folder 9
    // is now the least recent; folder 1 comes back and takes folder 9's letter.
    QCOMPARE(mapFolderToDrive(drives, ini, folder(8)).letter, given[8]);
    const FolderDrive back = mapFolderToDrive(drives, ini, folder(1));
    QVERIFY(back.ok);
    QCOMPARE(back.letter, given[9]);
    now = lettersNow();
    QCOMPARE(now[back.letter], folder(1));
    QCOMPARE(now[given[8]], folder(8));

    // A freed letter is the next one given.
    QVERIFY(releaseDriveLetter(ini, given[20]));
    QVERIFY(lettersNow().count(given[20]) == 0);
    // Folder 9 lost l: to folder 1 and needs a letter again. With w: just released it must get
    // that one, and no other folder may lose its letter while one is free.
    QCOMPARE(mapFolderToDrive(drives, ini, folder(9)).letter, given[20]);
    // c: is never given up.
    QVERIFY(releaseDriveLetter(ini, QLatin1Char('c')));
    // The release above reports success, yet the root is still listed under c:.
    QCOMPARE(lettersNow()[QLatin1Char('c')], QStringLiteral("/"));
}

void TestDrives::mappingsAtOnceTakeDifferentLetters() {
    // Runs that map folders at the same moment (each with a drive list of
    // its own, as separate processes have) never share a letter, and every
    // mapping handed out is still in the settings file afterwards.
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kadrix.ini");
    const QString mountinfo = dir.filePath("mountinfo");
    QVERIFY(writeFile(mountinfo, mountLine(1, "254:0", "/", "ext4", "/dev/vda")));
    LinuxDriveSystem::Sources sources;
    sources.mountInfo = mountinfo;
    sources.sysRoot = dir.filePath("nosys");
    sources.diskById = dir.filePath("nodisk");
    // Eight folders fit into the 23 letters, so no run needs to take back another's. Four rounds
    // make 32 mappings, which fit only because the letters are released after each round.
    constexpr int kRuns = 8;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<QString> folders;
        for (int i = 0; i < kRuns; ++i) {
            const QString path = dir.filePath(QStringLiteral("r%1f%2").arg(round).arg(i));
            QVERIFY(QDir().mkpath(path));
            folders.push_back(QDir(path).canonicalPath());
        }
        // Sized before the threads start, so that each one writes to its own element and the
        // vector is not reallocated under them. No lock is needed for the results.
        std::vector<FolderDrive> mapped(kRuns);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i) {
            // i is copied because the loop changes it while the threads run. The rest is held by
            // reference, which is valid since the threads are joined before those variables go out
            // of scope.
            runs.emplace_back([&, i] {
                LinuxDriveSystem drives(ini, sources);
                mapped[std::size_t(i)] = mapFolderToDrive(drives, ini, folders[std::size_t(i)]);
            });
        }
        // Joining makes the results in "mapped" readable here; a std::thread destroyed while still
        // joinable would end the program.
        for (std::thread& run : runs)
            run.join();
        // A new drive system sees just what the runs left in the settings file, so a mapping
        // overwritten by another run would be missing.
        LinuxDriveSystem drives(ini, sources);
        std::map<QChar, QString> now;
        for (const DriveInfo& d : drives.drives())
            now[d.letter] = d.folder;
        // This also proves the letters differ: had two runs got the same one, the map would hold a
        // single folder for it and the comparison would fail for the other run.
        for (int i = 0; i < kRuns; ++i) {
            const FolderDrive& m = mapped[std::size_t(i)];
            QVERIFY2(m.ok, qPrintable(m.error));
            QCOMPARE(now[m.letter], folders[std::size_t(i)]);
        }
        // Free the letters for the next round, as a deleted volume does.
        for (const FolderDrive& m : mapped)
            QVERIFY(releaseDriveLetter(ini, m.letter));
    }
}

void TestDrives::bindMountsOfListedDevicesAreNoDrives() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kadrix.ini");
    const QString work = dir.filePath("work");
    const QString stick = dir.filePath("stick");
    const QString again = dir.filePath("stick-again");
    const QString ram = dir.filePath("ram");
    for (const QString& f : {work, stick, again, ram})
        QVERIFY(QDir().mkpath(f));
    const QString mountinfo = dir.filePath("mountinfo");
    // The folder "work" shares 254:0 with the root and "stick-again" shares 8:33 with the stick.
    // The first mount of a device in table order is kept, and the repeated ones use up no letter,
    // so the btrfs mount gets e:.
    QVERIFY(writeFile(mountinfo, mountLine(1, "254:0", "/", "ext4", "/dev/vda") +
                                     mountLine(2, "254:0", work, "ext4", "/dev/vda") +
                                     mountLine(3, "8:33", stick, "vfat", "/dev/sdc1") +
                                     mountLine(4, "8:33", again, "vfat", "/dev/sdc1") +
                                     mountLine(5, "0:44", ram, "btrfs", "/dev/vdb")));
    LinuxDriveSystem::Sources sources;
    sources.mountInfo = mountinfo;
    sources.sysRoot = dir.filePath("nosys");
    sources.diskById = dir.filePath("nodisk");
    LinuxDriveSystem drives(ini, sources);
    const QStringList texts = entryTexts(drives);
    // The root's device and the stick each come once; a file system without a
    // device number of its own (btrfs) is told apart by its anonymous one.
    QCOMPARE(texts, (QStringList{"c: [/]", "d: [" + stick + "]", "e: [" + ram + "]"}));
}

// After 23 folders took d: to z:, a medium put in is still listed, under
// the letter of the folder used least recently, with its label and space;
// the next folder never takes the medium's letter back.
void TestDrives::mountedMediumIsListedWhenFoldersTookEveryLetter() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kadrix.ini");
    QByteArray drivesSection = "[Drives]\r\n";
    // Each folder gets two lines, its mapping and its time of use, such as "d=" with the path of
    // f0 and "dUsed=1000". k: has 100, the lowest value, and d: has the next lowest, so k: is the
    // first to be taken back and d: the second.
    for (int i = 0; i < 23; ++i) {
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray letter(1, char('d' + i));
        // Folder 7 (k:) was used least recently.
        drivesSection += letter + '=' + folder.toUtf8() + "\r\n" + letter +
                         "Used=" + QByteArray::number(i == 7 ? 100 : 1000 + i) + "\r\n";
    }
    QVERIFY(writeFile(ini, drivesSection));
    const QString medium = dir.filePath("media/SDCARD01");
    QVERIFY(QDir().mkpath(medium));
    QVERIFY(writeFile(dir.filePath("mountinfo"),
                      mountLine(1, "254:0", "/", "ext4", "/dev/vda") +
                          mountLine(2, "179:1", medium, "vfat", "/dev/mmcblk0p1")));
    QVERIFY(QDir().mkpath(dir.filePath("dev/disk/by-label")));
    // The link's name is the label and its target is the device named as the mount's source. The
    // device need not exist for the link to be made.
    QVERIFY(QFile::link("/dev/mmcblk0p1", dir.filePath("dev/disk/by-label/SDCARD01")));
    LinuxDriveSystem drives(ini, LinuxDriveSystem::Sources::fixture(dir.path()));

    std::map<QChar, DriveInfo> listed;
    for (const DriveInfo& d : drives.drives())
        listed[d.letter] = d;
    QCOMPARE(listed.size(), std::size_t(24));
    // A reference into a std::map stays valid when other keys are looked up or added, as happens
    // below.
    const DriveInfo& sd = listed[QLatin1Char('k')];
    QCOMPARE(sd.folder, medium);
    QCOMPARE(sd.label, QStringLiteral("SDCARD01"));
    QVERIFY(sd.medium);
    // The medium's folder is an ordinary one on the machine's disk, so its space can be measured,
    // though the amount is not known.
    QVERIFY(sd.space.total > 0);
    QVERIFY(!listed[QLatin1Char('d')].medium);
    QCOMPARE(drives.volumeLabel("k:\\"), QStringLiteral("SDCARD01"));
    QCOMPARE(drives.volumeLabel("d:\\"), QString());
    // Written back, so the medium keeps k: from run to run.
    IniFile file(ini);
    // The file must now name the medium under k: in place of folder 7; a drive system started
    // later reads its letters from there.
    QCOMPARE(file.readWhole("Drives", "k"), std::optional<QString>(medium));
    QCOMPARE(drives.folderOf("k:\\"), medium);

    // A new folder takes back the least recently used folder's letter, not k:.
    const QString more = dir.filePath("more");
    QVERIFY(QDir().mkpath(more));
    const FolderDrive mapped = mapFolderToDrive(drives, ini, more);
    QVERIFY2(mapped.ok, qPrintable(mapped.error));
    // d: has the lowest time of use among the folders still listed, 1000, so it is the one to give
    // way. The medium's letter is not considered, whatever time is noted for it.
    QCOMPARE(mapped.letter, QLatin1Char('d'));
    QCOMPARE(drives.folderOf("k:\\"), medium);
}

// A disk mounted through FUSE (exFAT, NTFS) has an anonymous device number:
// its label is found through the mount's source device.
void TestDrives::labelOfAFuseMountThroughItsSource() {
    QTemporaryDir dir;
    const QString stick = dir.filePath("media/MY STICK");
    QVERIFY(QDir().mkpath(stick));
    QVERIFY(writeFile(dir.filePath("mountinfo"),
                      mountLine(1, "254:0", "/", "ext4", "/dev/vda") +
                          mountLine(2, "0:61", stick, "fuseblk", "/dev/sdc1")));
    QVERIFY(QDir().mkpath(dir.filePath("dev/disk/by-label")));
    // udev's links are relative and write a blank as \x20.
    QVERIFY(QFile::link("../../../other", dir.filePath("dev/disk/by-label/OTHER")));
    // The name holds the four characters \x20, which have to be turned back into a blank for the
    // label "MY STICK". The link is matched by its target /dev/sdc1, the mount's source, because
    // the number 0:61 belongs to no disk.
    QVERIFY(::symlink("/dev/sdc1",
                      QFile::encodeName(dir.filePath("dev/disk/by-label/MY\\x20STICK"))) == 0);
    LinuxDriveSystem drives(dir.filePath("Kadrix.ini"),
                            LinuxDriveSystem::Sources::fixture(dir.path()));
    QCOMPARE(drives.volumeLabel("d:\\"), QStringLiteral("MY STICK"));
    // No link leads to /dev/vda, so the root has an empty label; the link to another target must
    // not be taken for its own.
    QCOMPARE(drives.volumeLabel("c:\\"), QString());
}

// The programs read the fixture folder that the environment names, so that
// a test of them never sees the machine's mount table.
void TestDrives::fixtureFolderFromTheEnvironment() {
    QTemporaryDir dir;
    const QString stick = dir.filePath("stick");
    QVERIFY(QDir().mkpath(stick));
    QVERIFY(
        writeFile(dir.filePath("mountinfo"), mountLine(1, "254:0", "/", "ext4", "/dev/vda") +
                                                 mountLine(2, "8:17", stick, "vfat", "/dev/sdb1")));
    // The variable belongs to the whole process, so the old value is kept and put back before the
    // comparison. A failing QCOMPARE returns at once and would otherwise leave the later tests
    // with a folder that has been deleted.
    const QByteArray before = qgetenv(LinuxDriveSystem::kFixtureVariable);
    qputenv(LinuxDriveSystem::kFixtureVariable, QFile::encodeName(dir.path()));
    // No sources are passed here, so the drive system has to find the fixture through the
    // variable. The list is also read while the variable is still set.
    LinuxDriveSystem drives(dir.filePath("Kadrix.ini"));
    QStringList texts;
    for (const DriveInfo& d : drives.drives())
        texts << QString(d.letter) + QLatin1Char('=') + d.folder;
    // qgetenv() gives an empty array for an unset variable as well as for an empty one; in both
    // cases the variable is unset afterwards.
    if (before.isEmpty())
        qunsetenv(LinuxDriveSystem::kFixtureVariable);
    else
        qputenv(LinuxDriveSystem::kFixtureVariable, before);
    QCOMPARE(texts, (QStringList{"c=/", "d=" + stick}));
    // Sources made by default name the process's own mount table. Just the path is compared; the
    // table itself is not read.
    const LinuxDriveSystem::Sources live;
    QCOMPARE(live.mountInfo, QStringLiteral("/proc/self/mountinfo"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source file, which is why the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestDrives)
#include "test_drives.moc"
