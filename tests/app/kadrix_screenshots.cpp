// Takes the screenshots of the program's windows for the README and for
// review: the main window on a fixture catalog of several volumes, the name
// prompt, the catalog window idle, during the walk and during the import, and
// a sheet of the artwork, and the contents window on a fixture volume beside
// the main window, the catalog window's excluded folders and the contents
// window's dates. Run under an X server by tools/screenshots.sh.
#include "app/AtRiskWiring.h"
#include "app/ContentsWiring.h"
#include "app/DuplicatesWiring.h"
#include "app/VerifyWiring.h"
#include "app/WhatChangedWiring.h"
#include "catalog/HashPass.h"
#include "catalog/VolumeVerify.h"
#include "catalog/ui/AtRiskWindow.h"
#include "catalog/ui/CatalogWindow.h"
#include "catalog/ui/ExclusionsDialog.h"
#include "catalog/ui/VerificationHistoryWindow.h"
#include "catalog/ui/VerifyWindow.h"
#include "catalog/ui/WhatChangedWindow.h"
#include "contents/ui/ContentsWindow.h"
#include "duplicates/ui/DuplicatesWindow.h"
#include "search/ui/SearchWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/OptionsWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Busy.h"
#include "shell/Paths.h"
#include "shell/TextHelpers.h"
#include "shell/ui/AboutWindow.h"
#include "shell/ui/QtPrompter.h"
#include "shell/ui/Shell.h"
#include "store/CatalogSchema.h"
#include "store/ContentHashes.h"
#include "store/Database.h"
#include "store/MediaDetails.h"
#include "tests/search/OddNames.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "volumes/ui/VolumesWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTextBrowser>
#include <QTimeZone>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kadrix;

namespace {

// The folder the pictures go to. main() sets it from its argument before the first picture, and
// the helpers below that save one read it.
QString g_out;

// Keeps the event loop running for the given time instead of sleeping, so windows are painted and
// the window manager's replies arrive. Timers and signals fire in here too, which means that
// callbacks such as the progress polls can run during a settle().
void settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The catalog window with its drive list open.
void catalogDriveList(CatalogWindow& catalog) {
    // The open list is a window of its own, so a picture of the catalog window's widget would lack
    // it. The area is the union of both frames, taken from the screen.
    QComboBox& list = catalog.drive1();
    list.showPopup();
    settle();
    const QRect area = catalog.frameGeometry().united(list.view()->window()->frameGeometry());
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    const QString path = QDir(g_out).filePath(QStringLiteral("catalog-drives.png"));
    std::printf("%s %s\n", image.save(path) ? "wrote" : "FAILED", qPrintable(path));
    list.hidePopup();
    settle();
}

// The main window with one of its menus open, the menu included.
void mainMenu(VolumesWindow& main, const QString& title, const QString& name) {
    // Looks the menu up by its exact text, the mnemonic included: "&File" matches and "File" does
    // not. If no title matches, the last line prints the failure and no picture is written.
    QMenuBar& bar = *main.menuBar();
    for (QAction* action : bar.actions()) {
        if (action->text() != title)
            continue;
        // Opens the menu as the keyboard would. It must have been laid out before its frame is
        // read, hence the settle() in between.
        bar.setActiveAction(action);
        settle();
        const QRect area = main.frameGeometry().united(action->menu()->frameGeometry());
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .toImage();
        const QString path = QDir(g_out).filePath(name);
        std::printf("%s %s\n", image.save(path) ? "wrote" : "FAILED", qPrintable(path));
        // Closed again and settled, so that the open menu does not show in the next picture.
        action->menu()->hide();
        settle();
        return;
    }
    std::printf("FAILED %s: no menu %s\n", qPrintable(name), qPrintable(title));
}

// The window with its frame as the window manager draws it.
bool shoot(QWidget& window, const QString& name) {
    // The frame's rectangle is in screen coordinates and the picture is cut from the whole screen.
    // Whatever lies over the window is therefore in it, so callers place the window and settle()
    // first. The result says whether the file was saved.
    QRect area = window.frameGeometry();
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    const QString path = QDir(g_out).filePath(name);
    const bool ok = image.save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), image.width(),
                image.height());
    return ok;
}

// The program's prompts, except that the name prompt is photographed and then
// answered, so the run goes on unattended.
class ScreenshotPrompter : public QtPrompter {
public:
    QString answer = QStringLiteral("Holiday Photos");
    // Shows the dialog without exec(), which would wait for a user. The title decides both the
    // picture's file and the reply: "Rename volume" gets a null string, other prompts get the
    // prepared answer.
    QString input(const QString& prompt, const QString& title,
                  const QString& defaultText) override {
        // The active window becomes the parent, so the dialog appears over the window that asked.
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setTextValue(defaultText);
        dialog.show();
        settle();
        shoot(dialog, title == QLatin1String("Rename volume") ? QStringLiteral("rename-prompt.png")
                                                              : QStringLiteral("name-prompt.png"));
        dialog.close();
        return title == QLatin1String("Rename volume") ? QString() : answer;
    }
    // The question is photographed and answered No.
    bool yesNo(const QString& text, const QString& title) override {
        // Reached through the delete command in main(). The file name is fixed, so a second
        // question of this kind would replace the first picture.
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.show();
        settle();
        shoot(box, QStringLiteral("delete-question.png"));
        box.close();
        return false;
    }
    // The descriptions question is photographed and answered Yes.
    Answer yesNoCancel(const QString& text, const QString& title) override {
        // Comes up at the second cataloguing of the photo medium, after main() has put
        // descriptions into the catalogue.
        QMessageBox box(QMessageBox::NoIcon, title, text,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        QApplication::activeWindow());
        box.show();
        settle();
        shoot(box, QStringLiteral("descriptions-question.png"));
        box.close();
        return Answer::Yes;
    }
    // Goes to the standard output instead of a box, which would stop the unattended run until
    // somebody closed it.
    void message(const QString& text, const QString& title) override {
        std::printf("message: %s\n", qPrintable(text));
        (void)title;
    }
    // The medium to verify, as the user would pick it.
    QString folder;
    // Both arguments are ignored. verifyShots() sets the folder before it presses the verify
    // button.
    QString chooseFolder(const QString&, const QString&) override { return folder; }
};

// Creates the missing folders on the way and replaces an existing file, so it serves both to set
// up the media and to change their files later.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Files in two of the fixture's volumes for the search window's picture.
void addSearchFiles(const QString& database) {
    // Fills the tables of volumes 1002 and 1004, whose rows in the Index main() has added before.
    // The files get keys from 2 up because key 1 is the root's.
    Database db = Database::open(database);
    struct File {
        const char* table;
        std::int64_t key;
        const char* name;
        const char* extension;
        const char* path;
        const char* description;
    };
    // In the C++ source four backslashes stand for two, so the stored path reads
    // \\work\\report_march.doc. Four of the five files have both "report" in the name and the
    // extension doc; notes.txt has neither and stays out of the search picture.
    const File files[] = {
        {"1002", 2, "report_march", "doc", "\\\\work\\\\report_march.doc . . . (48.5 KB)",
         "sent to Anna"},
        {"1002", 3, "annual report", "doc", "\\\\work\\\\annual report.doc . . . (1.21 MB)", ""},
        {"1002", 4, "notes", "txt", "\\\\work\\\\notes.txt . . . (2 KB)", ""},
        {"1004", 2, "report", "doc", "\\\\docs\\\\old\\\\report.doc . . . (19 KB)", "first draft"},
        {"1004", 3, "reporting", "doc", "\\\\docs\\\\reporting.doc . . . (7 KB)", ""},
    };
    // Each table needs its root row first: the files name key 1 as their parent. The table name is
    // quoted because an SQL identifier cannot start with a digit unquoted.
    for (const char* table : {"1002", "1004"}) {
        createVolumeTable(db, QString::fromLatin1(table));
        db.execute(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                                  "PARENT, ISDIR, PATH) VALUES (1, 'c:\\', 0, 1, 0, 1, '\\\\')")
                       .arg(quoteIdentifier(QString::fromLatin1(table))));
    }
    for (const File& f : files) {
        // The five question marks take key, name, extension, description and path in this order. A
        // table name cannot be bound as a parameter, so it is put into the text, quoted.
        db.execute(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                                  "ISDIR, EXTENSION, DESCRIPTION, PATH) "
                                  "VALUES (?, ?, 100, 2, 1, 0, ?, ?, ?)")
                       .arg(quoteIdentifier(QString::fromLatin1(f.table))),
                   {f.key, QString::fromUtf8(f.name), QString::fromUtf8(f.extension),
                    QString::fromUtf8(f.description), QString::fromUtf8(f.path)});
    }
}

