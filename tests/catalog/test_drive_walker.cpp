/*
 * Tests the drive walk against real trees built in a temporary folder. A test lays out files and
 * folders, has the walker write its listing, then either parses that listing and checks order,
 * names and totals, or imports it into a catalogue and reads the table rows back. The walk appends
 * to the listing file, so header lines have to be written before it and an old listing removed.
 * The later tests compare a separate entry count with the walk and ask whether a folder is the
 * root of a file system. Cases that need a mount or another user skip where the system refuses it.
 */
#include "CatalogTestSupport.h"
#include "catalog/DriveWalker.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/TreeCount.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace kadrix;
using namespace kadrix::test;

// Qt wants this at global scope, outside the namespaces, for RunStatus to be usable in a QVariant.
Q_DECLARE_METATYPE(kadrix::RunStatus)

namespace {

QByteArray enc(const QString& s) {
    return QFile::encodeName(s);
}

// Creates a file of the given size relative to a folder descriptor (names
// may be anything but "/" and NUL, paths longer than PATH_MAX).
bool makeFileAt(int dirFd, const QByteArray& name, qint64 size) {
    // An existing file is emptied first, so the size asked for does not depend on what was there
    // before.
    const int fd =
        ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    if (size > 0) {
        // Up to 4096 bytes are really written. Anything larger is only stretched with ftruncate,
        // which leaves a hole, so a file of 5 GiB costs almost no disk space. A size of 0 skips
        // both and leaves the new file empty.
        const QByteArray data(int(std::min<qint64>(size, 4096)), 'x');
        ok = size <= 4096 ? ::write(fd, data.constData(), size_t(size)) == ssize_t(size)
                          : ::ftruncate(fd, off_t(size)) == 0;
    }
    // The close comes first in the condition, so the descriptor is released even when the write or
    // the truncation failed.
    return ::close(fd) == 0 && ok;
}

bool makeFile(const QString& path, qint64 size) {
    // AT_FDCWD makes openat behave like open: an absolute path, as Tree::at gives, is taken as it
    // is.
    return makeFileAt(AT_FDCWD, enc(path), size);
}

// mkpath also creates missing parents and succeeds when the folder is already there, so "A/B"
// needs no earlier call for "A".
bool makeDir(const QString& path) {
    return QDir().mkpath(path);
}

struct Line {
    QByteArray path;  // escaped listing path from its first backslash
    qint64 size;
    bool isDir;
    bool unknown = false;  // the size is marked as not read in full
};

// Checks that the lines are in depth-first pre-order with every folder's
// contents contiguous, and that each folder's size is the total of the
// files beneath it. Returns an empty text when all holds.
QString checkListing(const QList<QByteArray>& raw, int headerLines, QList<Line>* parsed = nullptr) {
    // All lines are parsed first, and the nesting is checked on the result in a second pass. Line
    // numbers in the messages count from 1 and include the header.
    QList<Line> lines;
    for (int i = headerLines; i < raw.size(); ++i) {
        const QByteArray& l = raw[i];
        const auto c = listing::separatorColon(l);
        if (!c)
            return QStringLiteral("no colon in line %1").arg(i + 1);
        const auto size = listing::sizeOf(l, *c);
        if (!size)
            return QStringLiteral("bad size in line %1").arg(i + 1);
        // Drops the two bytes of the drive, "x:". In "x:\a:1" the separating colon is at index 4,
        // so two bytes are taken from index 2, giving "\a". A trailing backslash is what marks a
        // folder below.
        const QByteArray p = l.mid(2, *c - 2);
        lines.push_back({p, *size, p.endsWith('\\'), listing::sizeUnknown(l, *c)});
    }
    if (lines.isEmpty() || lines[0].path != "\\")
        return QStringLiteral("no root line");
    // A folder whose contents are still being read: declared is the size on its own line, sum is
    // what has been found beneath it so far.
    struct Open {
        QByteArray path;
        qint64 declared;
        qint64 sum = 0;
    };
    QList<Open> stack;
    // Ends the innermost folder. Its sum has to match before it is passed on to the parent, so a
    // wrong total is reported at the deepest folder that has it and not at the root.
    auto closeTop = [&]() -> QString {
        Open top = stack.takeLast();
        if (top.sum != top.declared)
            return QStringLiteral("folder %1 declares %2, holds %3")
                .arg(QString::fromUtf8(top.path))
                .arg(top.declared)
                .arg(top.sum);
        if (!stack.isEmpty())
            stack.last().sum += top.sum;
        return {};
    };
    stack.push_back({"\\", lines[0].size});
    for (int i = 1; i < lines.size(); ++i) {
        const Line& l = lines[i];
        // Leaves every folder the line is not under. Folder paths keep their trailing backslash,
        // so "\A\" is not mistaken for a parent of "\AB\", as "\A" would be.
        while (!stack.isEmpty() && !l.path.startsWith(stack.last().path)) {
            if (QString e = closeTop(); !e.isEmpty())
                return e;
        }
        if (stack.isEmpty())
            return QStringLiteral("line outside the root");
        // The entry must lie directly in the open folder.
        const QByteArray rest = l.path.mid(stack.last().path.size());
        const QByteArray name = l.isDir ? rest.chopped(1) : rest;
        // A backslash left in the name means that a folder in between is not open. If "\A\g" comes
        // after "\h", folder A has been closed already, the rest relative to the root is "A\g",
        // and the listing is refused. This is what proves the contents contiguous.
        if (name.isEmpty() || name.contains('\\'))
            return QStringLiteral("%1 is not in pre-order").arg(QString::fromUtf8(l.path));
        if (l.isDir) {
            // The folder's own size is not added to the parent here. closeTop adds the sum once
            // the contents are known, otherwise they would count twice.
            stack.push_back({l.path, l.size});
        } else {
            stack.last().sum += l.size;
        }
    }
    // The folders still open after the last line, the root among them, have not been compared yet.
    while (!stack.isEmpty()) {
        if (QString e = closeTop(); !e.isEmpty())
            return e;
    }
    // Filled in only when every check passed. After an error the caller's list stays as it was.
    if (parsed)
        *parsed = lines;
    return {};
}

// Turns each line into "path:size", with ":?" added for a size not read in full. A set forgets
// order and repeats, so order is left to checkListing, and a test that must rule out repeated
// lines has to compare the line count as well.
QSet<QByteArray> pathsOf(const QList<Line>& lines) {
    QSet<QByteArray> out;
    for (const Line& l : lines)
        out.insert(l.path + ':' + QByteArray::number(l.size) + (l.unknown ? ":?" : ""));
    return out;
}

// A drive to walk, with its listing and database. Both files lie beside the root folder and not in
// it, so they never turn up in the walk. Copying is ruled out because the object owns the
// temporary folder.
class Tree {
public:
    Tree() {
        root = dir.filePath(QStringLiteral("drive"));
        listing = dir.filePath(QStringLiteral("kadrix.tmp"));
        db = dir.filePath(QStringLiteral("Kadrix.mdb"));
        makeDir(root);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    // The body runs before the members are destroyed, so the folder is emptied before
    // QTemporaryDir removes it.
    ~Tree() { removeContents(dir.path()); }
    QString at(const QString& rel) const { return root + QLatin1Char('/') + rel; }
    WalkResult walk(int threads) {
        // Without this a second walk would append to the first one's lines. The listing made here
        // has no header, which is why the tests pass 0 header lines to checkListing.
        QFile::remove(listing);
        DriveWalker::Options o;
        o.threads = threads;
        return DriveWalker::walk(enc(root), QStringLiteral("x:\\"), listing, o);
    }
    QList<QByteArray> lines() const { return listingLines(listing); }
    // Header, walk and import, as a catalogue run does them.
    bool catalogue(int threads) {
        newCatalog(db);
        // The header has to be in the file before the walk appends the tree, because the import
        // reads both from the one listing.
        if (!writeFile(listing, listing::headerLines("T", "11/01/96", 1, 1, 0)))
            return false;
        DriveWalker::Options o;
        o.threads = threads;
        if (DriveWalker::walk(enc(root), QStringLiteral("x:\\"), listing, o).status !=
            RunStatus::Completed)
            return false;
        ImportRequest r;
        r.databasePath = db;
        r.listingPath = listing;
        r.tableName = QStringLiteral("t");
        NullProgress none;
        const ImportResult result = ImportListing(r, none);
        // The caller sees only true or false, so the import's reason is logged here.
        if (result.status != RunStatus::Completed)
            qWarning() << result.message;
        return result.status == RunStatus::Completed;
    }
    // key -> (NAME bytes, PARENT, FILESIZE, ISDIR, EXTENSION)
    struct Row {
        QByteArray name;
        qint64 parent, size, isDir, indent;
        QByteArray ext;
    };
    QMap<qint64, Row> rows() const {
        // Opens the catalogue anew from its file, so the rows seen are those the import stored.
        Database d = Database::open(db);
        QMap<qint64, Row> out;
        for (Statement s = d.query(QStringLiteral(
                 "SELECT INDEXKEY, NAME, PARENT, FILESIZE, ISDIR, INDENTLEVEL, EXTENSION FROM t"));
             !s.atEnd(); s.next()) {
            // Row is filled by position, so the columns of the query have to stay in the order of
            // its members. The map sorts by INDEXKEY, so the query needs no ORDER BY. A NULL
            // extension becomes "<null>" to tell it from an empty one.
            out[s.toInt64(0)] = {s.toBytes(1), s.toInt64(2),
                                 s.toInt64(3), s.toInt64(4),
                                 s.toInt64(5), s.isNull(6) ? QByteArray("<null>") : s.toBytes(6)};
        }
        return out;
    }
    QTemporaryDir dir;
    QString root, listing, db;
};

}  // namespace

// Qt Test runs the private slots in the order declared and pairs a test with its data by name:
// simpleTree runs once for each row of simpleTree_data. A renamed test needs its _data slot
// renamed with it.
class TestDriveWalker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void simpleTree_data();
    void simpleTree();
    void randomTree_data();
    void randomTree();
    void emptyDriveGivesSixLines();
    void appendsToTheHeader();
    void hostileNames_data();
    void hostileNames();
    void deepTreeBeyondPathMax();
    void symlinksAreFiles();
    void specialFilesListedNotOpened();
    void sparseFileOfFiveGigabytes();
    void unreadableFolder();
    void mountPointIsAnEmptyFolder();
    void missingRootFails();
    void walkDriveKeepsPumping();
    void walkDriveAbort();
    void quickCountMatchesTheWalk_data();
    void quickCountMatchesTheWalk();
    void fileSystemRoots();
};

