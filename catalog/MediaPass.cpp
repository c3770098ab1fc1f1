/*
 * Reads photo and song details from the files of a catalogued volume and stores them under the
 * keys of their rows. candidatesOf picks the files by extension; run clears the volume's old
 * details in a transaction of its own, then opens the files below one root descriptor and commits
 * the results in groups. A stop keeps what was read so far, and an exception ends the pass with a
 * failure text while groups already committed stay. mediaPassText turns the counts into part of a
 * sentence.
 */
#include "catalog/MediaPass.h"

#include "catalog/FileDescriptor.h"
#include "catalog/FileHash.h"
#include "catalog/MediaReader.h"
#include "catalog/VolumeDiff.h"
#include "store/ArchiveRows.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "store/MediaDetails.h"
#include "store/Progress.h"
#include "store/Transaction.h"
#include "store/VolumeRows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <fcntl.h>

namespace kadrix {

namespace {

struct Candidate {
    std::int64_t key = 0;
    QByteArray path;  // from the root, "/" between names
    MediaKind kind = MediaKind::None;
};

// The last dot counts only when it lies after the first character of the last name: "a/b.tar.gz"
// gives "gz", while "a.b/c" (dot in the folder), "a/.jpg" (hidden file) and a name without a dot
// give an empty result.
QByteArray extensionOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    // A leading dot names a hidden file, not an extension.
    if (dot <= slash + 1)
        return {};
    return path.mid(dot + 1);
}

// The file rows whose extension names a photo or a song, in key order;
// members listed from inside archives are none of the medium's files.
std::vector<Candidate> candidatesOf(Database& db, const QString& tableName) {
    std::vector<Candidate> out;
    // Keys of archives and of the folders within them. A nested folder's key is added when its row
    // comes by, so that row has to come before the rows of its contents.
    std::unordered_set<std::int64_t> inside;
    for (const auto& [key, mark] : ArchiveRows::forVolume(db, tableName))
        inside.insert(key);
    VolumeRows::forEachBelowRoot(db, tableName, false, [&](const DiffRow& row) {
        if (!inside.empty() && inside.contains(row.parent)) {
            if (row.isDir)
                inside.insert(row.key);
            return;
        }
        if (row.isDir)
            return;
        QByteArray path = VolumeDiff::realPathOfStored(row.path);
        const MediaKind kind = mediaKindOf(extensionOf(path));
        if (kind == MediaKind::None || path.isEmpty())
            return;
        out.push_back({row.key, std::move(path), kind});
    });
    return out;
}

// One file's details: nothing when it is to be ignored.
std::optional<MediaDetails> readOne(int rootFd, const Candidate& c) {
    FileDescriptor fd(openRegularFile(rootFd, c.path));
    if (!fd.ok()) {
        // Copied at once, as later calls may change errno.
        const int error = errno;
        // Gone, or a link or another kind of file: nothing of the medium to read.
        if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV)
            return std::nullopt;
        // The failure is returned as a noted detail, so run stores it and lists the path instead
        // of counting the file as ignored.
        MediaDetails noted;
        noted.kind =
            c.kind == MediaKind::Photo ? MediaDetails::Kind::Photo : MediaDetails::Kind::Audio;
        noted.note = QStringLiteral("the file could not be opened: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(error)));
        return noted;
    }
    return readMediaDetails(fd.get(), c.kind);
}

QString progressText(std::int64_t done, std::int64_t total) {
    const QLocale locale;
    return QStringLiteral("Reading photo and music details: %1 of %2")
        .arg(locale.toString(qlonglong(done)), locale.toString(qlonglong(total)));
}

}  // namespace

MediaPassOutcome MediaPass::run(const MediaPassRequest& request, Progress& progress) {
    MediaPassOutcome outcome;
    const QByteArray folder = QFile::encodeName(request.folder);
    FileDescriptor root(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) {
        outcome.failure =
            QStringLiteral("Can't read photo and music details: %1 cannot be opened (%2).")
                .arg(request.folder, QString::fromLocal8Bit(std::strerror(errno)));
        return outcome;
    }
    try {
        Database db = Database::open(request.databasePath);
        const std::vector<Candidate> candidates = candidatesOf(db, request.tableName);
        outcome.candidates = std::int64_t(candidates.size());
        {
            // Committed before the first file is read, so a pass stopped midway leaves no details
            // of an earlier pass beside its own.
            Transaction tx(db);
            MediaDetailsRows::ensureTable(db);
            // The import dropped the old rows with the old table; a pass run
            // again on the same table starts afresh too.
            MediaDetailsRows::forgetVolume(db, request.tableName);
            tx.commit();
        }
        MediaDetailsRows::Writer writer(db, request.tableName);
        progress.setRange(0, outcome.candidates);
        // At least 1, or end would equal next and the loop below would never advance. With 250
        // candidates and commitEvery at 100 the groups are 100, 100 and 50, ignored files
        // included.
        const auto chunk = std::size_t(std::max(1, request.commitEvery));
        QElapsedTimer shown;
        shown.start();
        std::size_t next = 0;
        while (next < candidates.size() && !outcome.stopped) {
            Transaction tx(db);
            const std::size_t end = std::min(candidates.size(), next + chunk);
            // next is declared outside both loops, so it carries on from group to group, and after
            // an abort it still names the first file not read.
            for (; next < end; ++next) {
                // The window's events and its abort button, a few times a second.
                if (shown.elapsed() >= 100) {
                    shown.restart();
                    progress.setValue(std::int64_t(next));
                    progress.setCaption(progressText(std::int64_t(next), outcome.candidates));
                    progress.pumpEvents(1);
                    if (progress.abortRequested()) {
                        outcome.stopped = true;
                        break;
                    }
                }
                const Candidate& c = candidates[next];
                const std::optional<MediaDetails> details = readOne(root.get(), c);
                if (!details) {
                    ++outcome.ignored;
                    continue;
                }
                writer.put(c.key, *details);
                // A noted file has its row stored but counts as neither a photo nor a song.
                if (!details->note.isEmpty())
                    outcome.notedPaths << c.path;
                else if (details->kind == MediaDetails::Kind::Photo)
                    ++outcome.photos;
                else
                    ++outcome.songs;
            }
            // Reached after an abort too, which keeps the rows of the unfinished group.
            tx.commit();
        }
        progress.setValue(std::int64_t(next));
        outcome.completed = !outcome.stopped;
    } catch (const std::exception& e) {
        outcome.failure =
            QStringLiteral("Can't store the photo and music details: %1").arg(plainMessage(e));
    }
    return outcome;
}

// One photo, three songs, two noted files and a stop give "read the details of 1 photo and 3 songs
// (2 could not be read); stopped, what was read is kept". The failure text is not included, so a
// caller has to look at it separately.
QString mediaPassText(const MediaPassOutcome& o) {
    const auto count = [](std::int64_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(QLocale().toString(qlonglong(n)),
                                           QLatin1String(n == 1 ? one : many));
    };
    QString text = QStringLiteral("read the details of %1 and %2")
                       .arg(count(o.photos, "photo", "photos"), count(o.songs, "song", "songs"));
    if (!o.notedPaths.isEmpty())
        text += QStringLiteral(" (%1 could not be read)").arg(o.notedPaths.size());
    if (o.stopped)
        text += QStringLiteral("; stopped, what was read is kept");
    return text;
}

}  // namespace kadrix