// Two photos and a song of volume 1002 with their details, as a catalogue
// with "Read photo and music details" stores them.
void addPhotoDetails(const QString& database) {
    // Needs the table of volume 1002, so it must run after addSearchFiles(). The keys 10 to 12
    // keep clear of 1 to 4, which are taken there.
    Database db = Database::open(database);
    struct File {
        std::int64_t key;
        const char* name;
        const char* extension;
        const char* path;
    };
    const File files[] = {
        {10, "IMG_0412", "JPG", "\\\\photos\\\\2024\\\\IMG_0412.JPG . . . (6.1 MB)"},
        {11, "IMG_0413", "JPG", "\\\\photos\\\\2024\\\\IMG_0413.JPG . . . (5.8 MB)"},
        {12, "DSC_0042", "NEF", "\\\\photos\\\\2023\\\\DSC_0042.NEF . . . (24 MB)"},
    };
    for (const File& f : files) {
        db.execute(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                                  "ISDIR, EXTENSION, DESCRIPTION, PATH) "
                                  "VALUES (?, ?, 6000000, 2, 1, 0, ?, '', ?)")
                       .arg(quoteIdentifier(QStringLiteral("1002"))),
                   {f.key, QString::fromUtf8(f.name), QString::fromUtf8(f.extension),
                    QString::fromUtf8(f.path)});
    }
    // The table for the details has to exist before the Writer puts rows into it. The keys used
    // with put() are those of the file rows above, which ties the details to their photos.
    MediaDetailsRows::ensureTable(db);
    MediaDetailsRows::Writer details(db, QStringLiteral("1002"));
    MediaDetails canon;
    canon.make = QStringLiteral("Canon");
    canon.model = QStringLiteral("Canon EOS 80D");
    canon.width = 6000;
    canon.height = 4000;
    canon.gps = true;
    canon.taken =
        QDateTime(QDate(2024, 6, 1), QTime(14, 3, 22), QTimeZone::utc()).toSecsSinceEpoch();
    details.put(10, canon);
    // The second photo was taken 95 seconds after the first: 14:03:22 becomes 14:04:57. The rest
    // of the record is used again as it is.
    canon.taken = *canon.taken + 95;
    details.put(11, canon);
    // Has no date, size or position. Its model does not contain "EOS 80D", the text main()
    // searches for, so this file stands for the photos that search must leave out.
    MediaDetails nikon;
    nikon.make = QStringLiteral("NIKON CORPORATION");
    nikon.model = QStringLiteral("NIKON D750");
    details.put(12, nikon);
}

// Draws the pictures on a grid of nine by four cells of 72 pixels, 648 by 288 in all, at twice
// their size. The frames start at the top, the volume pictures are in the third row and the
// toolbar pictures in the fourth.
void artworkSheet(const Artwork& art) {
    const int cell = 72;
    QImage sheet(cell * 9, cell * 4, QImage::Format_ARGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter p(&sheet);
    for (int n = 0; n < kFrameCount; ++n) {
        // Column is n % 9 and row is n / 9: frame 10 goes to column 1, row 1, at 76, 76. The
        // frames have the first two rows to themselves as long as there are no more than 18. The 4
        // pixels around 64 centre the picture in its cell.
        const QRect r((n % 9) * cell + 4, (n / 9) * cell + 4, 64, 64);
        p.drawPixmap(r, art.frame(n).pixmap(QSize(32, 32)).scaled(64, 64));
    }
    int i = 0;
    for (const QString& key : Artwork::volumePictureKeys())
        p.drawPixmap(QRect(i++ * cell + 20, 2 * cell + 20, 32, 32),
                     art.volumePicture(key).pixmap(QSize(16, 16)).scaled(32, 32));
    i = 0;
    for (const QString& key : Artwork::toolbarPictureKeys())
        p.drawPixmap(QRect(i++ * cell + 12, 3 * cell + 12, 48, 48),
                     art.toolbarPicture(key).pixmap(QSize(24, 24)).scaled(48, 48));
    // The painter must be finished with the image before the image is saved.
    p.end();
    sheet.save(QDir(g_out).filePath(QStringLiteral("artwork.png")));
}

// Both windows in one picture, with the frames the window manager draws.
bool shootPair(QWidget& left, QWidget& right, const QString& name) {
    // The rectangle spans both frames, so anything visible between the windows is in the picture
    // too.
    const QRect area = left.frameGeometry().united(right.frameGeometry());
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    const QString path = QDir(g_out).filePath(name);
    const bool ok = image.save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), image.width(),
                image.height());
    return ok;
}

// Two more volumes for the duplicates window: photos, videos and documents
// kept twice, some of them renamed, with their content hashes stored.
void addDuplicateFiles(const QString& database) {
    // A file of the duplicates picture. The letter stands for the content: files with the same
    // letter get the same stored hash and so form a group, whatever their names.
    struct File {
        const char* path;  // "/folder/name.ext"
        std::int64_t size;
        char content;  // the same letter: the same content
    };
    // 'd' is here twice under different names and once more on the laptop, so its group has three
    // files. 'a' is renamed on the laptop, where IMG_2041.JPG is "holiday 1.jpg".
    const std::vector<File> backup{
        {"/2023/IMG_2041.JPG", 4404019, 'a'},          {"/2023/IMG_2042.JPG", 3984588, 'b'},
        {"/2023/summer.mp4", 891289600, 'c'},          {"/documents/thesis.pdf", 2411724, 'd'},
        {"/documents/thesis final.pdf", 2411724, 'd'}, {"/software/setup.exe", 125829120, 'e'}};
    const std::vector<File> laptop{
        {"/Pictures/holiday 1.jpg", 4404019, 'a'}, {"/Pictures/IMG_2042.JPG", 3984588, 'b'},
        {"/Videos/summer.mp4", 891289600, 'c'},    {"/Videos/copy of summer.mp4", 891289600, 'c'},
        {"/Documents/thesis.pdf", 2411724, 'd'},   {"/Downloads/setup.exe", 125829120, 'e'}};
    Database db = Database::open(database);
    ContentHashes::ensureTable(db);
    // Catalogue paths separate folders by two backslashes, so "/2023" is stored as \\2023. The
    // hashes keep the form with slashes.
    const auto stored = [](const QByteArray& path) {
        return QByteArray(path).replace('/', "\\\\");
    };
    // Builds one volume: the root, a folder row when its first file comes, the files, and a hash
    // for each file. Rows and hashes are collected first, since the volume's table has to be there
    // before its index row and hashes are written.
    auto add = [&](const QString& table, const QString& name, const std::vector<File>& files) {
        test::Entry root;
        root.key = 1;
        root.name = "c:\\";
        root.isDir = true;
        root.hasChildren = true;
        root.path = "\\\\";
        std::vector<test::Entry> rows{root};
        std::map<QByteArray, std::int64_t> folders;
        std::int64_t key = 2;
        std::vector<StoredHash> hashes;
        for (const File& f : files) {
            const QByteArray path(f.path);
            const QByteArray dir = path.left(path.lastIndexOf('/'));
            // The first file of a folder creates the folder's row with the next key; later files
            // find it in the map. The whole directory is one folder under the root, which fits
            // these paths, as they are one level deep.
            if (folders.count(dir) == 0) {
                test::Entry d;
                d.key = key++;
                d.name = dir.mid(1);
                d.isDir = true;
                d.parent = 1;
                d.path = stored(dir);
                rows.push_back(d);
                folders[dir] = d.key;
            }
            const QByteArray leaf = path.mid(path.lastIndexOf('/') + 1);
            test::Entry e;
            e.key = key++;
            e.name = leaf.left(leaf.lastIndexOf('.'));
            // The extension is folded to lower case while the path keeps its spelling:
            // IMG_2041.JPG has the extension "jpg" and a path ending in ".JPG" before its size.
            e.extension = leaf.mid(leaf.lastIndexOf('.') + 1).toLower();
            e.size = f.size;
            e.parent = folders[dir];
            e.indent = 2;
            // Each key adds an hour, so the files have different times.
            e.mtime = 1690000000 + e.key * 3600;
            e.path = stored(path) + " . . . (" + FormatSize(f.size).toUtf8() + ")";
            rows.push_back(e);
            StoredHash h;
            h.path = path;
            h.size = f.size;
            // Size and time repeat those of the file's row, the time in nanoseconds instead of
            // seconds. They must agree with the row, or the hash would describe another state of
            // the file.
            h.mtimeNs = *e.mtime * 1000000000;
            // Sixteen times the content's letter: equal letters give equal hashes without a file
            // of 891289600 bytes having to exist.
            h.hash = QByteArray(16, f.content);
            h.taken = 1700000000;
            hashes.push_back(h);
        }
        test::addVolume(db, table, rows);
        test::addIndexRow(db, {table, name, QStringLiteral("07/30/23"), 2e12, 4e11, 3});
        ContentHashes::Writer writer(db, table);
        for (const StoredHash& h : hashes)
            writer.put(h);
    };
    add(QStringLiteral("2001"), QStringLiteral("photo backup 2023"), backup);
    add(QStringLiteral("2002"), QStringLiteral("laptop disk"), laptop);
}

