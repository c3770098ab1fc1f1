/*
 * Checks how a volume gets the id that names it in the catalogue. The id comes from the first line
 * of the marker file, from a CD-ROM's serial number, or from the date and time when there is
 * neither; a new id is written back as a marker where the medium allows it. The tests prepare a
 * folder as the medium, call IdentifyVolume through a fake drive system, and then look at the id,
 * the recorded messages and the files left behind. The cases with a read-only medium mount a tmpfs
 * and are skipped where that is not permitted.
 */
#include "CatalogTestSupport.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeIdentification.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// The fixed "now" of most tests. GenerateVolumeId turns it into 28957904, so that number in a
// result means a freshly made id.
const QDateTime kNov1996(QDate(1996, 11, 1), QTime(3, 51, 44));

// Path as the bytes the POSIX calls want. The result is a temporary: its constData() may be used
// within the same call but must not be stored.
QByteArray enc(const QString& s) {
    return QFile::encodeName(s);
}

// One medium for one test: a folder acting as drive a:, with fakes that record what IdentifyVolume
// does. The medium is a sub-folder of the temporary one, which leaves room beside it for files
// that must stay untouched.
struct Volume {
    Volume() {
        folder = dir.filePath(QStringLiteral("medium"));
        QDir().mkpath(folder);
        drives.table[QLatin1Char('a')] = {folder, kDriveRemovable, {}, std::nullopt, 0};
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    // A destructor's body runs before the members are destroyed, so the contents are cleared while
    // dir still exists.
    ~Volume() { removeContents(dir.path()); }
    QString marker() const { return folder + QStringLiteral("/Kadrix.cat"); }
    // The type goes straight to IdentifyVolume; the drive table keeps saying removable whatever is
    // passed. Drives, prompter and progress are the fixture's own, so their records can be read
    // after the call and add up over several calls.
    QString identify(int type = kDriveRemovable, const QDateTime& now = kNov1996,
                     VolumeIdTaken taken = {}) {
        IdentifyContext c{drives, prompter, progress, now, std::move(taken)};
        return IdentifyVolume(QStringLiteral("a:\\"), type, c);
    }
    QTemporaryDir dir;
    QString folder;
    FakeDriveSystem drives;
    ScriptedPrompter prompter;
    RecordingProgress progress;
};

// lstat does not follow links: a symbolic link to a regular file gives false here, where stat
// would give true.
bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(enc(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A slot ending in _data fills the table for the slot of the same name. The class has no fields,
// so the tests do not depend on each other or on their order.
class TestVolumeIdentification : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void generatedId_data();
    void generatedId();
    void generatedIdSkipsTakenIds();
    void markerFile_data();
    void markerFile();
    void newVolumeGetsMarker_data();
    void newVolumeGetsMarker();
    void sameMediumTwiceSameId();
    void serialNumber_data();
    void serialNumber();
    void markerAttacks_data();
    void markerAttacks();
    void folderNamedLikeTheMarker();
    void hugeMarkerWithRealFirstLine();
    void writeProtectedMedium();
    void readOnlyMediumKnownAgain_data();
    void readOnlyMediumKnownAgain();
    void markerReplacedInPlace_data();
    void markerReplacedInPlace();
};

// The id counts seconds: years since 1996 at 365 days, the days of the months up to and including
// the current one, the day, and the time. For 1 Nov 1996 03:51:44 that is (334 + 1) * 86400 +
// 13904 = 28957904. The leap day of 1996 is not counted.
void TestVolumeIdentification::generatedId_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("id");
    QTest::newRow("1 Nov 1996 03:51:44") << kNov1996 << "28957904";
    QTest::newRow("15 Jan 1997 12:00:00")
        << QDateTime(QDate(1997, 1, 15), QTime(12, 0, 0)) << "35553600";
    // January counts its own 31 days; December the whole year's 365.
    QTest::newRow("1 Jan 1996 00:00:00")
        << QDateTime(QDate(1996, 1, 1), QTime(0, 0, 0)) << QString::number(31 * 86400 + 86400);
    // 2147212799, which still fits into a signed 32-bit number (at most 2147483647).
    QTest::newRow("31 Dec 2063 23:59:59")
        << QDateTime(QDate(2063, 12, 31), QTime(23, 59, 59))
        << QString::number(67LL * 31536000 + 365LL * 86400 + 31 * 86400 + 23 * 3600 + 59 * 60 + 59);
}

void TestVolumeIdentification::generatedId() {
    QFETCH(QDateTime, now);
    QFETCH(QString, id);
    QCOMPARE(GenerateVolumeId(now), id);
}

// A taken id is raised by one until the callback says it is free. The callback is asked once for
// each candidate, including the one finally returned.
void TestVolumeIdentification::generatedIdSkipsTakenIds() {
    const QStringList taken{"28957904", "28957905"};
    QStringList asked;
    const QString id = GenerateVolumeId(kNov1996, [&](const QString& candidate) {
        asked << candidate;
        return taken.contains(candidate);
    });
    QCOMPARE(id, QStringLiteral("28957906"));
    QCOMPARE(asked, (QStringList{"28957904", "28957905", "28957906"}));
}

// The first line gives the id: in lower case, without a final .VOL, and otherwise unchanged, inner
// and outer blanks included.
void TestVolumeIdentification::markerFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("id");
    QTest::newRow("name with .VOL") << QByteArray("MyDisk.VOL\r\n") << "mydisk";
    QTest::newRow("digits") << QByteArray("12345\r\n") << "12345";
    QTest::newRow("no line end") << QByteArray("Backup") << "backup";
    QTest::newRow("LF alone, more lines") << QByteArray("First\nsecond\r\n") << "first";
    QTest::newRow(".vol inside stays") << QByteArray("a.vol.b\r\n") << "a.vol.b";
    QTest::newRow("blanks kept") << QByteArray("  Disk 1 \r\n") << "  disk 1 ";
    // The length 9 is needed, as the constructor would otherwise stop at the NUL and the case
    // would test plain "abc".
    QTest::newRow("NUL ends the line") << QByteArray("abc\0def\r\n", 9) << "abc";
}

