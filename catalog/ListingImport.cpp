#include "catalog/ListingImport.h"
#include "store/CrashPoint.h"

#include "catalog/DriveWalker.h"
#include "catalog/LineReader.h"
#include "catalog/ListingFormat.h"
#include "catalog/MovedDescriptions.h"
#include "catalog/TreeCount.h"
#include "shell/Progress.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DescriptionTemp.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"
#include "store/RegularFile.h"
#include "store/TextHelpers.h"
#include "store/VolumeTable.h"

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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

inline char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Description Temp compares paths as NOCASE does: ASCII letters alone fold.
// The lookup runs once per entry, so the hash reads only the path's length
// and its last 48 bytes (the name and the size text, where paths differ),
// eight bytes at a time; equality is always checked in full.
std::uint64_t foldedHash(std::string_view text) {
    constexpr std::size_t kTail = 48;
    const std::size_t length = text.size();
    if (text.size() > kTail)
        text = text.substr(text.size() - kTail);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto fold = [&](std::uint64_t w) {
        const std::uint64_t low = w & ~kHigh;
        const std::uint64_t atLeastA = low + kOnes * (0x80 - 'A');
        const std::uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
        const std::uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;
        return w | (upper >> 2);
    };
    auto mix = [](std::uint64_t h, std::uint64_t w) {
        h ^= w;
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    std::uint64_t h = 0x243F6A8885A308D3ull ^ length;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        h = mix(h, fold(w));
    }
    if (i < text.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, text.size() - i);
        h = mix(h, fold(w));
    }
    return mix(h, 0);
}

bool foldedEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

void lowerExtension(std::string& ext) {
    bool ascii = true;
    for (char c : ext)
        ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (!ascii) {
        const QByteArray bytes(ext.data(), qsizetype(ext.size()));
        const QString s = QString::fromUtf8(bytes);
        if (s.toUtf8() == bytes) {
            const QByteArray lower = s.toLower().toUtf8();
            ext.assign(lower.constData(), std::size_t(lower.size()));
            return;
        }
    }
    for (char& c : ext)
        c = foldAscii(c);
}

// The previous catalogue's descriptions, found by path as one lookup per
// entry in Description Temp would find them: the first matching row in
// rowid order, removed once used. They are held in memory with a hash of
// each path (ASCII case folded, as NOCASE compares), and Description Temp
// receives at the end exactly the rows no entry used, with the rowids the
// copy into it would have given them.
class DescriptionLookup {
public:
    DescriptionLookup(Database& db, const QString& tableName) {
        VolumeTable::forEachDescribed(db, tableName, [&](const DescribedRow& row) {
            m_paths.push_back(row.path);
            m_descriptions.push_back(row.description);
            // Only files follow a move (see followMoved).
            if (row.isDir == 0 && row.size) {
                DescribedFile& file = m_files.emplace_back();
                file.note = m_paths.size() - 1;
                file.name = row.name;
                if (row.extension)
                    file.extension = *row.extension;
                file.size = *row.size;
            }
        });
        // Open addressing with linear probing: rows of equal hash lie along
        // one probe run in rowid order, so the first unused match is found first.
        std::size_t slots = 16;
        while (slots < m_paths.size() * 2)
            slots *= 2;
        m_mask = slots - 1;
        m_slots.assign(slots, Slot{});
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            const QByteArray& path = m_paths[i];
            const std::uint64_t h =
                foldedHash(std::string_view(path.constData(), std::size_t(path.size())));
            std::size_t at = std::size_t(h) & m_mask;
            while (m_slots[at].index != kEmpty)
                at = (at + 1) & m_mask;
            m_slots[at] = {h, std::uint32_t(i)};
        }
        m_taken.assign(m_paths.size(), false);
    }

    // The description of the first unused saved row whose path equals `path`.
    bool take(std::string_view path, QByteArray& description) {
        const std::uint64_t h = foldedHash(path);
        for (std::size_t at = std::size_t(h) & m_mask; m_slots[at].index != kEmpty;
             at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.hash != h || m_taken[slot.index])
                continue;
            const QByteArray& stored = m_paths[slot.index];
            if (!foldedEqual(std::string_view(stored.constData(), std::size_t(stored.size())),
                             path))
                continue;
            m_taken[slot.index] = true;
            description = m_descriptions[slot.index];
            return true;
        }
        return false;
    }

    // Once every row is in: the descriptions of files that moved go to them.
    // Folders stay where they were: a folder's size changes with anything
    // beneath it, and names such as "src" or "2024" recur everywhere, so
    // name and size tell a moved folder from another one too rarely; the
    // files inside follow on their own. Returns how many followed.
    [[nodiscard]] std::int64_t followMoved(Database& db, const QString& tableName) {
        return followMovedFiles(db, tableName, m_files, {m_paths, m_descriptions, m_taken});
    }

    // Description Temp was emptied; the rows copied into it would have had
    // the rowids 1, 2, ... in this order. Returns how many were stored.
    std::int64_t storeUnused(Database& db) const {
        DescriptionTemp::Writer insert(db);
        std::int64_t stored = 0;
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            if (!m_taken[i]) {
                insert.insert(std::int64_t(i + 1), m_paths[i], m_descriptions[i]);
                ++stored;
            }
        }
        return stored;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t index = kEmpty;
    };
    std::vector<QByteArray> m_paths;
    std::vector<QByteArray> m_descriptions;
    std::vector<DescribedFile> m_files;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::vector<bool> m_taken;
};