// The install disk's tree: folders with and without sub-folders, files with
// and without descriptions. As the import leaves them: EXTENSION folded to
// lower case, PATH with the names as the disk spells them.
void addInstallDisk(const QString& database) {
    // Writes the rows of volume 1001, whose Index row must be there already: the UPDATE at the end
    // would otherwise find nothing to change.
    Database db = Database::open(database);
    std::vector<test::Entry> rows;
    // Maps a folder's key to its path with the closing separator. Parent 0, which the root names,
    // has the empty path. A folder must be added before what it holds, because the children read
    // their prefix from here.
    std::map<std::int64_t, QByteArray> folders{{0, QByteArray()}};
    auto add = [&](std::int64_t key, const char* name, std::int64_t size, std::int64_t parent,
                   bool isDir, const char* ext = nullptr, const char* description = nullptr,
                   bool hasChildren = false) {
        test::Entry e;
        e.key = key;
        e.name = name;
        e.size = size;
        e.parent = parent;
        e.isDir = isDir;
        QByteArray listed = folders[parent] + (key == 1 ? QByteArray() : QByteArray(name));
        if (ext != nullptr) {
            e.extension = QByteArray(ext).toLower();
            listed += '.' + QByteArray(ext);
        }
        // A folder leaves its path for its children. The root's is just the two backslashes, and
        // it is stored as it stands, without dots and size.
        if (isDir)
            folders[key] = key == 1 ? QByteArray("\\\\") : listed + "\\\\";
        e.path = isDir && key == 1 ? folders[key]
                                   : listed + " . . . (" + FormatSize(size).toUtf8() + ")";
        if (description != nullptr)
            e.description = QByteArray(description);
        // Marks folders that hold other folders: DRIVERS with VIDEO and SOUND has the flag, SETUP
        // with nothing but MINI.CAB does not.
        e.hasChildren = hasChildren;
        rows.push_back(e);
    };
    add(1, "a:\\", 1421312, 0, true, nullptr, "Windows 95 setup, disk 1 of 13", true);
    // A folder's size is the total of its files: VIDEO's 409600 and SOUND's 202752 make the 612352
    // of DRIVERS. Change a file below and the folders above it have to follow.
    add(2, "DRIVERS", 612352, 1, true, nullptr, "from the vendor CD", true);
    add(3, "SETUP", 401408, 1, true);
    add(4, "TOOLS", 96256, 1, true);
    add(5, "SETUP", 5632, 1, false, "EXE", "run this first");
    add(6, "README", 28672, 1, false, "TXT");
    add(7, "AUTOEXEC", 112, 1, false, "BAT");
    add(8, "VIDEO", 409600, 2, true, nullptr, "S3 and ATI");
    add(9, "SOUND", 202752, 2, true);
    add(10, "S3TRIO", 204800, 8, false, "DRV", "S3 Trio64 V+");
    add(11, "MACH64", 204800, 8, false, "DRV");
    add(12, "SB16", 202752, 9, false, "DRV", "Sound Blaster 16");
    add(13, "MINI", 401408, 3, false, "CAB");
    add(14, "SCANDISK", 96256, 4, false, "EXE");
    add(15, "NOTES", 1024, 1, false);
    // A file without an extension: its path gets no dot after the name.
    add(16, "IMG_0001", 3072, 1, false, "JPG", "the box");
    // The name is in capitals in the path, and "JPG" is stored as "jpg" in the extension, like the
    // other extensions in this list.
    add(17, "read\tme", 512, 1, false, "1ST");
    // A tab inside the name, to show how the contents window spells a character that is not
    // printable.
    test::addVolume(db, QStringLiteral("1001"), rows);
    // Brings the volume's summary in line with the rows: six folders are the root and the five
    // below it, and the used space is the size of the root's row.
    db.execute(
        QStringLiteral("UPDATE \"Index\" SET dirs = 6, files = 9, used = 1421312 WHERE "
                       "tablename = '1001'"));
}

// A file of the at-risk picture: its path from the root, its size, and what
// its content is known by (empty: never hashed).
struct RiskFixture {
    const char* path;
    std::int64_t size;
    const char* content;
};

// A volume with its folders and files, and a stored hash for each file with
// a content (the same content, the same digest).
void addRiskVolume(Database& db, const QString& table, const QString& name,
                   const std::vector<RiskFixture>& files) {
    // Collects folders and files as rows, hands them over as a volume, and then stores the hashes.
    // Keys start at 2 and top-level folders name key 1 as their parent, so no root row is among
    // the rows.
    std::vector<test::Entry> rows;
    std::map<QByteArray, std::int64_t> folders{{QByteArray(), 1}};
    std::int64_t key = 2;
    const auto stored = [](const QByteArray& path) {
        QByteArray p = path;
        p.replace('/', "\\\\");
        return p;
    };
    for (const RiskFixture& f : files) {
        const QByteArray path(f.path);
        QByteArray dir;
        // Walks the folders of the path without its last part. "/DCIM/100CANON/IMG_0101.JPG" has
        // three slashes, so the first 3 - 1 = 2 parts are taken: DCIM and 100CANON. A file
        // directly in the root has none, and the loop does nothing.
        for (const QByteArray& part : path.mid(1).split('/').mid(0, path.count('/') - 1)) {
            const QByteArray parent = dir;
            dir += '/' + part;
            // A folder gets its row the first time it is met, and its parent has been entered in
            // the round before, so the lookup of the parent's key finds it.
            if (folders.count(dir) == 0) {
                test::Entry d;
                d.key = key++;
                d.name = part;
                d.isDir = true;
                d.parent = folders[parent];
                // The depth is the number of slashes: 1 for /DCIM, 2 for /DCIM/100CANON, and 3 for
                // a photo in it.
                d.indent = dir.count('/');
                d.path = stored(dir) + "\\\\";
                rows.push_back(d);
                folders[dir] = d.key;
            }
        }
        test::Entry e;
        e.key = key++;
        const QByteArray leaf = path.mid(path.lastIndexOf('/') + 1);
        e.name = leaf.left(leaf.lastIndexOf('.'));
        e.extension = leaf.mid(leaf.lastIndexOf('.') + 1).toLower();
        e.size = f.size;
        // After the loop dir is the file's own folder, or empty for a file in the root, which the
        // map leads to key 1.
        e.parent = folders[dir];
        e.indent = path.count('/');
        e.path = stored(path) + " . . . (" + FormatSize(f.size).toUtf8() + ")";
        rows.push_back(e);
    }
    test::addIndexedVolume(db, table, name, rows);
    ContentHashes::ensureTable(db);
    ContentHashes::Writer writer(db, table);
    for (const RiskFixture& f : files) {
        // A file without content gets no hash and is therefore unknown to the at-risk window, not
        // unique. This is what the laptop disk shows.
        if (*f.content == '\0')
            continue;
        StoredHash h;
        h.path = f.path;
        h.size = f.size;
        // The digest is taken from the short content text and not from a real file, so the same
        // letter on two volumes gives the same hash.
        h.hash = QCryptographicHash::hash(f.content, QCryptographicHash::Md5);
        h.taken = 1700000000;
        writer.put(h);
    }
}