void TestDriveWalker::simpleTree_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("writer alone") << 1;
    QTest::newRow("four readers") << 4;
}

void TestDriveWalker::simpleTree() {
    QFETCH(int, threads);
    Tree t;
    QVERIFY(makeDir(t.at("A/B")));
    QVERIFY(makeDir(t.at("C")));
    QVERIFY(makeFile(t.at("A/f.txt"), 10));
    QVERIFY(makeFile(t.at("C/g"), 3));
    QVERIFY(makeFile(t.at("h"), 5));
    QVERIFY(makeFile(t.at(".hidden"), 2));
    QVERIFY(makeDir(t.at(".hiddendir")));
    const WalkResult r = t.walk(threads);
    QCOMPARE(r.status, RunStatus::Completed);
    // Four files, four folders and the root line: hidden entries count like the others.
    QCOMPARE(r.entries, 9);
    QList<Line> lines;
    const QString problem = checkListing(t.lines(), 0, &lines);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(pathsOf(lines),
             (QSet<QByteArray>{"\\:20", "\\A\\:10", "\\A\\f.txt:10", "\\A\\B\\:0", "\\C\\:3",
                               "\\C\\g:3", "\\h:5", "\\.hidden:2", "\\.hiddendir\\:0"}));
    const QList<QByteArray> raw = t.lines();
    // The root's size is padded with zeros to 20 digits. The total is 10 + 3 + 5 + 2.
    QCOMPARE(raw[0], QByteArray("x:\\:00000000000000000020"));
    // Every line ends in CR LF.
    QCOMPARE(readFile(t.listing).count("\r\n"), 9);
    // Equal counts of CR LF and of LF show that no line ends in a bare LF.
    QCOMPARE(readFile(t.listing).count('\n'), 9);
}

