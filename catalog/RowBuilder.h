#pragma once

// Listing lines and walked entries turned into volume rows.
// Internal to the listing import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include "catalog/ArchiveListing.h"
#include "catalog/DescriptionLookup.h"
#include "catalog/DriveWalker.h"
#include "catalog/LineReader.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "catalog/MovedDescriptions.h"
#include "catalog/TreeCount.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/CrashPoint.h"
#include "store/Database.h"
#include "store/DescriptionTemp.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"
#include "store/Progress.h"
#include "store/RegularFile.h"
#include "store/VolumeRows.h"

namespace kadrix::importing {

class RowSink {
public:
    // The name index is written as the rows come, a chunk at a time, so
    // that a big volume's names are never all held.
    RowSink(Database& db, const QString& tableName)
        : m_table(db, tableName), m_names(db, tableName) {}

    using Row = VolumeRowIn;

    void insert(const Row& r) {
        m_table.insert(r);
        m_names.add(r.key, r.isDir != 0, r.name, r.extension);
    }

    // The name index of the rows inserted, written with them.
    [[nodiscard]] const NameIndexBuilder& names() const { return m_names; }
    // A stored folder turns out to hold a sub-folder.
    void markHasChildren(std::int64_t key) { m_table.markHasChildren(key); }

    // A stored folder's size, PATH, description and mark, known at its end.
    void finishFolder(std::int64_t key, std::int64_t size, std::string_view path,
                      const QByteArray* description, bool hasChildren, std::int64_t mtime) {
        m_table.finishFolder(key, size, path, description, hasChildren, mtime);
    }

private:
    VolumeTableWriter m_table;
    NameIndexBuilder m_names;
};

inline QString quoted(QByteArrayView line) {
    constexpr qsizetype kShown = 60;
    QString s = QString::fromUtf8(line.first(std::min(line.size(), kShown)));
    if (line.size() > kShown)
        s += QStringLiteral("...");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

inline QString malformed(std::int64_t lineNumber, const QString& what) {
    return QStringLiteral("The listing file is damaged: line %1 %2.  Nothing was changed.")
        .arg(lineNumber)
        .arg(what);
}

inline QString unreadable(const QString& listingPath, const QString& reason) {
    return QStringLiteral("Can't read the listing file %1: %2").arg(listingPath, reason);
}

inline QString unreadable(const QString& listingPath, int error) {
    return unreadable(listingPath, QString::fromLocal8Bit(std::strerror(error)));
}

inline const QString kNoRoot =
    QStringLiteral("The listing file has no root line.  Nothing was changed.");

// The size of a listing line: the decimal number at the start of its size
// field, blanks before it skipped; a field that does not begin with a digit
// (empty, or text) reads as 0, as a hand-edited or foreign listing may have
// it. Only a number beyond 64 bits gives nullopt.
[[nodiscard]] inline std::optional<std::int64_t> leadingSize(QByteArrayView line, qsizetype colon) {
    qsizetype i = colon + 1;
    const qsizetype end = line.size();
    while (i < end && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    std::uint64_t n = 0;
    constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < end && line[i] >= '0' && line[i] <= '9'; ++i) {
        const auto digit = std::uint64_t(line[i] - '0');
        if (n > (kMax - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return std::int64_t(n);
}

// Why reading the listing stopped early: a damaged or unreadable listing
// (the message) or an abort (empty). Nothing when it ran to its end.
using Stop = std::optional<QString>;

// The five header lines: the volume's name and date, its total, free and used bytes.
struct ListingHeader {
    QByteArray name;  // escaped, as written
    QByteArray date;
    double total = 0, free = 0, used = 0;
};

[[nodiscard]] inline Stop readListingHeader(LineReader& reader, ListingHeader& header,
                                            std::int64_t& bytesRead) {
    std::array<QByteArray, 5> lines;
    QByteArrayView line;
    for (QByteArray& h : lines) {
        if (!reader.next(line))
            return kNoRoot;
        bytesRead += line.size() + 1;
        h = line.toByteArray();
    }
    std::array<double, 3> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const QByteArray& text = lines[i + 2];
        bool ok = false;
        numbers[i] = text.trimmed().toDouble(&ok);
        if (!ok)
            return malformed(std::int64_t(i) + 3,
                             QStringLiteral("%1 is not a number").arg(quoted(text)));
    }
    header = {lines[0], lines[1], numbers[0], numbers[1], numbers[2]};
    return std::nullopt;
}

// Turns a volume's entries, in listing order, into rows: keys, parents,
// levels, names and extensions, PATH texts, carried descriptions, the marks
// of folders holding sub-folders, the counts and the progress. The listing
// gives every size on its line; a walk gives a folder's size at its end,
// when its row (stored at its line, to keep the keys in listing order) gets
// its size, PATH and description.
class RowBuilder {
public:
    enum class FolderSizes { AtLine, AtEnd };

    RowBuilder(RowSink& sink, Progress& progress, DescriptionLookup* saved, FolderSizes sizes)
        : m_sink(sink), m_progress(progress), m_saved(saved), m_sizes(sizes) {}

    [[nodiscard]] const RowSink& sink() const { return m_sink; }

    // The root line's fields: "x:\" and its size (AtLine).
    void root(std::string_view name, std::int64_t size) {
        RowSink::Row root;
        root.key = 1;
        root.name = name;
        root.size = m_sizes == FolderSizes::AtEnd ? kPendingSize : size;
        root.indent = 1;
        root.parent = 0;
        root.isDir = 1;
        root.hasChildren = true;
        root.path = "\\\\";
        m_sink.insert(root);
        if (m_sizes == FolderSizes::AtEnd)
            m_open.push_back({1, {}, true});
    }

    // The progress runs from `done` to `total` (never beyond it).
    void startRows(std::int64_t done, std::int64_t total) {
        m_bytesRead = done;
        m_total = total;
        m_progress.setRange(0, total);
        m_progress.setValue(std::min(m_bytesRead, m_total));
        m_progress.pumpEvents(1);
    }

    // A measure that became known while the rows came in (a count of the
    // tree): the bar runs against it from here on.
    void setTotal(std::int64_t total) {
        m_total = std::max(total, m_bytesRead);
        m_progress.setRange(0, m_total);
        m_progress.setValue(m_bytesRead);
    }

    // Every row is in: the bar stands full while the rest is written.
    void rowsDone() {
        if (m_total <= 0) {
            m_total = std::max<std::int64_t>(m_bytesRead, 1);
            m_progress.setRange(0, m_total);
        }
        m_progress.setValue(m_total);
    }

    // One folder or file entry to one row. `p` is its path from the first
    // backslash; `line` and `lineNumber` name it in a message; `lineBytes`
    // is what it adds to the progress. A file's modification time comes
    // with it (none from a listing), a folder's at its end.
    [[nodiscard]] Stop entry(QByteArrayView p, std::int64_t size, bool sizeUnknown,
                             QByteArrayView line, std::int64_t lineNumber, std::int64_t lineBytes,
                             std::int64_t mtime = kNoModificationTime) {
        ++m_key;
        ++m_linesSinceUpdate;
        m_bytesRead += lineBytes;
        if (p.isEmpty() || p[0] != '\\')
            return malformed(lineNumber,
                             QStringLiteral("%1 has a path that does not start with a backslash")
                                 .arg(quoted(line)));
        const bool folder = p.back() == '\\';
        // A size that could not be read is stored as unknown, never as the
        // bytes that happened to be counted.
        const std::int64_t entrySize = sizeUnknown ? kUnknownSize : size;
        const bool later = folder && m_sizes == FolderSizes::AtEnd;
        const PathMarks marks = buildPath(p, entrySize, later);

        // A folder's path text is complete only with its size.
        const bool described = !later && m_saved && m_saved->take(m_path, m_description);
        updateProgress();

        RowSink::Row row;
        row.key = m_key;
        row.size = later ? kPendingSize : entrySize;
        row.indent = marks.count;
        row.path = m_path;
        row.description = described ? &m_description : nullptr;
        m_name.clear();
        if (folder)
            return folderRow(row, p, marks, later, line, lineNumber);
        return fileRow(row, p, marks, mtime, line, lineNumber);
    }

    // The end of the innermost folder still open (FolderSizes::AtEnd).
    [[nodiscard]] Stop folderEnd(std::int64_t size, bool sizeUnknown, std::int64_t mtime) {
        if (m_open.empty())
            return QStringLiteral("The walk ended a folder that was not open.");
        OpenFolder f = std::move(m_open.back());
        m_open.pop_back();
        const std::int64_t folderSize = sizeUnknown ? kUnknownSize : size;
        if (f.key == 1) {
            m_sink.finishFolder(1, folderSize, "\\\\", nullptr, true, mtime);
            return std::nullopt;
        }
        m_path = std::move(f.pathPrefix);
        appendSizeText(folderSize);
        const bool described = m_saved && m_saved->take(m_path, m_description);
        m_sink.finishFolder(f.key, folderSize, m_path, described ? &m_description : nullptr,
                            f.hasChildren, mtime);
        return std::nullopt;
    }

    // Every folder has ended (FolderSizes::AtEnd).
    [[nodiscard]] bool complete() const { return m_open.empty(); }
    [[nodiscard]] std::int64_t folders() const { return m_folders; }
    [[nodiscard]] std::int64_t files() const { return m_files; }
    [[nodiscard]] std::int64_t rows() const { return m_key; }

    // A file whose name says archive, noted while the rows come in, to be
    // looked inside once every row of the walk is in.
    struct ArchiveFile {
        std::int64_t key = 0;
        std::int64_t indent = 0;
        std::string pathPrefix;   // its PATH without the size text: "\\A\\b.zip"
        std::string listingPath;  // its path from the listing, names escaped: "\A\b.zip"
    };
    // Notes archive files from here on (off: none are).
    void collectArchives(bool on) { m_collectArchives = on; }
    [[nodiscard]] std::vector<ArchiveFile> takeArchives() { return std::exchange(m_archives, {}); }

    // The members of one archive as rows below its row, after every row of
    // the walk (keys go on from the last). Folders a member's path names are
    // made once, before what they hold; a folder's size is what its members
    // hold. Returns the member rows made.
    std::int64_t addMembers(const ArchiveFile& archive, const ArchiveContents& contents) {
        std::vector<const ArchiveMember*> order;
        order.reserve(contents.members.size());
        for (const ArchiveMember& m : contents.members)
            order.push_back(&m);
        std::stable_sort(
            order.begin(), order.end(),
            [](const ArchiveMember* a, const ArchiveMember* b) { return a->names < b->names; });
        // Each folder's total, by its names joined with NUL (never in a name).
        std::map<std::string, std::int64_t> totals;
        std::map<std::string, std::int64_t> folderTimes;
        for (const ArchiveMember* m : order) {
            std::string key;
            const std::size_t folders = m->folder ? m->names.size() : m->names.size() - 1;
            for (std::size_t i = 0; i < folders; ++i) {
                key += m->names[i];
                key += '\0';
                if (!m->folder)
                    totals[key] += m->size;
                else
                    totals.try_emplace(key, 0);
            }
            if (m->folder && m->mtime != kNoModificationTime)
                folderTimes[key] = m->mtime;
        }
        struct Open {
            std::string name;
            std::int64_t key;
            std::string path;  // PATH prefix, ending in a doubled backslash
        };
        std::vector<Open> open;
        const std::int64_t before = m_key;
        std::string joined;
        for (const ArchiveMember* m : order) {
            const std::size_t folders = m->folder ? m->names.size() : m->names.size() - 1;
            std::size_t same = 0;
            while (same < open.size() && same < folders && open[same].name == m->names[same])
                ++same;
            open.resize(same);
            joined.clear();
            for (std::size_t i = 0; i < same; ++i) {
                joined += m->names[i];
                joined += '\0';
            }
            for (std::size_t i = same; i < folders; ++i) {
                joined += m->names[i];
                joined += '\0';
                const std::int64_t parent = open.empty() ? archive.key : open.back().key;
                if (!open.empty())
                    m_sink.markHasChildren(parent);
                std::string path = open.empty() ? archive.pathPrefix + "\\\\" : open.back().path;
                listing::appendEscaped(path, m->names[i].data(), m->names[i].size());
                path += "\\\\";
                const auto time = folderTimes.find(joined);
                memberRow(m->names[i], true, totals[joined], parent,
                          archive.indent + std::int64_t(i) + 2, path,
                          time == folderTimes.end() ? kNoModificationTime : time->second);
                open.push_back({m->names[i], m_key, std::move(path)});
            }
            if (m->folder)
                continue;
            std::string path = open.empty() ? archive.pathPrefix + "\\\\" : open.back().path;
            listing::appendEscaped(path, m->names.back().data(), m->names.back().size());
            memberRow(m->names.back(), false, m->size, open.empty() ? archive.key : open.back().key,
                      archive.indent + std::int64_t(folders) + 1, path, m->mtime);
        }
        // A file row holding rows: how the tree and the contents window know
        // an archive they can open (a plain file never holds any).
        if (m_key > before)
            m_sink.markHasChildren(archive.key);
        return m_key - before;
    }

private:
    // One member row; `path` is its PATH without the size text.
    void memberRow(const std::string& name, bool folder, std::int64_t size, std::int64_t parent,
                   std::int64_t indent, const std::string& path, std::int64_t mtime) {
        ++m_key;
        m_path = path;
        m_path += " . . . (";
        appendSizeText(size);
        const bool described = m_saved && m_saved->take(m_path, m_description);
        RowSink::Row row;
        row.key = m_key;
        row.size = size;
        row.indent = indent;
        row.parent = parent;
        row.isDir = folder ? 1 : 0;
        row.path = m_path;
        row.description = described ? &m_description : nullptr;
        row.mtime = mtime;
        std::string_view n(name);
        if (!folder) {
            ++m_files;
            const std::size_t d = n.rfind('.');
            if (d != std::string_view::npos) {
                m_extension.assign(n.substr(d + 1));
                lowerExtension(m_extension);
                row.extension = m_extension;
                n = n.substr(0, d);
            }
        } else {
            ++m_folders;
        }
        m_name.assign(n);
        row.name = m_name;
        m_sink.insert(row);
    }

    // What a folder row holds until its end: the largest value the column
    // can take, so the final one never makes the row longer.
    static constexpr std::int64_t kPendingSize = std::numeric_limits<std::int64_t>::max();
    static constexpr std::size_t kPendingSizeText = 24;

    struct OpenFolder {
        std::int64_t key = 0;
        std::string pathPrefix;  // PATH up to its size text
        bool hasChildren = false;
    };

    // Where a path's backslashes are: how many, the last and the one before.
    struct PathMarks {
        std::int64_t count = 0;
        qsizetype last = -1;
        qsizetype prev = -1;
    };

    void appendSizeText(std::int64_t size) {
        const QByteArray sizeText = FormatEntrySize(size, m_locale).toUtf8();
        m_path.append(sizeText.constData(), std::size_t(sizeText.size()));
        m_path += ')';
    }

    // PATH: the path with every backslash doubled, then the size text (a
    // placeholder as long as any size text when the size comes `later`).
    PathMarks buildPath(QByteArrayView p, std::int64_t size, bool later) {
        PathMarks marks;
        m_path.clear();
        qsizetype run = 0;
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (p[i] != '\\')
                continue;
            m_path.append(p.data() + run, std::size_t(i - run + 1));
            m_path += '\\';
            run = i + 1;
            ++marks.count;
            marks.prev = marks.last;
            marks.last = i;
        }
        m_path.append(p.data() + run, std::size_t(p.size() - run));
        m_path += " . . . (";
        m_pathPrefix = m_path.size();
        if (later) {
            m_path.append(kPendingSizeText, '0');
            m_path += ')';
        } else {
            appendSizeText(size);
        }
        return marks;
    }

    // Every few lines the bar moves and the windows get a turn.
    void updateProgress() {
        if (m_linesSinceUpdate > 5) {
            m_progress.setValue(std::min(m_bytesRead, m_total));
            m_linesSinceUpdate = 0;
            m_progress.pumpEvents(1);
        }
    }

    // A folder's row: its name, its parent, and its level's bookkeeping; a
    // folder whose size comes `later` stays open until its end.
    [[nodiscard]] Stop folderRow(RowSink::Row& row, QByteArrayView p, const PathMarks& marks,
                                 bool later, QByteArrayView line, std::int64_t lineNumber) {
        const std::int64_t count = marks.count;
        if (count < 2 || marks.last - marks.prev < 2)
            return malformed(lineNumber,
                             QStringLiteral("%1 names a folder without a name").arg(quoted(line)));
        ++m_folders;
        if (count < m_level)
            m_level = count;
        if (count > m_level + 1)
            return malformed(
                lineNumber,
                QStringLiteral("%1 lies in a folder not listed before it").arg(quoted(line)));
        listing::appendUnescaped(m_name, p.sliced(marks.prev + 1, marks.last - marks.prev - 1));
        row.parent = m_level == count ? m_parents[std::size_t(m_level - 1)]
                                      : m_parents[std::size_t(m_level)];
        row.isDir = 1;
        m_level = count;
        if (m_parents.size() <= std::size_t(count)) {
            m_parents.resize(std::size_t(count) + 1);
            m_marked.resize(std::size_t(count) + 1);
        }
        m_parents[std::size_t(count)] = m_key;
        m_marked[std::size_t(count)] = false;
        row.name = m_name;
        m_sink.insert(row);
        if (later) {
            if (m_open.empty() || m_open.back().key != row.parent)
                return malformed(
                    lineNumber, QStringLiteral("%1 lies in a folder that ended").arg(quoted(line)));
            m_open.back().hasChildren = true;
            m_open.push_back({m_key, std::string(m_path, 0, m_pathPrefix), false});
        } else if (!m_marked[std::size_t(count - 1)]) {
            // The root is marked already; any other parent once, now.
            m_marked[std::size_t(count - 1)] = true;
            if (row.parent != 1)
                m_sink.markHasChildren(row.parent);
        }
        return std::nullopt;
    }

    // A file's row: its name and extension apart, under the latest folder of its level.
    [[nodiscard]] Stop fileRow(RowSink::Row& row, QByteArrayView p, const PathMarks& marks,
                               std::int64_t mtime, QByteArrayView line, std::int64_t lineNumber) {
        if (marks.count > m_level)
            return malformed(
                lineNumber,
                QStringLiteral("%1 lies in a folder not listed before it").arg(quoted(line)));
        ++m_files;
        QByteArrayView n = p.sliced(marks.last + 1);
        const qsizetype d = n.lastIndexOf('.');
        if (d >= 0) {
            m_extension.clear();
            listing::appendUnescaped(m_extension, n.sliced(d + 1));
            lowerExtension(m_extension);
            row.extension = m_extension;
            n = n.first(d);
        }
        listing::appendUnescaped(m_name, n);
        row.parent = m_parents[std::size_t(marks.count)];
        if (m_progress.abortRequested()) {
            m_progress.clearAbort();
            return QString();
        }
        row.name = m_name;
        row.mtime = mtime;
        m_sink.insert(row);
        if (m_collectArchives &&
            looksLikeArchive(std::string_view(p.data(), std::size_t(p.size()))))
            m_archives.push_back({m_key, marks.count,
                                  m_path.substr(0, m_pathPrefix - std::strlen(" . . . (")),
                                  std::string(p.data(), std::size_t(p.size()))});
        return std::nullopt;
    }

    RowSink& m_sink;
    Progress& m_progress;
    DescriptionLookup* m_saved;
    const FolderSizes m_sizes;
    const QLocale m_locale;

    std::vector<std::int64_t> m_parents{0, 1};  // entry k: latest folder at level k
    // Entry k: the latest folder at level k is known to hold a sub-folder.
    std::vector<bool> m_marked{true, true};
    std::vector<OpenFolder> m_open;  // FolderSizes::AtEnd: the folders not ended yet
    std::int64_t m_key = 1;
    std::int64_t m_level = 1;
    std::int64_t m_folders = 1;
    std::int64_t m_files = 0;
    std::int64_t m_bytesRead = 0;
    std::int64_t m_total = 0;
    int m_linesSinceUpdate = 0;
    std::string m_path, m_name, m_extension;
    std::size_t m_pathPrefix = 0;
    QByteArray m_description;
    bool m_collectArchives = false;
    std::vector<ArchiveFile> m_archives;
};

// Reads a listing into the volume table line by line: the header, the root
// line, then one row per folder or file line.

}  // namespace kadrix::importing