// A catalog of its own for the at-risk window: a camera card partly backed
// up, a backup disk with files of its own, and a laptop disk never hashed.
QString atRiskCatalog(const QString& folder) {
    // Creates the catalogue and closes it on return, so that the caller can switch the program to
    // the path it gets.
    const QString path = QDir(folder).filePath(QStringLiteral("at-risk.mdb"));
    Database db = test::newCatalog(path);
    // "a" to "e" are on the backup disk as well, "c" there under the name beach.jpg. "f", "g" and
    // "h" are on the card alone and so are its files at risk.
    addRiskVolume(db, QStringLiteral("card"), QStringLiteral("Camera card 2024"),
                  {{"/DCIM/100CANON/IMG_0101.JPG", 4812345, "a"},
                   {"/DCIM/100CANON/IMG_0102.JPG", 5023911, "b"},
                   {"/DCIM/100CANON/IMG_0103.JPG", 4433210, "c"},
                   {"/DCIM/100CANON/IMG_0104.JPG", 4712004, "d"},
                   {"/DCIM/100CANON/IMG_0105.JPG", 5120733, "e"},
                   {"/DCIM/100CANON/IMG_0106.JPG", 4987712, "f"},
                   {"/DCIM/100CANON/IMG_0107.JPG", 5301876, "g"},
                   {"/DCIM/100CANON/MVI_0108.MP4", 187345121, "h"}});
    // "x", "y" and "z" are on no other volume, so the backup disk has files at risk too.
    addRiskVolume(db, QStringLiteral("backup"), QStringLiteral("Photo backup disk"),
                  {{"/Photos/2024/March/IMG_0101.JPG", 4812345, "a"},
                   {"/Photos/2024/March/IMG_0102.JPG", 5023911, "b"},
                   {"/Photos/2024/March/beach.jpg", 4433210, "c"},
                   {"/Photos/2024/March/IMG_0104.JPG", 4712004, "d"},
                   {"/Photos/2024/March/IMG_0105.JPG", 5120733, "e"},
                   {"/Photos/2023/Christmas/IMG_9920.JPG", 3987001, "x"},
                   {"/Photos/2023/Christmas/IMG_9921.JPG", 4001876, "y"},
                   {"/Documents/taxes 2023.pdf", 1212334, "z"}});
    // IMG_0106.JPG has the size of the card's photo of that name, but no hash is stored for it, so
    // it cannot count as a known second copy.
    addRiskVolume(db, QStringLiteral("laptop"), QStringLiteral("Old laptop disk"),
                  {{"/Users/me/Desktop/notes.txt", 14230, ""},
                   {"/Users/me/Pictures/IMG_0106.JPG", 4987712, ""},
                   {"/Users/me/Documents/letter.odt", 48211, ""}});
    return path;
}

// The What Changed window on the photo medium, mounted (in a mount table of
// the tool's own) and changed since its catalogue: photos added, removed and
// grown, a new album.
bool whatChanged(Shell& shell, VolumesWindow& main, const QTemporaryDir& work,
                 const QString& medium, const QString& table) {
    // An empty name means that the cataloguing in main() did not report a volume; there is nothing
    // to compare then.
    if (table.isEmpty())
        return false;
    // A mount table line with the medium as mount point. Its path comes from the pattern
    // /tmp/PHOTOS-XXXXXX and has no blanks, so nothing in it needs escaping.
    QByteArray mount =
        "40 28 8:17 / " + QFile::encodeName(medium) + " rw,relatime - vfat /dev/sdb1 rw\n";
    if (!test::useDriveFixture(work.filePath(QStringLiteral("system")), mount))
        return false;
    // An added file in an old album. main() made album0 to album39, so album40 in the next lines
    // is a whole new folder.
    writeFile(medium + QStringLiteral("/album0/new-photo.jpg"), QByteArray(2048, 'n'));
    for (int file = 0; file < 3; ++file)
        writeFile(medium + QStringLiteral("/album40/beach%1.jpg").arg(file), QByteArray(4096, 'b'));
    // Both files existed and were tiny: photo10 had 10 % 7 = 3 bytes and photo20 had 6. They grow
    // to 30000 and 12000 and so count as changed, not as added.
    writeFile(medium + QStringLiteral("/album1/photo10.jpg"), QByteArray(30000, 'x'));
    writeFile(medium + QStringLiteral("/album2/photo20.jpg"), QByteArray(12000, 'x'));
    for (int file = 1; file < 5; ++file)
        QFile::remove(medium + QStringLiteral("/album3/photo%1.jpg").arg(file));
    const auto& tables = shell.state().VolumeTables;
    const auto found = std::find(tables.begin(), tables.end(), table);
    if (found == tables.end())
        return false;
    // The selection is a position in VolumeTables, not a table name, and the button works on the
    // selected volume. It must be set before the click.
    shell.state().SelectedVolume = int(found - tables.begin());
    main.buttonClick(QStringLiteral("changes"));
    WhatChangedWindow* window = whatChangedWindow(main);
    if (window == nullptr)
        return false;
    window->move(60, 60);
    window->resize(760, 520);
    settle();
    window->compareButton().click();
    settle();
    // The picture is taken only when the comparison left a result, so a window that shows none
    // counts as missed.
    return window->lastResult().has_value() && shoot(*window, QStringLiteral("what-changed.png"));
}