void TestDriveWalker::randomTree_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("writer alone") << 1;
    QTest::newRow("eight readers") << 8;
}

void TestDriveWalker::randomTree() {
    QFETCH(int, threads);
    Tree t;
    // The fixed seed gives the same tree on every run and for both thread counts.
    QRandomGenerator rng(1234);
    // The empty string stands for the root, so the first entries have a parent to go into.
    QStringList folders{QString()};
    QSet<QByteArray> expected{"\\:0"};
    qint64 total = 0;
    QMap<QString, qint64> sums;
    for (int i = 0; i < 3000; ++i) {
        const QString parent = folders[int(rng.bounded(folders.size()))];
        const QString rel = (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) +
                            QStringLiteral("n%1").arg(i);
        // About one entry in ten becomes a folder, at most eight levels deep. Beyond that depth
        // the entry is made a file instead.
        if (rng.bounded(10) == 0 && rel.count(QLatin1Char('/')) < 8) {
            QVERIFY(makeDir(t.at(rel)));
            folders << rel;
        } else {
            const qint64 size = rng.bounded(5000);
            QVERIFY(makeFile(t.at(rel), size));
            total += size;
            QString p = rel;
            expected.insert("\\" + rel.toUtf8().replace('/', '\\') + ':' +
                            QByteArray::number(size));
            // Adds the size to each folder above the file. For "n1/n5/n7" that is "n1/n5", then
            // "n1", then the empty path of the root, where the loop ends.
            while (!p.isEmpty()) {
                p = p.contains(QLatin1Char('/')) ? p.left(p.lastIndexOf(QLatin1Char('/')))
                                                 : QString();
                sums[p] += size;
            }
        }
    }
    // The root's line stood in the set with size 0 as a placeholder. Its real total is known only
    // now.
    expected.remove("\\:0");
    expected.insert("\\:" + QByteArray::number(total));
    for (const QString& f : folders) {
        if (f.isEmpty())
            continue;
        expected.insert("\\" + f.toUtf8().replace('/', '\\') + "\\:" + QByteArray::number(sums[f]));
    }
    QCOMPARE(t.walk(threads).status, RunStatus::Completed);
    QList<Line> lines;
    const QString problem = checkListing(t.lines(), 0, &lines);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // 3000 entries and the root. pathsOf would hide a line written twice, this count does not.
    QCOMPARE(lines.size(), 3001);
    QCOMPARE(pathsOf(lines), expected);
}