void TestVolumeIdentification::markerFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    Volume v;
    QVERIFY(writeFile(v.marker(), content));
    QCOMPARE(v.identify(), id);
    // The caption is shown once and events are pumped once, even for a marker that is read without
    // trouble.
    QCOMPARE(v.progress.captions, QStringList{"Identifying volume..."});
    QCOMPARE(v.progress.pumpCalls, 1);
    QVERIFY(v.prompter.messages().isEmpty());
    QCOMPARE(readFile(v.marker()), content);  // a good marker is left as it is
}

void TestVolumeIdentification::newVolumeGetsMarker_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("existing");  // "<none>": no file
    // The casts are needed because a value streamed into a row must have exactly the type of its
    // column, here int.
    QTest::newRow("floppy, no marker") << int(kDriveRemovable) << QByteArray("<none>");
    QTest::newRow("fixed disk") << int(kDriveFixed) << QByteArray("<none>");
    QTest::newRow("network share") << int(kDriveNetwork) << QByteArray("<none>");
    QTest::newRow("RAM disk") << int(kDriveRamDisk) << QByteArray("<none>");
    QTest::newRow("empty file") << int(kDriveRemovable) << QByteArray();
    // Only the first line is looked at: "old id" in the second one is not used, and the whole file
    // is replaced.
    QTest::newRow("empty first line") << int(kDriveRemovable) << QByteArray("\r\nold id\r\n");
}

void TestVolumeIdentification::newVolumeGetsMarker() {
    QFETCH(int, type);
    QFETCH(QByteArray, existing);
    Volume v;
    if (existing != "<none>")
        QVERIFY(writeFile(v.marker(), existing));
    QCOMPARE(v.identify(type), QStringLiteral("28957904"));
    QCOMPARE(readFile(v.marker()), QByteArray("28957904\r\n"));
    QVERIFY(v.prompter.messages().isEmpty());
    // The serial number is for CD-ROMs; these drive types must not ask for it.
    QCOMPARE(v.drives.serialCalls, 0);
}