// Flips the lowest bit of a file's first byte and puts both times back. Size and times are as
// before, so only reading the content can show the damage. An empty file gives false, because
// there is no byte to read.
bool flipByte(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    QFile f(path);
    char c = 0;
    // The times are read before the file is touched. Reading the byte moves the position on, so it
    // goes back to 0 before writing; otherwise the second byte would be overwritten.
    if (::stat(name.constData(), &st) != 0 || !f.open(QIODevice::ReadWrite) || !f.getChar(&c) ||
        !f.seek(0) || !f.putChar(char(c ^ 0x01)))
        return false;
    // Closed first: the buffered byte is written at this point, and that would set a new
    // modification time after the old one had been restored.
    f.close();
    // utimensat() takes the access time first and the modification time second.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

// The verify result and the history of the photos' medium: hashed, verified
// whole, then rotted, renamed, deleted and added to, verified in part, and
// verified again through the main window's command.
bool verifyShots(Shell& shell, ScreenshotPrompter& prompter, VolumesWindow& main,
                 const QString& table, const QString& folder) {
    // Works on the real files of the medium and on the catalogue's file, in a fixed order: hashes
    // first, one whole verification, then the damage, then two more runs. The history picture
    // shows what these runs left.
    AppState& state = shell.state();
    NullProgress quiet;
    HashPassRequest hashing;
    hashing.databasePath = state.DatabasePath;
    hashing.tableName = table;
    hashing.folder = folder;
    // Stores the hashes that the later runs compare with. Without them no file could be found
    // damaged, so a pass that does not complete ends the function.
    if (!HashPass::run(hashing, quiet).completed)
        return false;
    VerifyRequest request;
    request.databasePath = state.DatabasePath;
    request.tableName = table;
    request.folder = folder;
    (void)VolumeVerify::run(request, quiet);
    const QDir medium(folder);
    // photo5 has 5 bytes and photo118 has 118 % 7 = 6, so both have a first byte to flip. Numbers
    // divisible by 7 belong to empty files and would make flipByte() fail.
    if (!flipByte(medium.filePath(QStringLiteral("album3/photo5.jpg"))) ||
        !flipByte(medium.filePath(QStringLiteral("album12/photo118.jpg"))) ||
        !QFile::remove(medium.filePath(QStringLiteral("album7/photo6.jpg"))) ||
        !QFile::rename(medium.filePath(QStringLiteral("album2/photo4.jpg")),
                       medium.filePath(QStringLiteral("album2/beach.jpg"))))
        return false;
    // Not in the catalogue and without a stored hash, so the run meets a file it has nothing to
    // compare with.
    writeFile(medium.filePath(QStringLiteral("album9/new photo.jpg")), "new");
    // No time at all is allowed, so this run stops early and enters the history as a partial one.
    request.maxTime = std::chrono::milliseconds(0);
    (void)VolumeVerify::run(request, quiet);

    VolumeTree& tree = main.volumeTree();
    // Node 1 is the line above the volumes, so node i belongs to VolumeTables[i - 2]: node 2 is
    // the first volume. The click follows the selection, as it does when a user picks the volume.
    for (int i = 2; i <= tree.nodeCount(); ++i) {
        if (state.VolumeTables[std::size_t(i - 2)] == table) {
            tree.setCurrentItem(tree.node(i));
            tree.nodeClick(tree.node(i));
        }
    }
    // The verify command asks for the folder through the prompter; the answer has to be ready
    // before the button is pressed below.
    prompter.folder = folder;
    // The run's progress, photographed once a third of it is read.
    bool progressShot = false;
    // An interval of 0 fires at each pass of the event loop. The verify click below does not
    // return until the run is over, so its progress can be photographed only from a callback that
    // runs while events are handled.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &main, [&] {
        VerifyWindow* running = verifyWindow(main);
        // The window may not exist yet when the first timeout comes, and it also stays after the
        // run. Both cases, and a picture already taken, are passed over.
        if (running == nullptr || progressShot || !running->running())
            return;
        const QProgressBar& bar = running->progressBar();
        // A maximum of 0 means that the total is not known yet. With a maximum of 300 the picture
        // waits for the value 100.
        if (bar.maximum() <= 0 || bar.value() < bar.maximum() / 3)
            return;
        // Set, and the timer stopped, before events are handled below: processEvents() could
        // otherwise enter this callback again and take the picture twice.
        progressShot = true;
        poll.stop();
        running->move(60, 60);
        running->repaint();
        QCoreApplication::processEvents();
        shoot(*running, QStringLiteral("verify-progress.png"));
    });
    poll.start();
    main.buttonClick(QStringLiteral("verify"));
    // A run too short to reach a third leaves the timer going, so it is stopped here in any case.
    poll.stop();
    VerifyWindow* verify = verifyWindow(main);
    if (verify == nullptr)
        return false;
    verify->move(60, 60);
    settle(600);
    const bool resultShot = shoot(*verify, QStringLiteral("verify-result.png"));
    // Pressed with the same volume still selected, so the history is that of the runs above.
    main.buttonClick(QStringLiteral("history"));
    VerificationHistoryWindow* history = verificationHistoryWindow(main);
    if (history == nullptr)
        return false;
    history->move(100, 100);
    settle(600);
    const bool historyShot = shoot(*history, QStringLiteral("verify-history.png"));
    history->close();
    verify->close();
    settle();
    shoot(main, QStringLiteral("main-verified.png"));
    // The result and the history decide; the progress picture depends on timing and is not
    // counted.
    return resultShot && historyShot;
}

}  // namespace

// A medium holding a zip of a small project and a log, catalogued by
// kadrix-cli with --archives into the catalog: the archive opens like a
// folder in the contents window. Its table; empty when that failed.
QString addArchiveDisk(const QString& database, const QString& folder) {
    QDir().mkpath(folder);
    {
        // Freed by libarchive's own function, also on the early returns. The block ends before the
        // program is started, so the zip is complete and closed when it is read.
        std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                  &archive_write_free);
        // The format has to be chosen before the file is opened for writing.
        if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
            archive_write_open_filename(
                a.get(), QFile::encodeName(folder + QStringLiteral("/backup-2019.zip"))) !=
                ARCHIVE_OK)
            return {};
        const std::pair<const char*, int> members[] = {{"project/README.md", 2100},
                                                       {"project/src/main.c", 18400},
                                                       {"project/src/util.c", 7300},
                                                       {"project/Makefile", 900},
                                                       {"logs/build.log", 64000}};
        // The folders project, src and logs have no entries of their own in the zip. They exist
        // through the names of the files alone.
        for (const auto& [name, size] : members) {
            std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                            &archive_entry_free);
            archive_entry_copy_pathname(e.get(), name);
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0644);
            // The size goes into the header before the data, and the data written below must have
            // just this length.
            archive_entry_set_size(e.get(), size);
            archive_entry_set_mtime(e.get(), 1561975200, 0);
            const QByteArray bytes(size, 'x');
            // archive_write_data() returns the number of bytes taken, so it is compared with the
            // size and not with ARCHIVE_OK.
            if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
                archive_write_data(a.get(), bytes.constData(), std::size_t(size)) != size)
                return {};
        }
        // Closing writes the zip's directory at its end. The explicit call lets a failure there be
        // noticed; freeing alone would close the file too, but its result would be lost.
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            return {};
    }
    writeFile(folder + QStringLiteral("/notes.txt"), "Backups of 2019");
    QProcess cli;
    // Its settings and scratch files in the fixture's folder, not the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QFileInfo(database).absolutePath());
    // If it is set, it takes precedence over the default below HOME, so changing HOME alone would
    // not keep the program out of the user's data.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli"),
              {QStringLiteral("--db"), database, QStringLiteral("catalog"), folder,
               QStringLiteral("--name"), QStringLiteral("Backup Disk 2019"),
               QStringLiteral("--archives")});
    // Only a normal end within a minute with exit code 0 counts. Otherwise the program's error
    // output is passed on and the empty name tells main() to skip the picture.
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "kadrix-cli catalog --archives: %s\n",
                     cli.readAllStandardError().constData());
        return {};
    }
    // The other process chose the table's name, so it is looked up by the volume's name. No row
    // gives an empty string, the same sign as a failure.
    Database db = Database::openForReading(database);
    Statement row =
        db.query(QStringLiteral("SELECT tablename FROM \"Index\" WHERE name = 'Backup Disk 2019'"));
    return row.atEnd() ? QString() : row.toString(0);
}