void TestDriveWalker::emptyDriveGivesSixLines() {
    Tree t;
    QVERIFY(writeFile(t.listing, listing::headerLines("Empty", "11/01/96", 1000, 1000, 0)));
    QCOMPARE(DriveWalker::walk(enc(t.root), "x:\\", t.listing, {}).status, RunStatus::Completed);
    const QList<QByteArray> lines = t.lines();
    QCOMPARE(lines.size(), 6);
    // The five header lines come first, so the root is at index 5. It is written even when the
    // drive holds nothing.
    QCOMPARE(lines[5], QByteArray("x:\\:00000000000000000000"));
}

void TestDriveWalker::appendsToTheHeader() {
    Tree t;
    QVERIFY(makeFile(t.at("a"), 1));
    const QByteArray header = listing::headerLines("Name", "11/01/96", 3, 2, 1);
    QVERIFY(writeFile(t.listing, header));
    QCOMPARE(DriveWalker::walk(enc(t.root), "x:\\", t.listing, {}).status, RunStatus::Completed);
    QVERIFY(readFile(t.listing).startsWith(header));
    QCOMPARE(t.lines().mid(5), (QList<QByteArray>{"x:\\:00000000000000000001", "x:\\a:1"}));
}

void TestDriveWalker::hostileNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("colon") << QByteArray("a:b");
    QTest::newRow("backslash") << QByteArray("back\\slash");
    // "%25" is itself what a percent sign looks like when percent-encoded, so the name tests that
    // it comes back unchanged and is not decoded to "100%real".
    QTest::newRow("percent") << QByteArray("100%25real");
    QTest::newRow("carriage return") << QByteArray("cr\rhere");
    // Written raw, the part after the line feed would read as a listing line of its own, with path
    // and size.
    QTest::newRow("line feed") << QByteArray("lf\nc:\\fake:1");
    QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe\xc3(");
    QTest::newRow("tab and DEL") << QByteArray("t\tx\x7f");
    QTest::newRow("UTF-8") << QByteArray("Ünïcödé 文字");
    QTest::newRow("255 bytes") << QByteArray(255, 'n');
}

void TestDriveWalker::hostileNames() {
    QFETCH(QByteArray, name);
    Tree t;
    // The name as a folder holding a file, and as a file beside it.
    const QByteArray folder = enc(t.root) + '/' + name;
    // Made with mkdir on raw bytes, because a name that is not UTF-8 would not survive the way
    // through a QString.
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    QVERIFY(makeFileAt(AT_FDCWD, folder + "/inner", 7));
    const QByteArray other = enc(t.root) + "/sub";
    QVERIFY(::mkdir(other.constData(), 0755) == 0);
    QVERIFY(makeFileAt(AT_FDCWD, other + '/' + name, 3));
    QVERIFY(t.catalogue(4));
    const auto rows = t.rows();
    // The root, the folder with the hostile name, "inner" in it, "sub", and the file with the
    // hostile name.
    QCOMPARE(rows.size(), 5);
    qint64 folderKey = -1, subKey = -1;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (it->isDir && it->name == name)
            folderKey = it.key();
        if (it->isDir && it->name == "sub")
            subKey = it.key();
    }
    QVERIFY2(folderKey > 0, "the folder's NAME is the real name");
    QVERIFY(subKey > 0);
    QCOMPARE(rows[folderKey].size, 7);
    bool innerFound = false, fileFound = false;
    for (const auto& r : rows) {
        if (r.name == "inner") {
            innerFound = r.parent == folderKey && r.size == 7 && r.indent == 2;
        }
        if (!r.isDir && r.parent == subKey) {
            // No dot in these names, so NAME is the whole name.
            fileFound = r.name == name && r.size == 3 && r.ext == "<null>";
        }
    }
    QVERIFY(innerFound);
    QVERIFY(fileFound);
    // Key 1 is the root: 7 bytes from "inner" and 3 from the file in "sub".
    QCOMPARE(rows[1].size, 10);
}