void TestVolumeIdentification::sameMediumTwiceSameId() {
    Volume v;
    const QString first = v.identify();
    // A new id for this date would be 171194400, so getting the first one again proves that the
    // marker written by the first call was read.
    const QString second =
        v.identify(kDriveRemovable, QDateTime(QDate(2001, 5, 5), QTime(10, 0, 0)));
    QCOMPARE(second, first);
}

// The serial number is read as a signed 32-bit value and loses its sign: FFFFFFFB is -5 and gives
// "5". Up to three attempts are made; "failures" is the number of attempts that fail first.
void TestVolumeIdentification::serialNumber_data() {
    QTest::addColumn<std::optional<std::uint32_t>>("serial");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("calls");
    QTest::newRow("FFFFFFFB is 5") << std::optional<std::uint32_t>(0xFFFFFFFBu) << 0 << "5" << 1;
    QTest::newRow("5") << std::optional<std::uint32_t>(5u) << 0 << "5" << 1;
    QTest::newRow("large positive")
        << std::optional<std::uint32_t>(0x7FFFFFFFu) << 0 << "2147483647" << 1;
    // As a signed value this is -2147483648, whose positive counterpart does not fit into 32
    // signed bits, so the id has to be 2147483648 without overflow.
    QTest::newRow("80000000 has no sign to drop")
        << std::optional<std::uint32_t>(0x80000000u) << 0 << "2147483648" << 1;
    QTest::newRow("third attempt succeeds")
        << std::optional<std::uint32_t>(0x1234u) << 2 << "4660" << 3;
    QTest::newRow("every attempt fails") << std::optional<std::uint32_t>(0x1234u) << 3 << "" << 3;
    // Zero is an answer, so there is no second attempt, yet it is no usable id. A drive without a
    // serial number, in the next row, is asked three times.
    QTest::newRow("serial 0") << std::optional<std::uint32_t>(0u) << 0 << "" << 1;
    QTest::newRow("no serial") << std::optional<std::uint32_t>() << 0 << "" << 3;
}

void TestVolumeIdentification::serialNumber() {
    QFETCH(std::optional<std::uint32_t>, serial);
    QFETCH(int, failures);
    QFETCH(QString, id);
    QFETCH(int, calls);
    Volume v;
    v.drives.table[QLatin1Char('a')].serial = serial;
    v.drives.table[QLatin1Char('a')].serialFailures = failures;
    QCOMPARE(v.identify(kDriveCdRom), id);
    QCOMPARE(v.drives.serialCalls, calls);
    QVERIFY(v.progress.captions.isEmpty());  // no "Identifying volume..." for a CD-ROM
    QVERIFY(!QFile::exists(v.marker()));     // nothing is written to a CD-ROM
    // Without a serial number there is no fallback to an id made from the date: the user gets one
    // message and the id stays empty.
    if (id.isEmpty()) {
        QCOMPARE(v.prompter.messages(), QStringList{kCantReadSerial});
        QCOMPARE(v.prompter.titles(), QStringList{"KadrixPro"});
    } else {
        QVERIFY(v.prompter.messages().isEmpty());
    }
}

// Things other than a small plain file that may bear the marker's name. Every row expects the
// same: no id is read from it, and a new regular file takes its place.
void TestVolumeIdentification::markerAttacks_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to a file outside") << "symlink";
    QTest::newRow("dangling symbolic link") << "dangling";
    QTest::newRow("hard link to a file outside") << "hardlink";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("1 GB sparse file") << "huge";
}