// Every row of a volume table passes through here: the one prepared insert,
// bound straight from the caller's buffers (no copies: each row is stored
// before they change), and the later changes of folder rows whose marks or
// size become known only after their line.
class RowSink {
public:
    RowSink(Database& db, const QString& tableName) : m_table(db, tableName) {}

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

QString quoted(QByteArrayView line) {
    constexpr qsizetype kShown = 60;
    QString s = QString::fromUtf8(line.first(std::min(line.size(), kShown)));
    if (line.size() > kShown)
        s += QStringLiteral("...");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString malformed(std::int64_t lineNumber, const QString& what) {
    return QStringLiteral("The listing file is damaged: line %1 %2.  Nothing was changed.")
        .arg(lineNumber)
        .arg(what);
}

QString unreadable(const QString& listingPath, const QString& reason) {
    return QStringLiteral("Can't read the listing file %1: %2").arg(listingPath, reason);
}

QString unreadable(const QString& listingPath, int error) {
    return unreadable(listingPath, QString::fromLocal8Bit(std::strerror(error)));
}

const QString kNoRoot = QStringLiteral("The listing file has no root line.  Nothing was changed.");

// The size of a listing line: the decimal number at the start of its size
// field, blanks before it skipped; a field that does not begin with a digit
// (empty, or text) reads as 0, as a hand-edited or foreign listing may have
// it. Only a number beyond 64 bits gives nullopt.
[[nodiscard]] std::optional<std::int64_t> leadingSize(QByteArrayView line, qsizetype colon) {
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

[[nodiscard]] Stop readListingHeader(LineReader& reader, ListingHeader& header,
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
        std::int64_t count = 0;
        qsizetype last = -1;
        qsizetype prev = -1;
        // A size that could not be read is stored as unknown, never as the
        // bytes that happened to be counted.
        const std::int64_t entrySize = sizeUnknown ? kUnknownSize : size;
        const bool later = folder && m_sizes == FolderSizes::AtEnd;
        buildPath(p, entrySize, later, count, last, prev);

        // A folder's path text is complete only with its size.
        const bool described = !later && m_saved && m_saved->take(m_path, m_description);

        if (m_linesSinceUpdate > 5) {
            m_progress.setValue(std::min(m_bytesRead, m_total));
            m_linesSinceUpdate = 0;
            m_progress.pumpEvents(1);
        }

        RowSink::Row row;
        row.key = m_key;
        row.size = later ? kPendingSize : entrySize;
        row.indent = count;
        row.path = m_path;
        row.description = described ? &m_description : nullptr;
        m_name.clear();
        if (folder) {
            if (count < 2 || last - prev < 2)
                return malformed(
                    lineNumber,
                    QStringLiteral("%1 names a folder without a name").arg(quoted(line)));
            ++m_folders;
            if (count < m_level)
                m_level = count;
            if (count > m_level + 1)
                return malformed(
                    lineNumber,
                    QStringLiteral("%1 lies in a folder not listed before it").arg(quoted(line)));
            listing::appendUnescaped(m_name, p.sliced(prev + 1, last - prev - 1));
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
                        lineNumber,
                        QStringLiteral("%1 lies in a folder that ended").arg(quoted(line)));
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
        if (count > m_level)
            return malformed(
                lineNumber,
                QStringLiteral("%1 lies in a folder not listed before it").arg(quoted(line)));
        ++m_files;
        QByteArrayView n = p.sliced(last + 1);
        const qsizetype d = n.lastIndexOf('.');
        if (d >= 0) {
            m_extension.clear();
            listing::appendUnescaped(m_extension, n.sliced(d + 1));
            lowerExtension(m_extension);
            row.extension = m_extension;
            n = n.first(d);
        }
        listing::appendUnescaped(m_name, n);
        row.parent = m_parents[std::size_t(count)];
        if (m_progress.abortRequested()) {
            m_progress.clearAbort();
            return QString();
        }
        row.name = m_name;
        row.mtime = mtime;
        m_sink.insert(row);
        return std::nullopt;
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

private:
    // What a folder row holds until its end: the largest value the column
    // can take, so the final one never makes the row longer.
    static constexpr std::int64_t kPendingSize = std::numeric_limits<std::int64_t>::max();
    static constexpr std::size_t kPendingSizeText = 24;

    struct OpenFolder {
        std::int64_t key = 0;
        std::string pathPrefix;  // PATH up to its size text
        bool hasChildren = false;
    };

    void appendSizeText(std::int64_t size) {
        const QByteArray sizeText = FormatEntrySize(size, m_locale).toUtf8();
        m_path.append(sizeText.constData(), std::size_t(sizeText.size()));
        m_path += ')';
    }

    // PATH: the path with every backslash doubled, then the size text (a
    // placeholder as long as any size text when the size comes `later`).
    // Counts the backslashes and notes the last two.
    void buildPath(QByteArrayView p, std::int64_t size, bool later, std::int64_t& count,
                   qsizetype& last, qsizetype& prev) {
        count = 0;
        last = -1;
        prev = -1;
        m_path.clear();
        qsizetype run = 0;
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (p[i] != '\\')
                continue;
            m_path.append(p.data() + run, std::size_t(i - run + 1));
            m_path += '\\';
            run = i + 1;
            ++count;
            prev = last;
            last = i;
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
};

// Reads a listing into the volume table line by line: the header, the root
// line, then one row per folder or file line.
class ListingLoader {
public:
    ListingLoader(LineReader& reader, RowBuilder& rows) : m_reader(reader), m_rows(rows) {}

    [[nodiscard]] Stop readHeader(ListingHeader& header) {
        Stop stop = readListingHeader(m_reader, header, m_bytesRead);
        m_lineNumber = 5;
        return stop;
    }

    [[nodiscard]] Stop readRoot() {
        QByteArrayView line;
        // The root line is left out of the bytes the progress shows read.
        if (!m_reader.next(line))
            return kNoRoot;
        ++m_lineNumber;
        const auto colon = listing::separatorColon(line);
        if (!colon || *colon != 3 || line[2] != '\\' ||
            !QChar::isLetter(char16_t(static_cast<unsigned char>(line[0])))) {
            return kNoRoot;
        }
        const auto size = leadingSize(line, *colon);
        if (!size)
            return malformed(
                m_lineNumber,
                QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
        m_rows.root(std::string_view(line.data(), 3),
                    listing::sizeUnknown(line, *colon) ? kUnknownSize : *size);
        return std::nullopt;
    }

    // The entry lines to the end of the file.
    [[nodiscard]] Stop readEntries(const QString& listingPath) {
        m_rows.startRows(m_bytesRead, m_reader.fileSize());
        QByteArrayView line;
        while (m_reader.next(line)) {
            ++m_lineNumber;
            const auto colon = listing::separatorColon(line);
            if (!colon)
                return malformed(m_lineNumber,
                                 QStringLiteral("%1 has no separator colon").arg(quoted(line)));
            const auto size = leadingSize(line, *colon);
            if (!size)
                return malformed(
                    m_lineNumber,
                    QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
            if (Stop stop = m_rows.entry(line.sliced(2, *colon - 2), *size,
                                         listing::sizeUnknown(line, *colon), line, m_lineNumber,
                                         line.size() + 1))
                return stop;
        }
        if (m_reader.error() != 0)
            return unreadable(listingPath, m_reader.error());
        if (m_reader.lineTooLong())
            return unreadable(
                listingPath,
                QStringLiteral("a line is longer than %1 bytes").arg(LineReader::kLineLimit));
        return std::nullopt;
    }

private:
    LineReader& m_reader;
    RowBuilder& m_rows;
    std::int64_t m_lineNumber = 0;
    std::int64_t m_bytesRead = 0;
};

// The volume's Index row from the header and the counts.
void insertVolumeIndexRow(Database& db, const ImportRequest& request, const ListingHeader& header,
                          std::int64_t folders, std::int64_t files) {
    IndexRow row;
    row.tableName = request.tableName;
    row.name = QString::fromUtf8(listing::unescaped(header.name));
    row.date = header.date;
    row.size = header.total;
    row.free = header.free;
    row.used = header.used;
    row.dirs = folders;
    row.files = files;
    row.volumeType = request.volumeType;
    row.version = request.versionNumber;
    insertIndexRow(db, row);
}

ImportResult failedImport(const QString& message) {
    ImportResult result;
    result.status = RunStatus::Failed;
    result.message = message;
    return result;
}

ImportResult engineFailure(const QString& reason) {
    return failedImport(
        QStringLiteral("The catalog database could not be changed: %1").arg(reason));
}

// The import's own connection: the rows are written once, into the file
// (rollback journal), by this thread alone, and the index sorts use a few
// threads. A catalog another handle keeps in write-ahead mode stays so.
Database openForImport(const QString& path) {
    Database::OpenOptions options;
    options.rollbackJournal = true;
    options.singleThread = true;
    Database db = Database::open(path, options);
    // A larger page cache makes building the indexes of a big volume cheap.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    VolumeTable::tuneForBulkImport(db, std::min(4u, cores));
    return db;
}

// Phases 1 and 2: the previous catalogue's descriptions (emptying
// Description Temp), then the new table in place of the old one.
std::optional<DescriptionLookup> prepareVolumeTable(Database& db, const ImportRequest& request,
                                                    Progress& progress) {
    const QString& t = request.tableName;
    std::optional<DescriptionLookup> saved;
    if (request.carry) {
        progress.setCaption(QStringLiteral("Creating Descriptions lookup..."));
        progress.pumpEvents(1);
        DescriptionTemp::clear(db);
        if (db.tableExists(t))
            saved.emplace(db, t);
    }
    progress.setCaption(QStringLiteral("Creating database..."));
    progress.pumpEvents(1);
    DropVolume(db, t);
    createVolumeTable(db, t);
    crashPoint("import-table-replaced");
    return saved;
}

ImportResult abortedImport() {
    ImportResult result;
    result.status = RunStatus::Aborted;
    return result;
}

// After the rows: the indexes over them, the Index row, the descriptions no
// entry used; then the commit, unless `abortBeforeCommit` says an abort
// came first.
[[nodiscard]] ImportResult finishImport(Database& db, Transaction& tx, const ImportRequest& request,
                                        const ListingHeader& header, const RowBuilder& rows,
                                        std::optional<DescriptionLookup>& saved,
                                        const std::function<bool()>& abortBeforeCommit) {
    crashPoint("import-rows-inserted");
    createVolumeIndexes(db, request.tableName);
    insertVolumeIndexRow(db, request, header, rows.folders(), rows.files());
    std::int64_t followed = 0;
    std::int64_t leftInTemp = 0;
    if (saved) {
        if (request.follow)
            followed = saved->followMoved(db, request.tableName);
        leftInTemp = saved->storeUnused(db);
    }
    rows.sink().names().write(db, request.tableName);
    crashPoint("import-before-commit");
    // The transaction rolls back and the old catalogue stays.
    if (abortBeforeCommit())
        return abortedImport();
    tx.commit();
    crashPoint("import-committed");
    ImportResult result;
    result.folders = rows.folders();
    result.files = rows.files();
    result.followed = followed;
    result.leftInTemp = leftInTemp;
    return result;
}

// Runs an import: a refused table name or an engine failure ends it as failed
// (its transaction rolled back), and the listing goes once it completed.
// What becomes of the listing file when an import ends other than completed.
enum class AbortedListing { Stays, Removed };

template <class Body>
ImportResult runImport(const ImportRequest& request, Body&& body,
                       AbortedListing aborted = AbortedListing::Stays) {
    const QString& t = request.tableName;
    if (isReservedTableName(t))
        return failedImport(QStringLiteral("\"%1\" cannot name a volume table.").arg(t));
    ImportResult result;
    try {
        result = body();
    } catch (const DbError& e) {
        return engineFailure(e.message());
    } catch (const std::exception& e) {
        return engineFailure(QString::fromLocal8Bit(e.what()));
    }
    if (result.status == RunStatus::Completed ||
        (result.status == RunStatus::Aborted && aborted == AbortedListing::Removed))
        QFile::remove(request.listingPath);
    return result;
}

// The walker's batches on their way to the importing thread: a bounded
// queue, so memory follows the queue and the walk's depth, not the tree.
class BatchQueue : public WalkSink {
public:
    bool take(WalkBatch&& batch) override {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_closed || m_batches.size() < kBatches; });
        if (m_closed)
            return false;
        m_batches.push_back(std::move(batch));
        m_ready.notify_one();
        return true;
    }
    QString failure() const override {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // The next batch, or nothing after `wait` (or once the walk is over).
    std::optional<WalkBatch> next(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, wait, [&] { return m_finished || !m_batches.empty(); });
        if (m_batches.empty())
            return std::nullopt;
        WalkBatch batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_space.notify_one();
        return batch;
    }
    [[nodiscard]] bool drained() const {
        std::lock_guard lock(m_mutex);
        return m_finished && m_batches.empty();
    }
    // The walk is over: no more batches come.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_ready.notify_all();
    }
    // The importer stops taking batches; a waiting walk is released.
    void close(const QString& why) {
        std::lock_guard lock(m_mutex);
        if (!m_closed)
            m_failure = why;
        m_closed = true;
        m_batches.clear();
        m_space.notify_all();
    }

private:
    static constexpr std::size_t kBatches = 8;
    mutable std::mutex m_mutex;
    std::condition_variable m_space, m_ready;
    std::deque<WalkBatch> m_batches;
    bool m_finished = false;
    bool m_closed = false;
    QString m_failure;
};

// The walk of a pipelined import, on a thread of its own. Stopped and
// joined on every way out, so nothing outlives the import's connection.
class WalkThread {
public:
    WalkThread(const WalkSource& source, const QString& listingPath, BatchQueue& queue)
        : m_queue(queue) {
        m_options = source.options;
        m_options.sink = &queue;
        m_thread = std::jthread([this, folder = QFile::encodeName(source.folder),
                                 root = source.root, listingPath] {
            WalkResult r;
            try {
                r = DriveWalker::walk(folder, root, listingPath, m_cancel, m_entries, m_options);
            } catch (const std::exception& e) {
                r.status = RunStatus::Failed;
                r.message = QString::fromLocal8Bit(e.what());
            }
            m_result = std::move(r);
            m_queue.finish();
        });
    }
    WalkThread(const WalkThread&) = delete;
    WalkThread& operator=(const WalkThread&) = delete;
    ~WalkThread() { stop(QStringLiteral("The import stopped.")); }

    void stop(const QString& why) {
        if (!m_thread.joinable())
            return;
        m_cancel = true;
        m_queue.close(why);
        m_thread.join();
    }
    // The walk's result, once it has ended (the queue is drained).
    WalkResult join() {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }
    [[nodiscard]] std::int64_t entries() const { return m_entries.load(std::memory_order_relaxed); }

private:
    BatchQueue& m_queue;
    DriveWalker::Options m_options;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::int64_t> m_entries{0};
    WalkResult m_result;
    std::jthread m_thread;
};

// What the progress of an import alongside the walk counts, and against
// what. The listing's length, the listing import's measure, is known only
// when the walk ends; so the files' bytes found are measured against those
// the previous catalogue found (its root's size), or the volume's used bytes
// when the drive is a whole file system. A folder somewhere on a disk has
// neither: the entries found are measured against a quick count of the
// folder, known a little later (0 until then: a busy bar). Never the used
// bytes of a disk the folder is only a part of.
struct ProgressMeasure {
    enum class Unit { FileBytes, Entries };
    Unit unit = Unit::Entries;
    std::int64_t total = 0;
};

ProgressMeasure progressMeasure(Database& db, const QString& tableName, const ListingHeader& header,
                                const QString& folder) {
    try {
        if (const auto size = VolumeTable::rootSize(db, tableName); size && *size > 0)
            return {ProgressMeasure::Unit::FileBytes, *size};
    } catch (const DbError&) {
        // A table not as this program keeps it is only no estimate.
    }
    if (header.used >= 1 && isFileSystemRoot(QFile::encodeName(folder)))
        return {ProgressMeasure::Unit::FileBytes, std::int64_t(header.used)};
    return {ProgressMeasure::Unit::Entries, 0};
}

// The quick count of a folder's entries, on a thread of its own beside the
// walk; stopped and joined on every way out.
class CountThread {
public:
    CountThread(const WalkSource& source) {
        m_thread = std::jthread(
            [this, folder = QFile::encodeName(source.folder), exclude = source.options.exclude] {
                std::optional<std::int64_t> n;
                try {
                    n = countTreeEntries(folder, m_cancel, exclude.get());
                } catch (const std::exception&) {
                    // Without a count the bar only stays busy.
                }
                m_count = n.value_or(-1);
                m_done = true;
            });
    }
    CountThread(const CountThread&) = delete;
    CountThread& operator=(const CountThread&) = delete;
    ~CountThread() {
        m_cancel = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // The count once it is there (negative when it failed).
    [[nodiscard]] std::optional<std::int64_t> result() const {
        if (!m_done.load())
            return std::nullopt;
        return m_count.load();
    }

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::atomic<std::int64_t> m_count{-1};
    std::jthread m_thread;
};

// Feeds one batch to the rows; a stop (abort, failure) ends it. `folder`
// becomes the path of the last folder fed.
Stop importBatch(const WalkBatch& batch, RowBuilder& rows, bool& rootSeen,
                 ProgressMeasure::Unit unit, std::string& folder) {
    Stop stop;
    (void)batch.forEach(
        [&](const WalkedEntry& e) {
            if (!rootSeen) {
                rootSeen = true;
                rows.root(e.path.substr(0, 3), 0);
                folder.assign(e.path);
                return true;
            }
            const QByteArrayView path(e.path.data(), qsizetype(e.path.size()));
            if (e.folder)
                folder.assign(e.path);
            const std::int64_t counted = unit == ProgressMeasure::Unit::Entries ? 1
                                         : e.folder || e.sizeUnknown            ? 0
                                                                                : e.size;
            stop = rows.entry(path.sliced(2), e.size, e.sizeUnknown, path, rows.rows() + 6, counted,
                              e.mtime);
            return !stop;
        },
        [&](const WalkedFolderEnd& end) {
            stop = rows.folderEnd(end.size, end.sizeUnknown, end.mtime);
            return !stop;
        });
    return stop;
}

// The end of an import alongside the walk (the indexes, the Index row, the
// descriptions, the commit) takes seconds for a big volume, so it runs on a
// thread of its own while this one keeps pumping events. The connection, its
// transaction and everything prepared on it are that thread's alone until it
// is joined. An abort is honoured up to the commit: the running statement is
// interrupted and everything rolls back.
[[nodiscard]] ImportResult finishAside(Database& db, Transaction& tx, const ImportRequest& request,
                                       const ListingHeader& header, const RowBuilder& rows,
                                       std::optional<DescriptionLookup>& saved,
                                       Progress& progress) {
    if (progress.abortRequested()) {
        progress.clearAbort();
        return abortedImport();
    }
    std::mutex mutex;
    std::condition_variable cv;
    // All guarded by mutex.
    bool done = false;
    bool aborted = false;
    bool commitAsked = false;  // the finisher waits for the last abort test
    bool committing = false;   // past it: the commit is no longer stopped
    ImportResult result;
    std::exception_ptr error;
    {
        std::jthread finisher([&] {
            ImportResult r;
            std::exception_ptr e;
            try {
                // The last abort test is the pumping thread's, as every other.
                r = finishImport(db, tx, request, header, rows, saved, [&] {
                    std::unique_lock lock(mutex);
                    commitAsked = true;
                    cv.notify_all();
                    cv.wait(lock, [&] { return committing || aborted; });
                    return aborted;
                });
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard lock(mutex);
            result = std::move(r);
            error = e;
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        while (!done) {
            const bool asked = cv.wait_for(lock, std::chrono::milliseconds(25), [&] {
                return done || (commitAsked && !committing && !aborted);
            }) && !done;
            if (done)
                break;
            lock.unlock();
            if (!asked)
                progress.pumpEvents(1);
            const bool abort = progress.abortRequested();
            lock.lock();
            if (abort && !aborted && !committing) {
                aborted = true;
                // Stops an index build at once; nothing when no statement runs.
                db.interrupt();
            } else if (asked && !aborted) {
                committing = true;
            }
            cv.notify_all();
        }
    }
    if (aborted) {
        // Whatever the interrupted statement said: nothing was committed.
        progress.clearAbort();
        return abortedImport();
    }
    if (error)
        std::rethrow_exception(error);
    return result;
}

}  // namespace

ImportResult ImportListing(const ImportRequest& request, Progress& progress) {
    return runImport(request, [&] {
        Database db = openForImport(request.databasePath);
        Transaction tx(db);
        std::optional<DescriptionLookup> saved = prepareVolumeTable(db, request, progress);
        RowSink sink(db, request.tableName);

        // Phase 3: the listing.
        progress.clearAbort();
        LineReader reader(request.listingPath);
        if (!reader.isOpen())
            return failedImport(unreadable(request.listingPath, reader.openReason()));
        RowBuilder rows(sink, progress, saved ? &*saved : nullptr, RowBuilder::FolderSizes::AtLine);
        ListingLoader loader(reader, rows);
        ListingHeader header;
        Stop stop = loader.readHeader(header);
        if (!stop)
            stop = loader.readRoot();
        if (!stop)
            stop = loader.readEntries(request.listingPath);
        // The transaction rolls back either way.
        if (stop)
            return stop->isEmpty() ? abortedImport() : failedImport(*stop);
        return finishImport(db, tx, request, header, rows, saved,
                            [&] { return request.abortUntilCommit && progress.abortRequested(); });
    });
}

ImportResult ImportWalk(const ImportRequest& request, const WalkSource& source,
                        Progress& progress) {
    return runImport(
        request,
        [&] {
            auto aborted = [&] {
                progress.clearAbort();
                return abortedImport();
            };
            progress.setCaption(QStringLiteral("Recursing drive tree..."));
            progress.pumpEvents(1);
            if (progress.abortRequested())
                return aborted();

            // The header the command wrote; the walk appends to it.
            ListingHeader header;
            {
                LineReader reader(request.listingPath);
                if (!reader.isOpen())
                    return failedImport(unreadable(request.listingPath, reader.openReason()));
                std::int64_t headerBytes = 0;
                if (Stop stop = readListingHeader(reader, header, headerBytes))
                    return failedImport(*stop);
            }
            BatchQueue queue;
            WalkThread walk(source, request.listingPath, queue);
            Database db = openForImport(request.databasePath);
            Transaction tx(db);
            const ProgressMeasure measure =
                progressMeasure(db, request.tableName, header, source.folder);
            std::optional<CountThread> count;
            if (measure.unit == ProgressMeasure::Unit::Entries)
                count.emplace(source);
            std::optional<DescriptionLookup> saved = prepareVolumeTable(db, request, progress);
            RowSink sink(db, request.tableName);
            RowBuilder rows(sink, progress, saved ? &*saved : nullptr,
                            RowBuilder::FolderSizes::AtEnd);
            // The table is ready; what the user waits for from here is the walk.
            progress.setCaption(QStringLiteral("Recursing drive tree..."));
            rows.startRows(0, measure.total);
            bool counted = !count;
            bool rootSeen = false;
            std::string folder;
            while (!queue.drained()) {
                std::optional<WalkBatch> batch = queue.next(std::chrono::milliseconds(25));
                if (!counted) {
                    if (const auto n = count->result()) {
                        counted = true;
                        if (*n > 0)
                            rows.setTotal(*n);
                    }
                }
                Stop stop;
                if (batch) {
                    stop = importBatch(*batch, rows, rootSeen, measure.unit, folder);
                    progress.found(rows.folders(), rows.files(),
                                   QString::fromUtf8(listing::unescaped(
                                       QByteArrayView(folder.data(), qsizetype(folder.size())))));
                } else {
                    progress.pumpEvents(1);
                    if (progress.abortRequested()) {
                        progress.clearAbort();
                        stop = QString();
                    }
                }
                progress.walked(walk.entries());
                if (stop) {
                    walk.stop(stop->isEmpty() ? QStringLiteral("Aborted.") : *stop);
                    return stop->isEmpty() ? aborted() : failedImport(*stop);
                }
            }
            const WalkResult walked = walk.join();
            if (walked.status == RunStatus::Aborted)
                return aborted();
            if (walked.status == RunStatus::Failed)
                return failedImport(walked.message);
            if (!rootSeen || !rows.complete())
                return failedImport(QStringLiteral("The walk ended before the tree did."));
            crashPoint("catalog-walked");
            if (source.check) {
                if (const QString why = source.check(); !why.isEmpty())
                    return failedImport(why);
            }
            rows.rowsDone();
            progress.setCaption(QStringLiteral("Creating database..."));
            progress.pumpEvents(1);
            ImportResult result = finishAside(db, tx, request, header, rows, saved, progress);
            result.unreadable = walked.unreadable;
            result.excluded = walked.excluded;
            return result;
        },
        // The run's own listing: half a tree is of no use to anyone.
        AbortedListing::Removed);
}

}  // namespace kadrix