void TestDriveWalker::deepTreeBeyondPathMax() {
    Tree t;
    constexpr int kDepth = 150;
    const QByteArray segment(200, 'd');  // 150 x 201 bytes: far beyond PATH_MAX
    int fd = ::open(enc(t.root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Goes down one folder at a time, each made and opened relative to its parent's descriptor. No
    // single call sees more than one 200-byte name, whereas the full path would be refused as too
    // long.
    for (int i = 0; i < kDepth; ++i) {
        QVERIFY(::mkdirat(fd, segment.constData(), 0755) == 0);
        const int next = ::openat(fd, segment.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        QVERIFY(next >= 0);
        fd = next;
    }
    QVERIFY(makeFileAt(fd, "bottom.bin", 7));
    ::close(fd);
    QVERIFY(t.catalogue(4));
    const auto rows = t.rows();
    QCOMPARE(rows.size(), 1 + kDepth + 1);
    // A single chain in pre-order gives the root key 1, the folders keys 2 to 151 and the file key
    // 152, so each folder's parent is the key before it.
    for (qint64 key = 2; key <= kDepth + 1; ++key) {
        QCOMPARE(rows[key].parent, key - 1);
        // A folder's INDENTLEVEL is that of the files directly in it, one more than its own depth.
        // The first folder below the root has 2, and the deepest folder and the file in it both
        // have 151.
        QCOMPARE(rows[key].indent, key);
        QCOMPARE(rows[key].size, 7);
        QCOMPARE(rows[key].name, segment);
    }
    // Subscripting a const QMap returns a copy. Binding it to a const reference keeps that copy
    // alive to the end of the function.
    const auto& bottom = rows[kDepth + 2];
    QCOMPARE(bottom.name, QByteArray("bottom"));
    QCOMPARE(bottom.ext, QByteArray("bin"));
    QCOMPARE(bottom.parent, kDepth + 1);
    QCOMPARE(bottom.indent, kDepth + 1);
}

void TestDriveWalker::symlinksAreFiles() {
    Tree t;
    QVERIFY(makeDir(t.at("D")));
    QVERIFY(makeFile(t.at("D/x"), 4));
    // l1 and l2 point at each other and D/up points back to the root, so a walk that followed
    // links would loop or leave the drive.
    QVERIFY(::symlink("l2", enc(t.at("l1")).constData()) == 0);
    QVERIFY(::symlink("l1", enc(t.at("l2")).constData()) == 0);
    QVERIFY(::symlink("..", enc(t.at("D/up")).constData()) == 0);
    QVERIFY(::symlink("/etc", enc(t.at("etc")).constData()) == 0);
    QCOMPARE(t.walk(4).status, RunStatus::Completed);
    QList<Line> lines;
    const QString problem = checkListing(t.lines(), 0, &lines);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // A link's size is the length of its target text: 2 for "l2" and "..", 4 for "/etc". D
    // therefore holds 4 + 2, and the root 6 + 2 + 2 + 4.
    QCOMPARE(pathsOf(lines), (QSet<QByteArray>{"\\:14", "\\D\\:6", "\\D\\x:4", "\\D\\up:2",
                                               "\\l1:2", "\\l2:2", "\\etc:4"}));
}

void TestDriveWalker::specialFilesListedNotOpened() {
    Tree t;
    QVERIFY(::mkfifo(enc(t.at("fifo")).constData(), 0644) == 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = enc(t.at("sock"));
    // sun_path is a small fixed array. The strict comparison leaves room for the final NUL, which
    // the zeroed addr supplies. The socket's file stays after the descriptor is closed.
    QVERIFY(size_t(sockPath.size()) < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    ::close(sock);
    QVERIFY(makeFile(t.at("plain"), 9));
    // A FIFO opened for reading would block the walk until the test times out.
    QCOMPARE(t.walk(2).status, RunStatus::Completed);
    QList<Line> lines;
    QVERIFY(checkListing(t.lines(), 0, &lines).isEmpty());
    QCOMPARE(pathsOf(lines), (QSet<QByteArray>{"\\:9", "\\fifo:0", "\\sock:0", "\\plain:9"}));
}

void TestDriveWalker::sparseFileOfFiveGigabytes() {
    Tree t;
    // 5368709120 bytes, more than 32 bits can hold, so a size cut short anywhere between walk and
    // table would show.
    constexpr qint64 kFive = 5LL * 1024 * 1024 * 1024;
    QVERIFY(makeDir(t.at("big")));
    QVERIFY(makeFile(t.at("big/disk.img"), kFive));
    QVERIFY(makeFile(t.at("big/small"), 1));
    QVERIFY(t.catalogue(2));
    const auto rows = t.rows();
    QCOMPARE(rows[1].size, kFive + 1);
    // The folder "big" is the only entry directly in the root, so it gets key 2 and the same total
    // as the root.
    QCOMPARE(rows[2].size, kFive + 1);
    bool found = false;
    for (const auto& r : rows)
        found = found || (r.name == "disk" && r.size == kFive);
    QVERIFY(found);
}

void TestDriveWalker::unreadableFolder() {
    Tree t;
    QVERIFY(makeDir(t.at("closed")));
    QVERIFY(makeFile(t.at("closed/secret"), 50));
    QVERIFY(makeDir(t.at("open")));
    QVERIFY(makeFile(t.at("open/visible"), 5));
    // Names can be listed, but nothing in it examined (no search right).
    QVERIFY(makeDir(t.at("open/listed")));
    QVERIFY(makeFile(t.at("open/listed/hidden"), 7));
    // Mode 0 keeps the folder from being listed at all, so "secret" does not appear. Mode 0444 on
    // the other still gives the names, so "hidden" is listed, with size 0 marked as unknown.
    QVERIFY(::chmod(enc(t.at("closed")).constData(), 0) == 0);
    QVERIFY(::chmod(enc(t.at("open/listed")).constData(), 0444) == 0);
    // Gives the rights back, so that a user other than root can delete the contents when the Tree
    // is destroyed.
    auto reopen = [&] {
        ::chmod(enc(t.at("closed")).constData(), 0755);
        ::chmod(enc(t.at("open/listed")).constData(), 0755);
    };
    // Every size above what could not be read is a lower bound, so marked.
    const QSet<QByteArray> expected{"\\:5:?",
                                    "\\closed\\:0:?",
                                    "\\open\\:5:?",
                                    "\\open\\visible:5",
                                    "\\open\\listed\\:0:?",
                                    "\\open\\listed\\hidden:0:?"};
    const QStringList unreadable{"x:\\closed\\", "x:\\open\\listed\\"};
    if (::geteuid() != 0) {
        // The unreadable folders are compared as an ordered list, so the order has to be the same
        // with one thread and with three.
        for (const int threads : {1, 3}) {
            const WalkResult r = t.walk(threads);
            QCOMPARE(r.status, RunStatus::Completed);
            QCOMPARE(r.unreadable, unreadable);
            QList<Line> lines;
            QVERIFY(checkListing(t.lines(), 0, &lines).isEmpty());
            QCOMPARE(pathsOf(lines), expected);
        }
        reopen();
        return;
    }
    // Root reads any folder whatever its mode, so the walk runs as "nobody".
    QVERIFY(::chmod(enc(t.dir.path()).constData(), 0777) == 0);
    // The temporary folder above was opened to writing because "nobody" creates the listing in it.
    // The root itself only has to be read.
    QVERIFY(::chmod(enc(t.root).constData(), 0755) == 0);
    const QString listing = t.listing;
    const QByteArray root = enc(t.root);
    // The child hands back just a number: 0 for success, 1 for a walk that did not complete, 2 for
    // a wrong list of unreadable folders. The listing it wrote is checked by the parent
    // afterwards.
    const int rc = runAsNobody([&] {
        // No threads in the forked child: the walk reads every folder itself.
        DriveWalker::Options one;
        one.threads = 1;
        const WalkResult r = DriveWalker::walk(root, "x:\\", listing, one);
        if (r.status != RunStatus::Completed)
            return 1;
        return r.unreadable == unreadable ? 0 : 2;
    });
    reopen();
    if (rc == 99)
        QSKIP("cannot switch to the user nobody here");
    QCOMPARE(rc, 0);
    QList<Line> lines;
    QVERIFY(checkListing(t.lines(), 0, &lines).isEmpty());
    QCOMPARE(pathsOf(lines), expected);
}

void TestDriveWalker::mountPointIsAnEmptyFolder() {
    Tree t;
    QVERIFY(makeDir(t.at("mnt")));
    QVERIFY(makeFile(t.at("f"), 3));
    // Declared after t and so destroyed before it: the guard is gone by the time the Tree removes
    // its folders.
    MountGuard guard(enc(t.at("mnt")));
    if (::mount("kadrix-test", enc(t.at("mnt")).constData(), "tmpfs", 0, "size=1m") != 0) {
        QSKIP("cannot mount a tmpfs here (needs root)");
    }
    guard.mounted = true;
    QVERIFY(makeFile(t.at("mnt/inside"), 100));
    QCOMPARE(t.walk(2).status, RunStatus::Completed);
    QList<Line> lines;
    QVERIFY(checkListing(t.lines(), 0, &lines).isEmpty());
    // The 100 bytes on the mounted file system count nowhere: the mount point is an empty folder
    // and the root holds only the 3 bytes of "f".
    QCOMPARE(pathsOf(lines), (QSet<QByteArray>{"\\:3", "\\f:3", "\\mnt\\:0"}));
}

void TestDriveWalker::missingRootFails() {
    Tree t;
    const WalkResult r =
        DriveWalker::walk(enc(t.at("nothing")), "x:\\", t.listing, DriveWalker::Options{});
    QCOMPARE(r.status, RunStatus::Failed);
    QVERIFY(!r.message.isEmpty());
}

void TestDriveWalker::walkDriveKeepsPumping() {
    Tree t;
    for (int i = 0; i < 200; ++i)
        QVERIFY(makeFile(t.at(QStringLiteral("f%1").arg(i)), 1));
    RecordingProgress p;
    const WalkResult r = WalkDrive("x:\\", t.root, t.listing, p);
    QCOMPARE(r.status, RunStatus::Completed);
    QCOMPARE(p.captions, QStringList{"Recursing drive tree..."});
    QVERIFY(p.pumpCalls >= 1);
    // 200 files and the root, the same number as the lines in the listing.
    QCOMPARE(p.lastWalked.load(), 201);
    // Nobody asked to abort, so there was no request to take back.
    QCOMPARE(p.clears, 0);
    QCOMPARE(t.lines().size(), 201);
}

void TestDriveWalker::walkDriveAbort() {
    Tree t;
    for (int i = 0; i < 50; ++i) {
        QVERIFY(makeDir(t.at(QStringLiteral("d%1").arg(i))));
        for (int j = 0; j < 20; ++j)
            QVERIFY(makeFile(t.at(QStringLiteral("d%1/f%2").arg(i).arg(j)), 1));
    }
    RecordingProgress p;
    // Asks for the abort from within the pump, while the walk is under way.
    p.onPump = [](RecordingProgress& self) { self.abortFlag = true; };
    const WalkResult r = WalkDrive("x:\\", t.root, t.listing, p);
    QCOMPARE(r.status, RunStatus::Aborted);
    // The request is cleared once by the walk that obeyed it, so that it does not stop the next
    // operation too.
    QCOMPARE(p.clears, 1);
    QVERIFY(!p.abortFlag);
}

// The quick count that measures a first catalogue's progress counts what
// the walk lists, below its root line, under the walk's rules.
void TestDriveWalker::quickCountMatchesTheWalk_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("threads");
    // The test picks its tree by these names and takes any name it does not know for "unreadable
    // folders". A new fixture needs its own branch there.
    for (const char* f : {"random tree", "links and a loop", "left-out folders", "mount point",
                          "unreadable folders"}) {
        QTest::addRow("%s, one thread", f) << QString::fromLatin1(f) << 1;
        QTest::addRow("%s, four threads", f) << QString::fromLatin1(f) << 4;
    }
}

void TestDriveWalker::quickCountMatchesTheWalk() {
    QFETCH(QString, fixture);
    QFETCH(int, threads);
    Tree t;
    DriveWalker::Options o;
    // Empty for the fixtures that mount nothing. Declared after t, so it too is destroyed before
    // the Tree.
    std::optional<MountGuard> guard;
    if (fixture == QLatin1String("random tree")) {
        QRandomGenerator rng(99);
        QStringList folders{QString()};
        for (int i = 0; i < 2000; ++i) {
            const QString parent = folders[int(rng.bounded(folders.size()))];
            const QString rel = (parent.isEmpty() ? QString() : parent + QLatin1Char('/')) +
                                QStringLiteral("n%1").arg(i);
            if (rng.bounded(8) == 0) {
                QVERIFY(makeDir(t.at(rel)));
                folders << rel;
            } else {
                QVERIFY(makeFile(t.at(rel), 1));
            }
        }
    } else if (fixture == QLatin1String("links and a loop")) {
        QVERIFY(makeDir(t.at("D")));
        QVERIFY(makeFile(t.at("D/x"), 4));
        QVERIFY(::symlink("l2", enc(t.at("l1")).constData()) == 0);
        QVERIFY(::symlink("l1", enc(t.at("l2")).constData()) == 0);
        QVERIFY(::symlink("..", enc(t.at("D/up")).constData()) == 0);
        QVERIFY(::symlink("/etc", enc(t.at("etc")).constData()) == 0);
    } else if (fixture == QLatin1String("left-out folders")) {
        // "cache" occurs at the top and inside "keep", and "tmp" has the near-namesake "tmp2". The
        // test does not spell out which folders are left out, only that walk and count agree on
        // it.
        for (const char* d : {"keep/cache", "keep/sub", "cache/deep", "A/B/tmp", "A/tmp2"})
            QVERIFY(makeDir(t.at(QLatin1String(d))));
        for (const char* f : {"keep/cache/a", "keep/sub/b", "cache/deep/c", "A/B/tmp/d", "A/e"})
            QVERIFY(makeFile(t.at(QLatin1String(f)), 1));
        o.exclude = std::make_shared<const FolderExclusion>(
            QStringList{QStringLiteral("cache"), QStringLiteral("A/B/tmp")});
    } else if (fixture == QLatin1String("mount point")) {
        QVERIFY(makeDir(t.at("mnt")));
        QVERIFY(makeFile(t.at("f"), 3));
        guard.emplace(enc(t.at("mnt")));
        if (::mount("kadrix-test", enc(t.at("mnt")).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here (needs root)");
        guard->mounted = true;
        QVERIFY(makeFile(t.at("mnt/inside"), 100));
        QVERIFY(makeDir(t.at("mnt/folder")));
    } else {
        // Modes do not stop root, so nothing would be unreadable and the case would test nothing.
        if (::geteuid() == 0)
            QSKIP("root reads every folder; runs in the unprivileged test pass");
        QVERIFY(makeDir(t.at("closed/inner")));
        QVERIFY(makeFile(t.at("closed/secret"), 50));
        QVERIFY(makeDir(t.at("open/listed/sub")));
        QVERIFY(makeFile(t.at("open/listed/hidden"), 7));
        QVERIFY(::chmod(enc(t.at("closed")).constData(), 0) == 0);
        QVERIFY(::chmod(enc(t.at("open/listed")).constData(), 0444) == 0);
    }
    // Walk and count get the same number of threads and the same exclusion, which is null for the
    // other fixtures. o owns the exclusion and outlives the count, which takes a plain pointer.
    o.threads = threads;
    const WalkResult walked = DriveWalker::walk(enc(t.root), QStringLiteral("x:\\"), t.listing, o);
    const std::atomic<bool> cancel{false};
    const std::optional<std::int64_t> count =
        countTreeEntries(enc(t.root), cancel, o.exclude.get(), threads);
    ::chmod(enc(t.at("closed")).constData(), 0755);
    ::chmod(enc(t.at("open/listed")).constData(), 0755);
    // A failing check returns from the test at once, so the modes were restored before the first
    // one. In fixtures without those folders the two chmod calls fail, which is ignored.
    QCOMPARE(walked.status, RunStatus::Completed);
    QVERIFY(count.has_value());
    // The walk counts the root line and the quick count does not, hence the one less, here and
    // against the lines in the file.
    QCOMPARE(*count, walked.entries - 1);
    QCOMPARE(*count, qint64(t.lines().size() - 1));
    // Keeps the comparisons above from passing on two empty results.
    QVERIFY(*count > 0);
    // A cancelled count gives nothing rather than a short number.
    const std::atomic<bool> cancelled{true};
    QVERIFY(!countTreeEntries(enc(t.root), cancelled, o.exclude.get(), threads));
}

// A file system's used bytes measure only a drive that is a whole file system.
void TestDriveWalker::fileSystemRoots() {
    Tree t;
    QVERIFY(isFileSystemRoot("/"));
    QVERIFY(!isFileSystemRoot(enc(t.root)));
    // A path that does not exist gives a plain no.
    QVERIFY(!isFileSystemRoot(enc(t.at("missing"))));
    QVERIFY(makeDir(t.at("mnt")));
    MountGuard guard(enc(t.at("mnt")));
    if (::mount("kadrix-test", enc(t.at("mnt")).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here (needs root)");
    guard.mounted = true;
    // The same folder becomes a root once something is mounted on it, while a folder inside that
    // mount is not one.
    QVERIFY(isFileSystemRoot(enc(t.at("mnt"))));
    QVERIFY(makeDir(t.at("mnt/inside")));
    QVERIFY(!isFileSystemRoot(enc(t.at("mnt/inside"))));
}

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestDriveWalker)
#include "test_drive_walker.moc"