// Builds the fixture, then goes through the windows in one long session. The steps lean on each
// other: the photo medium catalogued early is compared, damaged, verified and shown by date later,
// so a step cannot be moved without checking what it leaves behind. Exit codes: 2 without an
// output folder, 1 when the set-up or a counted picture fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kadrix-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    // Numbers and dates in the pictures look the same on any machine, whatever its locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QTemporaryDir work;
    // A short folder name, as a mounted medium has.
    QTemporaryDir medium(QStringLiteral("/tmp/PHOTOS-XXXXXX"));
    AppState state;
    test::prepareState(state, work);
    const QString database = inFolder(work.path(), kDatabaseFile);
    // The catalogue starts as a copy of the template; the rows and tables below are added to that
    // copy in the temporary folder.
    if (!test::copyTemplate(database)) {
        std::fprintf(stderr, "no template in %s\n", qPrintable(test::binFolder()));
        return 1;
    }
    // These rows list the volumes in the main window. Only 1001, 1002 and 1004 get tables with
    // files later; the others are there for the list.
    test::addIndexRows(database, {{"1001", "WIN95 INSTALL DISK 1", "11/01/96", 1457664, 0, 2},
                                  {"1002", "zip backup - march", "03/14/97", 100431872, 2293760, 2},
                                  {"1003", "Encarta 97", "12/24/96", 652738560, 0, 5},
                                  {"1004", "system drive c", "02/02/97", 2111864832, 402653184, 3},
                                  {"1005", "SHARED PROJECTS", "01/20/97", 4294967296.0, 1.2e9, 4},
                                  {"1006", "ramdrive", "02/11/97", 4194304, 3145728, 6}});
    // After the index rows, because it updates the one of volume 1001.
    addInstallDisk(database);
    // A contents window wider than its default, as a user leaves it.
    if (!IniFile(inFolder(work.path(), kSettingsFile))
             .write(QStringLiteral("Environment"), QStringLiteral("cWidth"),
                    QStringLiteral("6600")) ||
        !IniFile(inFolder(work.path(), kSettingsFile))
             .write(QStringLiteral("Environment"), QStringLiteral("Drive"), QStringLiteral("e:"))) {
        std::fprintf(stderr, "cannot write the fixture's settings file\n");
        return 1;
    }
    // Photos taken over a summer: each album a day, each photo some minutes
    // after the one before, so that the contents window has dates to show.
    const QDateTime summer(QDate(2024, 6, 1), QTime(9, 30));
    // Forty albums of 250 photos make 10000 files, which gives the walk, the import and the
    // verification enough to do for their progress to be photographed.
    for (int folder = 0; folder < 40; ++folder) {
        const QString album = medium.filePath(QStringLiteral("album%1").arg(folder));
        for (int file = 0; file < 250; ++file) {
            const QString photo = album + QStringLiteral("/photo%1.jpg").arg(file);
            // Sizes run from 0 to 6 bytes and repeat: photo0 and photo7 are empty, photo5 has 5
            // bytes. flipByte() and the grown photos of the comparison count on these sizes.
            writeFile(photo, QByteArray(file % 7, 'x'));
            QFile f(photo);
            if (f.open(QIODevice::ReadWrite))
                (void)f.setFileTime(summer.addDays(folder).addSecs(file * 97),
                                    QFileDevice::FileModificationTime);
        }
        // A folder is no file Qt opens: its time is set by the system's call.
        const std::time_t albumTime = summer.addDays(folder).addSecs(250 * 97).toSecsSinceEpoch();
        // Set after the album's photos are written, since creating a file in a folder gives the
        // folder a new modification time. Both the access and the modification time get the value.
        const ::utimbuf times{albumTime, albumTime};
        (void)::utime(QFile::encodeName(album).constData(), &times);
    }

    ScreenshotPrompter prompter;
    // The prompter goes in at construction, so questions raised through this shell are answered
    // without a user. It must outlive the shell, and being declared first it does.
    Shell shell(state, prompter);
    QApplication::setWindowIcon(shell.artwork().windowIcon());
    test::FakeDriveSystem drives;
    drives.add('c', QStringLiteral("/"));
    // Drive e: is the photo medium's real folder. The settings written above name e: as the drive,
    // so this is what the catalog window takes.
    drives.add('e', medium.path(), kDriveRemovable, QStringLiteral("PHOTOS"));
    drives.table['e'].space = DiskSpace{100431872, 41943040};
    // More media, as a user has them in: labels and space in the drive list.
    drives.add('f', QStringLiteral("/media/me/SDCARD01"), kDriveRemovable,
               QStringLiteral("SDCARD01"));
    drives.table['f'].space = DiskSpace{31914983424, 12288000000};
    drives.add('g', QStringLiteral("/mnt/nas/projects"), kDriveNetwork);
    drives.table['g'].space = DiskSpace{4000787030016, 1315020947456};
    drives.table['c'].space = DiskSpace{256060514304, 89120571392};

    artworkSheet(shell.artwork());

    // A first start: an empty catalog, and the line above the list.
    {
        // A state, a folder and a shell of their own keep this empty catalogue apart from the
        // fixture. All of it goes at the end of the block, before the real main window is made.
        QTemporaryDir firstWork;
        AppState firstState;
        test::prepareState(firstState, firstWork);
        Shell firstShell(firstState, prompter);
        test::FakeDriveSystem noDrives;
        test::MainWindow first(firstShell, noDrives);
        if (first.startUp()) {
            first.show();
            settle(600);
            first.move(40, 40);
            settle();
            shoot(first, QStringLiteral("main-window-empty.png"));
        }
    }

    test::MainWindow main(shell, drives);
    if (!main.startUp())
        return 1;
    main.show();
    settle(600);
    // Once framed: a rectangle set before that is applied again at framing.
    main.move(40, 40);
    main.resize(360, 330);
    settle();
    VolumeTree& tree = main.volumeTree();
    // Node 5 is the fourth volume in the list, as node 2 is the first. Selecting and clicking are
    // two steps: the selection marks the row, the click lets the window react to it.
    tree.setCurrentItem(tree.node(5));
    tree.nodeClick(tree.node(5));
    settle();
    shoot(main, QStringLiteral("main-window.png"));
    mainMenu(main, QStringLiteral("&File"), QStringLiteral("main-menu-file.png"));
    mainMenu(main, QStringLiteral("&Volume"), QStringLiteral("main-menu-volume.png"));

    main.showCatalogWindow();
    CatalogWindow& catalog = *kadrix::catalogWindow(main);
    // Beside the main window where the screen has room, else as far right as it fits.
    const int screenRight = QGuiApplication::primaryScreen()->availableGeometry().right();
    // Takes the smaller of two positions: with the main window's edge at 400, the screen's at 1023
    // and a catalog window 700 wide, 420 would run off the screen and 323 is used.
    catalog.move(
        std::min(main.frameGeometry().right() + 20, screenRight - catalog.frameGeometry().width()),
        60);
    settle();
    shoot(catalog, QStringLiteral("catalog-idle.png"));
    catalogDriveList(catalog);

    bool walkShot = false;
    bool importShot = false;
    QTimer poll;
    poll.setInterval(0);
    // Photographs the import once a third of it is done. The click on the catalogue button is
    // still running at that time, so this works because the import handles events. The flag is set
    // before processEvents(), which keeps the callback from running twice.
    QObject::connect(&poll, &QTimer::timeout, &catalog, [&] {
        QProgressBar& bar = catalog.progressBar1();
        if (bar.maximum() <= 0 || importShot || bar.value() < bar.maximum() / 3)
            return;
        importShot = true;
        poll.stop();
        // The import pumps events often; a short pause lets the bar be drawn.
        catalog.repaint();
        QCoreApplication::processEvents();
        shoot(catalog, QStringLiteral("catalog-import.png"));
    });
    // The captions mark the phases of the run. The walk is photographed from inside the callback,
    // during which the walk waits; the poll for the import starts when the database phase begins.
    // The texts must match exactly, or the picture is missed and the exit code is 1.
    catalog.onCaption = [&](const QString& caption) {
        if (caption == QLatin1String("Recursing drive tree...") && !walkShot) {
            walkShot = true;
            settle(150);
            shoot(catalog, QStringLiteral("catalog-walk.png"));
        }
        if (caption == QLatin1String("Creating database..."))
            poll.start();
    };
    QString catalogued;
    // The signal carries the new volume's table. The name stays empty if nothing was catalogued,
    // and the later steps test for that.
    QObject::connect(&shell, &Shell::volumeCatalogued, &catalog,
                     [&](const QString& table) { catalogued = table; });
    catalog.command1().click();
    settle();
    // Again with descriptions in the catalogue and the box unticked: the question.
    if (!catalogued.isEmpty()) {
        // Opened in its own block, so the connection is closed before the second run writes to the
        // catalogue.
        Database db = Database::open(state.DatabasePath);
        // NAME holds no extension, so 'photo3' meets the file photo3.jpg in the albums, besides
        // the two folders. These descriptions are what makes the next run ask its question.
        db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'Summer' WHERE NAME IN "
                                  "('album1', 'album2', 'photo3')")
                       .arg(quoteIdentifier(catalogued)));
    }
    // The second run is there for the question alone: without the callback it neither stops for a
    // walk picture nor starts the poll again.
    catalog.onCaption = nullptr;
    catalog.command1().click();
    settle();
    tree.nodeClick(tree.node(3));
    settle();
    shoot(main, QStringLiteral("main-after-catalog.png"));
    // The main window's own commands.
    catalog.close();
    // Selected again before the commands, because rename and delete work on the chosen volume.
    tree.setCurrentItem(tree.node(3));
    tree.nodeClick(tree.node(3));
    // This command and the next bring up the prompter's dialogs, which take their own pictures.
    // The answers are a null string and No.
    main.renameVolumeClick();
    main.deleteVolumeClick();
    main.showOptionsWindow();
    settle();
    shoot(*kadrix::optionsWindow(main), QStringLiteral("options.png"));
    kadrix::optionsWindow(main)->close();
    main.showAboutWindow();
    settle();
    shoot(*kadrix::aboutWindow(main), QStringLiteral("about.png"));
    kadrix::aboutWindow(main)->close();
    // The help file as a browser engine of Qt's shows it.
    QTextBrowser help;
    help.setSource(
        QUrl::fromLocalFile(QDir(test::binFolder()).filePath(QStringLiteral("Kadrix.html"))));
    help.resize(760, 700);
    help.setWindowTitle(QStringLiteral("Kadrix.html"));
    help.show();
    settle();
    shoot(help, QStringLiteral("help.png"));

    // The search window with criteria set and a result of two volumes.
    addSearchFiles(database);
    // The button creates the window if need be; the shell keeps it, and the cast gives access to
    // its fields. The files were added just before, so that the search finds them.
    main.buttonClick(QStringLiteral("search"));
    auto* search = qobject_cast<SearchWindow*>(shell.windows().fSearch.data());
    search->move(60, 80);
    search->resize(600, 470);
    // A click turns a box over. These two are on from here until they are clicked again before the
    // search by details.
    search->check(1).click();
    search->text(1).setText(QStringLiteral("report"));
    search->check(2).click();
    search->text(2).setText(QStringLiteral("doc"));
    settle();
    search->command1().click();
    settle();
    const bool searchShot =
        search->isVisible() && shoot(*search, QStringLiteral("search-window.png"));
    std::printf("search window %s\n", searchShot ? "shot" : "missed");

    // The same window at its smallest size: the more criteria with some of
    // them on, then the hits of a run listed by volume, largest first.
    {
        const double dpi = logicalDpi(search);
        // Sizes are in twips, 1440 to the inch: at 96 dpi 15 twips are one pixel. The outer
        // rectangle includes the frame, so the picture has the size asked for.
        setOuterRect(*search, QRect(60, 80, twipsToPixels(SearchWindow::kMinimumWidthTwips, dpi),
                                    twipsToPixels(SearchWindow::kMinimumHeightTwips, dpi)));
        search->viewButton(SearchWindow::MoreView).click();
        search->modifiedAfterCheck().click();
        search->modifiedAfter().setDate(QDate(2020, 1, 1));
        search->sizeCheck().click();
        search->sizeFrom().setText(QStringLiteral("1"));
        search->sizeUnit().setCurrentIndex(int(SizeUnit::KB));
        settle();
        const bool moreShot =
            search->isVisible() && shoot(*search, QStringLiteral("search-more-criteria.png"));
        std::printf("search more criteria %s\n", moreShot ? "shot" : "missed");
        // The date and size were ticked for the picture alone. They are turned off again, so the
        // run that fills the list has the same criteria as the first search.
        search->modifiedAfterCheck().click();
        search->sizeCheck().click();
        search->command1().click();
        search->viewButton(SearchWindow::ListView).click();
        // Sorted after the list has its hits and before the picture, by the second column, counted
        // from 0.
        search->hitList().sortItems(1, Qt::DescendingOrder);
        settle();
        const bool listShot =
            search->isVisible() && shoot(*search, QStringLiteral("search-hit-list.png"));
        std::printf("search hit list %s\n", listShot ? "shot" : "missed");
        search->viewButton(SearchWindow::TextView).click();
    }

    // A photo found by its camera: the Details field of the more criteria,
    // over a volume catalogued with its photos' details.
    {
        addPhotoDetails(database);
        // Turns the two boxes from the first search off again, so that the details alone decide
        // which photos are found.
        search->check(1).click();
        search->check(2).click();
        search->viewButton(SearchWindow::MoreView).click();
        search->detailsCheck().click();
        // Both Canon photos carry this text in their model; the Nikon one does not.
        search->details().setText(QStringLiteral("EOS 80D"));
        settle();
        search->command1().click();
        settle();
        const bool hitsShot =
            search->isVisible() && shoot(*search, QStringLiteral("search-details-hits.png"));
        // The hits were photographed first; going back to the criteria shows the field with its
        // text for the second picture.
        search->viewButton(SearchWindow::MoreView).click();
        settle();
        const bool detailsShot =
            search->isVisible() && shoot(*search, QStringLiteral("search-details.png"));
        std::printf("search by details %s\n", detailsShot && hitsShot ? "shot" : "missed");
        // Cleared and back to the text view, so the search over the odd names starts without the
        // details.
        search->detailsCheck().click();
        search->viewButton(SearchWindow::TextView).click();
    }

    // The same window at its default width, tall enough for every hit, over a
    // medium with odd names (catalogued by the walk and import): the hits
    // spelled as names.
    bool oddShot = false;
    QTemporaryDir oddMedium;
    if (test::makeOddMedium(oddMedium.path()) &&
        test::catalogueOddMedium(database, oddMedium.path(), QStringLiteral("odd"),
                                 QStringLiteral("Odd Names"))) {
        // The volume was catalogued behind the shell's back, straight into the file. The signal
        // makes the open windows read the list again before they search it.
        Q_EMIT shell.volumeListChanged();
        settle();
        const double dpi = logicalDpi(search);
        setOuterRect(*search, QRect(60, 80, twipsToPixels(SearchWindow::kMinimumWidthTwips, dpi),
                                    twipsToPixels(8400, dpi)));
        search->check(1).click();
        search->text(2).setText(QStringLiteral("txt"));
        settle();
        search->command1().click();
        settle();
        oddShot = search->isVisible() && shoot(*search, QStringLiteral("search-odd-names.png"));
    }
    // Runs whether or not the medium could be made or catalogued.
    test::removeOddMedium(oddMedium.path());
    std::printf("search window with odd names %s\n", oddShot ? "shot" : "missed");

    std::printf("walk %s, import %s\n", walkShot ? "shot" : "missed",
                importShot ? "shot" : "missed");

    // The contents window: the install disk opened, a few folders read, then
    // attached to the main window by "tile".
    const auto& tables = state.VolumeTables;
    // The position is looked up by table, since the cataloguing above has changed the list.
    // Without volume 1001 the run ends, because the contents pictures have nothing to show.
    const auto found = std::find(tables.begin(), tables.end(), QStringLiteral("1001"));
    if (found == tables.end())
        return 1;
    const int position = int(found - tables.begin());
    main.resize(360, 420);
    tree.setCurrentItem(tree.node(position + 2));
    // Position p is node p + 2, the first node being the line above the volumes.
    tree.nodeClick(tree.node(position + 2));
    Q_EMIT shell.openVolumeRequested(position);
    ContentsWindow* contents = contentsWindow(main);
    if (contents == nullptr)
        return 1;
    settle();
    // The keys are "m" and the row's INDEXKEY: DRIVERS, VIDEO and TOOLS. DRIVERS comes before
    // VIDEO because it is VIDEO's parent and must be read for the child to be in the tree.
    for (const char* key : {"m2", "m8", "m4"}) {
        contents->tree().setCurrentItem(contents->tree().nodeByKey(QLatin1String(key)));
        contents->ExpandFolder();
    }
    // S3TRIO.DRV, a file in the VIDEO folder opened just before.
    contents->tree().setCurrentItem(contents->tree().nodeByKey(QStringLiteral("m10")));
    // At its first-start size first: the whole toolbar, no overflow.
    const double dpi = logicalDpi(contents);
    // 5190 by 5160 twips are 346 by 344 pixels at 96 dpi.
    setOuterRect(*contents, QRect(twipsToPixels(2850, dpi), twipsToPixels(1575, dpi),
                                  twipsToPixels(5190, dpi), twipsToPixels(5160, dpi)));
    settle(600);
    const bool defaultShot = shoot(*contents, QStringLiteral("contents-window-default-size.png"));
    // Attaches the window to the main window, so the two can be photographed side by side. The
    // longer settle() leaves time for both to be moved and drawn.
    contents->buttonClick(QStringLiteral("tile"));
    settle(600);
    const bool contentsShot = shoot(*contents, QStringLiteral("contents-window.png")) &&
                              shootPair(main, *contents, QStringLiteral("main-and-contents.png"));
    // Comes before verifyShots(): the comparison is to show its own changes to the medium, and the
    // verification then damages more files.
    const bool changesShot = whatChanged(shell, main, work, medium.path(), catalogued);
    std::printf("what changed %s\n", changesShot ? "shot" : "missed");
    if (WhatChangedWindow* changes = whatChangedWindow(main))
        changes->close();
    contents->close();
    // Without a catalogued volume the verification is passed over as if it had worked. The run
    // fails all the same, because whatChanged() has returned false for the empty name.
    const bool verifyShot =
        catalogued.isEmpty() || verifyShots(shell, prompter, main, catalogued, medium.path());

    // The catalogued photos with their dates, an album read, newest first.
    bool datesShot = false;
    // An empty or unknown name finds nothing, and the picture is reported as missed.
    const auto photos = std::find(tables.begin(), tables.end(), catalogued);
    if (photos != tables.end()) {
        // Closed above, the window was deleted: the request makes a new one.
        Q_EMIT shell.openVolumeRequested(int(photos - tables.begin()));
        settle();
        contents = contentsWindow(main);
    }
    if (photos != tables.end() && contents != nullptr) {
        // Sorted before an album is opened, so that the album is read into a window that already
        // shows the newest first.
        contents->sortNewestAction().trigger();
        settle();
        QTreeWidgetItem* root = contents->tree().root();
        // The second album is opened, so there must be at least two; with fewer the window is
        // photographed as it is.
        if (root != nullptr && root->childCount() > 1) {
            contents->tree().setCurrentItem(root->child(1));
            contents->ExpandFolder();
        }
        setOuterRect(*contents, QRect(40, 60, twipsToPixels(6600, dpi), twipsToPixels(5160, dpi)));
        settle(600);
        datesShot = shoot(*contents, QStringLiteral("contents-dates.png"));
        contents->close();
    }
    std::printf("contents dates %s\n", datesShot ? "shot" : "missed");

    // A volume catalogued with its archives looked inside: the zip opened.
    bool archiveShot = false;
    // Another process writes this volume into the catalogue that is open here, hence the signal in
    // the next line before the list is searched for it.
    const QString archived = addArchiveDisk(state.DatabasePath, work.filePath("backup-disk"));
    Q_EMIT shell.volumeListChanged();
    settle(800);
    const auto backup = std::find(tables.begin(), tables.end(), archived);
    if (!archived.isEmpty() && backup != tables.end()) {
        Q_EMIT shell.openVolumeRequested(int(backup - tables.begin()));
        settle();
        contents = contentsWindow(main);
    }
    if (!archived.isEmpty() && backup != tables.end() && contents != nullptr) {
        QTreeWidgetItem* root = contents->tree().root();
        for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
            // Only the start is compared, because the text of a node may go on after the name.
            if (!root->child(i)->text(0).startsWith(QLatin1String("backup-2019.zip")))
                continue;
            contents->tree().setCurrentItem(root->child(i));
            contents->ExpandFolder();
            settle();
            QTreeWidgetItem* zip = root->child(i);
            // The zip's children are there once ExpandFolder() has read it. Opening "project" adds
            // to that node's children and not to the list being walked here.
            for (int j = 0; j < zip->childCount(); ++j) {
                if (zip->child(j)->text(0).startsWith(QLatin1String("project"))) {
                    contents->tree().setCurrentItem(zip->child(j));
                    contents->ExpandFolder();
                }
            }
        }
        setOuterRect(*contents, QRect(40, 60, twipsToPixels(6600, dpi), twipsToPixels(4200, dpi)));
        settle(600);
        archiveShot = shoot(*contents, QStringLiteral("contents-archive.png"));
        contents->close();
        settle();
    }
    std::printf("contents archive %s\n", archiveShot ? "shot" : "missed");

    // The catalog window with a list of excluded folders, and the list's editor
    // refusing a pattern it cannot read.
    main.showCatalogWindow();
    // The window was closed earlier, so the reference taken then is not used again and the window
    // is asked for anew.
    CatalogWindow& again = *kadrix::catalogWindow(main);
    again.move(60, 60);
    ExclusionsDialog* editor = again.exclusionsClick();
    bool exclusionShots = editor != nullptr;
    if (editor != nullptr) {
        // Four patterns of different kinds: a plain name, a name with a leading dot, a path with a
        // star, and a question mark, which fits album30 to album39.
        for (const char* pattern : {"node_modules", ".cache", "home/*/Downloads", "album3?"}) {
            editor->patternEdit().setText(QLatin1String(pattern));
            (void)editor->addPattern();
        }
        // The bracket is never closed, so the pattern cannot be read. The refusal is what the
        // picture is to show, so the text stays in the field until it has been taken.
        editor->patternEdit().setText(QStringLiteral("[abc"));
        (void)editor->addPattern();
        editor->move(again.frameGeometry().left(), again.frameGeometry().bottom() + 30);
        settle();
        exclusionShots = shoot(*editor, QStringLiteral("exclusions-dialog.png"));
        // The rejected text is removed before accept(), leaving the four good patterns to be taken
        // over.
        editor->patternEdit().clear();
        editor->accept();
        settle();
        // The picture is taken first and the earlier result joined after it, so that the second
        // one is made even if the first could not be saved.
        exclusionShots = shoot(again, QStringLiteral("catalog-exclusions.png")) && exclusionShots;
    }
    std::printf("exclusions %s\n", exclusionShots ? "shot" : "missed");

    // The duplicates window by content over two more volumes with hashes,
    // its largest groups opened.
    addDuplicateFiles(database);
    Q_EMIT shell.volumeListChanged();
    main.buttonClick(QStringLiteral("duplicates"));
    DuplicatesWindow* duplicates = duplicatesWindow(main);
    bool duplicatesShot = false;
    if (duplicates != nullptr) {
        setOuterRect(*duplicates, QRect(40, 40, 820, 470));
        // The stored hashes are what is compared: the switch must be set before the search starts,
        // or "holiday 1.jpg" and IMG_2041.JPG would not be put together by content.
        duplicates->byContent().setChecked(true);
        duplicates->findClick();
        QTreeWidget& groups = duplicates->groups();
        // Opens three groups, or as many as there are.
        for (int i = 0; i < std::min(3, groups.topLevelItemCount()); ++i)
            groups.expandItem(groups.topLevelItem(i));
        // The second file of the first group is selected; a group with fewer children leaves the
        // selection alone.
        if (QTreeWidgetItem* first = groups.topLevelItem(0); first && first->childCount() > 1)
            groups.setCurrentItem(first->child(1));
        settle(600);
        duplicatesShot = shoot(*duplicates, QStringLiteral("duplicates.png"));
    }
    std::printf("duplicates window %s\n", duplicatesShot ? "shot" : "missed");

    // The at-risk window on a catalog of its own, one unknown heading open.
    if (ContentsWindow* open = contentsWindow(main))
        open->close();
    // From here on the program works on another catalogue. The signal that follows makes the
    // windows let go of the old list, which is why this part comes last.
    state.DatabasePath = atRiskCatalog(work.path());
    Q_EMIT shell.databaseChanged();
    settle();
    main.buttonClick(QStringLiteral("atrisk"));
    AtRiskWindow* atRisk = atRiskWindow(main);
    bool atRiskShot = false;
    if (atRisk != nullptr) {
        atRisk->move(60, 60);
        atRisk->resize(700, 470);
        QElapsedTimer waited;
        waited.start();
        // The window fills its model while events are handled, so the rows may not be there yet.
        // The wait ends with the first row, or after five seconds.
        while (atRisk->model().rowCount() == 0 && waited.elapsed() < 5000)
            settle(50);
        const AtRiskModel& model = atRisk->model();
        for (int g = 0; g < model.rowCount(); ++g) {
            const QModelIndex volume = model.index(g, 0);
            const int rows = model.rowCount(volume);
            // The heading for files of unknown state is the last row of its volume, so only that
            // row is tested. It is opened for the volume whose name starts with "Old", the laptop
            // disk, which has no hashes.
            if (rows > 0 &&
                model.kindOf(model.index(rows - 1, 0, volume)) ==
                    AtRiskModel::Kind::UnknownHeading &&
                model.data(volume, Qt::DisplayRole).toString().startsWith(QLatin1String("Old")))
                atRisk->tree().expand(model.index(rows - 1, 0, volume));
        }
        // Selects the first row below the first volume. If there is none, the index is invalid and
        // nothing is selected.
        atRisk->tree().setCurrentIndex(model.index(0, 0, model.index(0, 0)));
        settle();
        atRiskShot = shoot(*atRisk, QStringLiteral("at-risk.png"));
    }
    std::printf("at-risk window %s\n", atRiskShot ? "shot" : "missed");
    // These pictures decide the exit code. The search window's ones are reported in the printed
    // lines but do not take part here.
    return walkShot && importShot && contentsShot && defaultShot && changesShot && verifyShot &&
                   datesShot && archiveShot && exclusionShots && atRiskShot && duplicatesShot
               ? 0
               : 1;
}