void TestVolumeIdentification::markerAttacks() {
    QFETCH(QString, kind);
    Volume v;
    const QString outside = v.dir.filePath(QStringLiteral("outside.txt"));
    // The outside file holds an empty first line, so a reader that follows the
    // link would take it as "no id" and write through it.
    const QByteArray outsideContent("\r\nprivate\r\n");
    QVERIFY(writeFile(outside, outsideContent));
    if (kind == QLatin1String("symlink")) {
        QVERIFY(::symlink(enc(outside).constData(), enc(v.marker()).constData()) == 0);
    } else if (kind == QLatin1String("dangling")) {
        // The target does not exist. Writing through the link would create it, which the last
        // check of this test would notice.
        QVERIFY(::symlink(enc(v.dir.filePath("made-by-link")).constData(),
                          enc(v.marker()).constData()) == 0);
    } else if (kind == QLatin1String("hardlink")) {
        // A hard link is a regular file to lstat, so its type does not give it away; writing into
        // it in place would change outside.txt. Both names lie in one temporary folder, as link()
        // cannot cross file systems.
        QVERIFY(::link(enc(outside).constData(), enc(v.marker()).constData()) == 0);
    } else if (kind == QLatin1String("fifo")) {
        // A plain blocking open of a FIFO for reading waits for a writer. There is none here, so
        // such a read would hang the test.
        QVERIFY(::mkfifo(enc(v.marker()).constData(), 0644) == 0);
    } else {
        const int fd = ::open(enc(v.marker()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // The file is extended without writing data. It reads as NUL bytes, and since a NUL ends
        // the line, the first line is empty and gives no id.
        QVERIFY(::ftruncate(fd, 1LL << 30) == 0);  // a gigabyte of NUL bytes
        ::close(fd);
    }
    QCOMPARE(v.identify(), QStringLiteral("28957904"));
    QVERIFY(v.prompter.messages().isEmpty());
    // The marker is now a regular file of its own; nothing outside changed.
    QVERIFY(isRegularFile(v.marker()));
    QCOMPARE(readFile(v.marker()), QByteArray("28957904\r\n"));
    // Shows that neither the symbolic nor the hard link was written through: the file outside
    // still has its own bytes.
    QCOMPARE(readFile(outside), outsideContent);
    QVERIFY(!QFile::exists(v.dir.filePath("made-by-link")));
}

// A folder cannot be replaced by a marker file. The id is empty, the user is told, and the folder
// keeps what it holds.
void TestVolumeIdentification::folderNamedLikeTheMarker() {
    Volume v;
    QVERIFY(QDir().mkpath(v.marker() + QStringLiteral("/inside")));
    QCOMPARE(v.identify(), QString());
    QCOMPARE(v.prompter.messages(), QStringList{kCantWriteMarker});
    QVERIFY(QFileInfo(v.marker() + QStringLiteral("/inside")).isDir());
}

void TestVolumeIdentification::hugeMarkerWithRealFirstLine() {
    Volume v;
    const int fd = ::open(enc(v.marker()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // Seven bytes: five of name and the line end. Extending the file afterwards keeps them, so a
    // valid first line stands before a gigabyte of NULs and must be found without reading the
    // rest.
    QVERIFY(::write(fd, "Tape7\r\n", 7) == 7);
    QVERIFY(::ftruncate(fd, 1LL << 30) == 0);
    ::close(fd);
    QCOMPARE(v.identify(), QStringLiteral("tape7"));
    // A first line longer than the read limit is cut there.
    QVERIFY(writeFile(v.marker(), QByteArray(5000, 'k')));
    // The id has exactly kReadLimit characters. The limit has to stay below the 5000 bytes
    // written, or nothing would be cut.
    QCOMPARE(v.identify(), QString(MarkerFile::kReadLimit, QLatin1Char('k')));
}

void TestVolumeIdentification::writeProtectedMedium() {
    Volume v;
    // Declared after v and therefore destroyed before it, so the guard ends before the fixture
    // clears its folder.
    MountGuard guard(enc(v.folder));
    if (::mount("kadrix-ro", enc(v.folder).constData(), "tmpfs", MS_RDONLY, "size=1m") != 0) {
        QSKIP("cannot mount a read-only tmpfs here (needs root)");
    }
    // Set only once the mount has succeeded; on the skipped path there is nothing to unmount.
    guard.mounted = true;
    // Catalogued without a marker, known by its folder: it has neither UUID nor label.
    QCOMPARE(v.identify(), QStringLiteral("28957904"));
    QCOMPARE(v.prompter.messages().size(), 1);
    // Only the start is compared, because the inode number that follows differs from run to run.
    QVERIFY2(v.prompter.messages()[0].startsWith(QStringLiteral(
                 "No marker file could be written to this read-only medium; it will be "
                 "recognised by its folder (inode ")),
             qPrintable(v.prompter.messages()[0]));
    QVERIFY(!QFile::exists(v.marker()));
}

// Each row describes two media in turn and the message expected for the first. With a UUID that
// alone decides; with the same label on both, the entries in the root folder must tell them apart.
void TestVolumeIdentification::readOnlyMediumKnownAgain_data() {
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("otherUuid");  // the other medium's
    QTest::addColumn<QString>("otherLabel");
    QTest::addColumn<QString>("message");
    const QString head = QStringLiteral(
        "No marker file could be written to this read-only medium; it will be recognised by ");
    QTest::newRow("UUID") << "1234-ABCD"
                          << "PHOTOS"
                          << "5678-EF01"
                          << "PHOTOS" << head + "its file system UUID 1234-ABCD.";
    QTest::newRow("label only, same label elsewhere")
        << ""
        << "PHOTOS"
        << ""
        << "PHOTOS"
        << head +
               "its file system label \"PHOTOS\" and the names and sizes of the entries in its "
               "root folder.";
    QTest::newRow("neither") << ""
                             << ""
                             << ""
                             << "" << QString();  // by its folder: the inode differs per run
}

// A read-only medium is known again by what the system tells of it, and
// another medium, even with the same label, is not taken for it.
void TestVolumeIdentification::readOnlyMediumKnownAgain() {
    QFETCH(QString, uuid);
    QFETCH(QString, label);
    QFETCH(QString, otherUuid);
    QFETCH(QString, otherLabel);
    QFETCH(QString, message);
    Volume v;
    MountGuard guard(enc(v.folder));
    // Mounted writable at first, as a.jpg has to be put on it; the remount below then makes the
    // same file system read-only.
    if (::mount("kadrix-ro", enc(v.folder).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here (needs root)");
    guard.mounted = true;
    QVERIFY(writeFile(v.folder + QStringLiteral("/a.jpg"), "jpeg"));
    QVERIFY(::mount("kadrix-ro", enc(v.folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                    nullptr) == 0);
    // A reference to the drive's own entry, so the new UUID and label set further down are seen by
    // the next identification.
    FakeDriveSystem::Drive& d = v.drives.table[QLatin1Char('a')];
    d.fileSystemRoot = true;
    d.uuid = uuid;
    d.label = label;
    // Plays the catalogue's memory of volumes without a marker. It outlives the single calls, so a
    // later call can find what an earlier one stored.
    std::vector<VolumeIdentityRecord> written;
    auto identify = [&](const QDateTime& now) {
        IdentifyContext c{v.drives, v.prompter, v.progress, now, {}};
        // The rule for "the same medium": kind, UUID (in any case) and label must agree. The
        // device counts only for the Folder kind, as w.device is otherwise compared with itself.
        // The fingerprint counts for every kind but Uuid.
        c.knownIdentity = [&](const VolumeIdentityRecord& r) -> std::optional<QString> {
            for (const VolumeIdentityRecord& w : written) {
                if (w.kind == r.kind && w.uuid.compare(r.uuid, Qt::CaseInsensitive) == 0 &&
                    w.label == r.label &&
                    w.device ==
                        (r.kind == VolumeIdentityRecord::Kind::Folder ? r.device : w.device) &&
                    (r.kind == VolumeIdentityRecord::Kind::Uuid || w.fingerprint == r.fingerprint))
                    return w.tableName;
            }
            return std::nullopt;
        };
        const QString id = IdentifyVolume(QStringLiteral("a:\\"), kDriveRemovable, c);
        // Filled when the volume was identified without a marker. Storing it is the caller's task;
        // without this step the second call would make the id 28957905 for its later second.
        if (c.withoutMarker)
            written.push_back(*c.withoutMarker);
        return id;
    };
    QCOMPARE(identify(kNov1996), QStringLiteral("28957904"));
    QCOMPARE(written.size(), std::size_t(1));
    if (!message.isEmpty())
        QCOMPARE(v.prompter.messages(), QStringList{message});
    // No marker was written, so the next identification can rest only on the stored record.
    QVERIFY(!QFile::exists(v.marker()));
    // The same medium again, a second later: the same volume.
    QCOMPARE(identify(kNov1996.addSecs(1)), QStringLiteral("28957904"));
    // Another medium: another UUID, or the same label over other files.
    QVERIFY(::umount2(enc(v.folder).constData(), MNT_DETACH) == 0);
    // A new file system at the same folder and with the same source name; only its content and
    // what the drive reports set it apart from the first.
    QVERIFY(::mount("kadrix-ro", enc(v.folder).constData(), "tmpfs", 0, "size=1m") == 0);
    QVERIFY(writeFile(v.folder + QStringLiteral("/b.jpg"), "other"));
    QVERIFY(::mount("kadrix-ro", enc(v.folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                    nullptr) == 0);
    d.uuid = otherUuid;
    d.label = otherLabel;
    // Two seconds after the first id, 28957904 + 2: a new id, so no stored record was taken for
    // this medium.
    QCOMPARE(identify(kNov1996.addSecs(2)), QStringLiteral("28957906"));
}

void TestVolumeIdentification::markerReplacedInPlace_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file";
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("hard link") << "hardlink";
    QTest::newRow("none yet") << "none";
    QTest::newRow("folder in the way") << "folder";
}

// A fresh marker replaces whatever has the name, never writing through it,
// and leaves no file of its own behind; a folder of that name stays.
void TestVolumeIdentification::markerReplacedInPlace() {
    // Calls MarkerFile::replace directly, without the reading and the prompts of IdentifyVolume
    // around it.
    QFETCH(QString, kind);
    Volume v;
    const QString outside = v.dir.filePath(QStringLiteral("outside.txt"));
    const QByteArray outsideContent("old-id\r\n");
    QVERIFY(writeFile(outside, outsideContent));
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(v.marker(), "old-id\r\n"));
    } else if (kind == QLatin1String("symlink")) {
        QVERIFY(::symlink(enc(outside).constData(), enc(v.marker()).constData()) == 0);
    } else if (kind == QLatin1String("hardlink")) {
        QVERIFY(::link(enc(outside).constData(), enc(v.marker()).constData()) == 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(v.marker()));
    }
    const bool written = MarkerFile::replace(v.folder, QStringLiteral("4711"));
    // Only the folder makes it fail, and failure is reported by the return value.
    QCOMPARE(written, kind != QLatin1String("folder"));
    if (written) {
        QVERIFY(isRegularFile(v.marker()));
        QCOMPARE(readFile(v.marker()), QByteArray("4711\r\n"));
        // Reading the marker back gives 4711 and not the id of the date, so what replace() writes
        // is what identification accepts.
        QCOMPARE(v.identify(), QStringLiteral("4711"));
    } else {
        QVERIFY(QFileInfo(v.marker()).isDir());
    }
    QCOMPARE(readFile(outside), outsideContent);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would show.
    // Written or blocked by the folder, the medium must hold exactly one entry, the marker's name.
    QCOMPARE(
        QDir(v.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        written || kind == QLatin1String("folder") ? QStringList{"Kadrix.cat"} : QStringList{});
}

// Needs no display: messages go to the ScriptedPrompter and are never shown in a window.
QTEST_GUILESS_MAIN(TestVolumeIdentification)
#include "test_volume_identification.moc"
