#pragma once

// A medium whose file names hold what the listing has to escape, catalogued
// by the real walk and import, and how a search result must show each name.
// Shared by the search core's tests and the search window's.

#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "store/Progress.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix::test {

struct OddName {
    const char* tag;
    QByteArray onDisk;  // the path below the medium's root, "/" between names
    QString shown;      // the hit as the result shows it, after "\par  "
};

// Every file holds three bytes; "txt" finds all of the odd ones and nothing else.
inline const std::vector<OddName>& oddNames() {
    static const std::vector<OddName> names = {
        {"ordinary name", "odd/plain.txt", QStringLiteral(" \\odd\\plain.txt . . . (3 bytes)")},
        {"percent sign", "odd/percent%20.txt",
         QStringLiteral(" \\odd\\percent%20.txt . . . (3 bytes)")},
        {"backslash", "odd/back\\slash.txt",
         QStringLiteral(" \\odd\\back\\slash.txt . . . (3 bytes)")},
        {"colon", "odd/co:lon.txt", QStringLiteral(" \\odd\\co:lon.txt . . . (3 bytes)")},
        {"tab", "odd/tab\there.txt", QStringLiteral(" \\odd\\tab\\x09here.txt . . . (3 bytes)")},
        {"line break", "odd/line\nbreak.txt",
         QStringLiteral(" \\odd\\line\\x0Abreak.txt . . . (3 bytes)")},
        {"byte outside UTF-8", "odd/caf\xE9.txt",
         QStringLiteral(" \\odd\\caf\\xE9.txt . . . (3 bytes)")},
        {"UTF-8 letter", "odd/caf\xC3\xA9s.txt",
         QString::fromUtf8(" \\odd\\caf\xC3\xA9s.txt . . . (3 bytes)")},
        {"braces", "odd/{x}.txt", QStringLiteral(" \\odd\\{x}.txt . . . (3 bytes)")},
        {"in a folder with a backslash and a percent sign", "odd/sub\\dir%25/inner.txt",
         QStringLiteral(" \\odd\\sub\\dir%25\\inner.txt . . . (3 bytes)")},
    };
    return names;
}

// Found by the extension "pdf" (and ".pdf"), in any order.
inline const QStringList& pdfHits() {
    static const QStringList hits = {QStringLiteral(" \\docs\\manual.PDF . . . (3 bytes)"),
                                     QStringLiteral(" \\docs\\report.pdf . . . (3 bytes)")};
    return hits;
}

// Besides the odd names: two pdf files and a name that holds "pdf".
inline constexpr const char* kOddDocuments[] = {"docs/report.pdf", "docs/manual.PDF",
                                                "docs/pdf notes.doc"};

// The odd names and the documents below root (which must exist), made
// relative to descriptors so that no name is read as a path.
[[nodiscard]] inline bool makeOddMedium(const QString& root) {
    const QByteArray base = QFile::encodeName(root);
    auto dir = [&](const QByteArray& rel) {
        return ::mkdir((base + '/' + rel).constData(), 0755) == 0 || errno == EEXIST;
    };
    auto file = [&](const QByteArray& rel) {
        const int fd = ::open((base + '/' + rel).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, "abc", 3) == 3;
        return ::close(fd) == 0 && written;
    };
    bool ok = dir("odd") && dir("odd/sub\\dir%25") && dir("docs");
    for (const OddName& n : oddNames())
        ok = ok && file(n.onDisk);
    for (const char* doc : kOddDocuments)
        ok = ok && file(doc);
    return ok;
}

// Removes what makeOddMedium made, by the bytes of the names (a name that
// is not UTF-8 has no QString path to remove it by).
inline void removeOddMedium(const QString& root) {
    const QByteArray base = QFile::encodeName(root);
    for (const OddName& n : oddNames())
        ::unlink((base + '/' + n.onDisk).constData());
    for (const char* doc : kOddDocuments)
        ::unlink((base + '/' + doc).constData());
    for (const char* dir : {"odd/sub\\dir%25", "odd", "docs"})
        ::rmdir((base + '/' + dir).constData());
}

// The medium at folder catalogued into the catalog at databasePath as the
// volume `table` named volumeName, by the walk and import the catalog window
// runs. The listing file goes beside the catalog.
[[nodiscard]] inline bool catalogueOddMedium(const QString& databasePath, const QString& folder,
                                             const QString& table, const QString& volumeName) {
    const QString listingPath = databasePath + QStringLiteral(".tmp");
    if (!writeFile(listingPath,
                   listing::headerLines(volumeName, QStringLiteral("11/01/96"), 5000, 1000, 4000)))
        return false;
    ImportRequest request;
    request.databasePath = databasePath;
    request.listingPath = listingPath;
    request.tableName = table;
    request.volumeType = kDriveFixed;
    WalkSource source;
    source.root = QStringLiteral("c:\\");
    source.folder = folder;
    NullProgress progress;
    return ImportWalk(request, source, progress).status == RunStatus::Completed;
}

}  // namespace kadrix::test
