#include "catalog/ListingImport.h"
#include "store/CrashPoint.h"

#include "catalog/ListingFormat.h"
#include "catalog/MovedDescriptions.h"
#include "shell/Progress.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/RegularFile.h"
#include "store/TextHelpers.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrix {

namespace {

// Reads a listing file line by line through a large buffer. A line is
// handed out without its CR LF (or lone LF).
class LineReader {
public:
    // Only a regular file is read (a FIFO or a device in the listing's
    // place would hang the import or never end).
    explicit LineReader(const QString& path) {
        m_fd = openRegularFile(path, m_openReason);
        m_buf.resize(kSize);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] const QString& openReason() const { return m_openReason; }
    // A line longer than this is not one the walker writes: the file is refused.
    static constexpr qsizetype kLineLimit = qsizetype(1) << 24;
    [[nodiscard]] bool lineTooLong() const { return m_lineTooLong; }
    [[nodiscard]] std::int64_t fileSize() const {
        struct stat st {};
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? std::int64_t(st.st_size) : 0;
    }

    // False at the end of the file (or on a read error, see error()).
    bool next(QByteArrayView& line) {
        for (;;) {
            const char* begin = m_buf.constData() + m_pos;
            const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', m_end - m_pos));
            if (nl) {
                qsizetype len = nl - begin;
                m_pos += len + 1;
                if (len > 0 && begin[len - 1] == '\r')
                    --len;
                line = QByteArrayView(begin, len);
                return true;
            }
            if (m_eof) {
                if (m_pos == m_end)
                    return false;
                qsizetype len = m_end - m_pos;
                const char* last = begin;
                m_pos = m_end;
                if (len > 0 && last[len - 1] == '\r')
                    --len;
                line = QByteArrayView(last, len);
                return true;
            }
            fill();
        }
    }

private:
    static constexpr qsizetype kSize = 1 << 20;

    void fill() {
        // Keep the unfinished line, grow for a line longer than the buffer.
        const qsizetype keep = m_end - m_pos;
        if (m_pos > 0) {
            std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(keep));
        } else if (keep == m_buf.size()) {
            if (m_buf.size() >= kLineLimit) {
                m_lineTooLong = true;
                m_eof = true;
                m_pos = m_end;
                return;
            }
            m_buf.resize(m_buf.size() * 2);
        }
        m_pos = 0;
        m_end = keep;
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buf.data() + m_end, size_t(m_buf.size() - m_end));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                m_error = errno;
            if (n <= 0) {
                m_eof = true;
            } else {
                m_end += n;
            }
            return;
        }
    }

    int m_fd = -1;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
    int m_error = 0;
    bool m_lineTooLong = false;
    QString m_openReason;
};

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
    DescriptionLookup(Database& db, const QString& quotedTable) {
        Statement rows = db.query(QStringLiteral("SELECT PATH, DESCRIPTION, ISDIR, NAME, "
                                                 "EXTENSION, FILESIZE FROM %1 "
                                                 "WHERE DESCRIPTION IS NOT NULL AND "
                                                 "DESCRIPTION <> '' ORDER BY INDEXKEY")
                                      .arg(quotedTable));
        for (; !rows.atEnd(); rows.next()) {
            m_paths.push_back(rows.toBytes(0));
            m_descriptions.push_back(rows.toBytes(1));
            // Only files follow a move (see followMoved).
            if (!rows.isNull(2) && rows.toInt64(2) == 0 && !rows.isNull(5)) {
                DescribedFile& file = m_files.emplace_back();
                file.note = m_paths.size() - 1;
                file.name = rows.toBytes(3);
                if (!rows.isNull(4))
                    file.extension = rows.toBytes(4);
                file.size = rows.toInt64(5);
            }
        }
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
    [[nodiscard]] std::int64_t followMoved(Database& db, const QString& quotedTable) {
        return followMovedFiles(db, quotedTable, m_files, {m_paths, m_descriptions, m_taken});
    }

    // Description Temp was emptied; the rows copied into it would have had
    // the rowids 1, 2, ... in this order. Returns how many were stored.
    std::int64_t storeUnused(Database& db) const {
        Statement insert = db.prepare(QStringLiteral(
            "INSERT INTO \"Description Temp\" (rowid, path, description) VALUES (?, ?, ?)"));
        std::int64_t stored = 0;
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            if (!m_taken[i]) {
                insert.run({std::int64_t(i + 1), m_paths[i], m_descriptions[i]});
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

// The one prepared insert of the rows, bound straight from the buffers of
// the line being read (no copies: each row is stored before they change).
class RowInsert {
public:
    RowInsert(Database& db, const QString& quotedTable)
        : m_insert(db.prepare(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, "
                                             "INDENTLEVEL, PARENT, ISDIR, HASCHILDREN, "
                                             "EXTENSION, DESCRIPTION, PATH) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                  .arg(quotedTable))) {}

    struct Row {
        std::int64_t key = 0, size = 0, indent = 0, parent = 0, isDir = 0;
        bool hasChildren = false;
        std::string_view name, path;
        std::optional<std::string_view> extension;
        const QByteArray* description = nullptr;
    };

    void insert(const Row& r) {
        // Names keep their bytes as they are, UTF-8 or not.
        m_insert.bindInt64(1, r.key).bindText(2, r.name).bindInt64(3, r.size);
        m_insert.bindInt64(4, r.indent).bindInt64(5, r.parent).bindInt64(6, r.isDir);
        if (r.hasChildren) {
            m_insert.bindInt64(7, 1);
        } else {
            m_insert.bindNull(7);
        }
        if (r.extension) {
            m_insert.bindText(8, *r.extension);
        } else {
            m_insert.bindNull(8);
        }
        if (r.description) {
            m_insert.bindText(9, std::string_view(r.description->constData(),
                                                  std::size_t(r.description->size())));
        } else {
            m_insert.bindNull(9);
        }
        m_insert.bindText(10, r.path);
        m_insert.run();
    }

private:
    Statement m_insert;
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

// Why reading the listing stopped early: a damaged or unreadable listing
// (the message) or an abort (empty). Nothing when it ran to its end.
using Stop = std::optional<QString>;

// The five header lines: the volume's name and date, its total, free and used bytes.
struct ListingHeader {
    QByteArray name;  // escaped, as written
    QByteArray date;
    double total = 0, free = 0, used = 0;
};

// Reads a listing into the volume table line by line: the header, the root
// line, then one row per folder or file line, keeping the tree's parents.
class ListingLoader {
public:
    ListingLoader(LineReader& reader, RowInsert& insert, Progress& progress,
                  DescriptionLookup* saved)
        : m_reader(reader), m_insert(insert), m_progress(progress), m_saved(saved) {}

    [[nodiscard]] Stop readHeader(ListingHeader& header) {
        std::array<QByteArray, 5> lines;
        QByteArrayView line;
        for (QByteArray& h : lines) {
            if (!nextLine(line))
                return kNoRoot;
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
        const auto size = listing::sizeOf(line, *colon);
        if (!size)
            return malformed(
                m_lineNumber,
                QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
        RowInsert::Row root;
        root.key = 1;
        root.name = std::string_view(line.data(), 3);
        root.size = listing::sizeUnknown(line, *colon) ? kUnknownSize : *size;
        root.indent = 1;
        root.parent = 0;
        root.isDir = 1;
        root.hasChildren = true;
        root.path = "\\\\";
        m_insert.insert(root);
        return std::nullopt;
    }

    // The entry lines to the end of the file.
    [[nodiscard]] Stop readEntries(const QString& listingPath) {
        m_progress.setRange(0, m_reader.fileSize());
        m_progress.setValue(m_bytesRead);
        m_progress.pumpEvents(1);
        QByteArrayView line;
        while (nextLine(line)) {
            if (Stop stop = readEntry(line))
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

    [[nodiscard]] std::int64_t folders() const { return m_folders; }
    [[nodiscard]] std::int64_t files() const { return m_files; }

private:
    bool nextLine(QByteArrayView& line) {
        if (!m_reader.next(line))
            return false;
        ++m_lineNumber;
        m_bytesRead += line.size() + 1;
        return true;
    }

    // PATH: the path with every backslash doubled, then the size text. Counts
    // the backslashes and notes the last two.
    void buildPath(QByteArrayView p, std::int64_t size, std::int64_t& count, qsizetype& last,
                   qsizetype& prev) {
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
        const QByteArray sizeText = FormatEntrySize(size, m_locale).toUtf8();
        m_path.append(sizeText.constData(), std::size_t(sizeText.size()));
        m_path += ')';
    }

    // One folder or file line to one row.
    [[nodiscard]] Stop readEntry(QByteArrayView line) {
        ++m_key;
        ++m_linesSinceUpdate;
        const auto colon = listing::separatorColon(line);
        if (!colon)
            return malformed(m_lineNumber,
                             QStringLiteral("%1 has no separator colon").arg(quoted(line)));
        const auto size = listing::sizeOf(line, *colon);
        if (!size)
            return malformed(
                m_lineNumber,
                QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
        const QByteArrayView p = line.sliced(2, *colon - 2);
        if (p.isEmpty() || p[0] != '\\')
            return malformed(m_lineNumber,
                             QStringLiteral("%1 has a path that does not start with a backslash")
                                 .arg(quoted(line)));
        std::int64_t count = 0;
        qsizetype last = -1;
        qsizetype prev = -1;
        // A size that could not be read is stored as unknown, never as the
        // bytes that happened to be counted.
        const std::int64_t entrySize = listing::sizeUnknown(line, *colon) ? kUnknownSize : *size;
        buildPath(p, entrySize, count, last, prev);

        const bool described = m_saved && m_saved->take(m_path, m_description);

        if (m_linesSinceUpdate > 5) {
            m_progress.setValue(m_bytesRead);
            m_linesSinceUpdate = 0;
            m_progress.pumpEvents(1);
        }

        RowInsert::Row row;
        row.key = m_key;
        row.size = entrySize;
        row.indent = count;
        row.path = m_path;
        row.description = described ? &m_description : nullptr;
        m_name.clear();
        if (last == p.size() - 1) {
            if (count < 2 || last - prev < 2)
                return malformed(
                    m_lineNumber,
                    QStringLiteral("%1 names a folder without a name").arg(quoted(line)));
            ++m_folders;
            if (count < m_level)
                m_level = count;
            if (count > m_level + 1)
                return malformed(
                    m_lineNumber,
                    QStringLiteral("%1 lies in a folder not listed before it").arg(quoted(line)));
            listing::appendUnescaped(m_name, p.sliced(prev + 1, last - prev - 1));
            row.parent = m_level == count ? m_parents[std::size_t(m_level - 1)]
                                          : m_parents[std::size_t(m_level)];
            row.isDir = 1;
            m_level = count;
            if (m_parents.size() <= std::size_t(count))
                m_parents.resize(std::size_t(count) + 1);
            m_parents[std::size_t(count)] = m_key;
        } else {
            if (count > m_level)
                return malformed(
                    m_lineNumber,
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
        }
        row.name = m_name;
        m_insert.insert(row);
        return std::nullopt;
    }

    LineReader& m_reader;
    RowInsert& m_insert;
    Progress& m_progress;
    DescriptionLookup* m_saved;
    const QLocale m_locale;

    std::vector<std::int64_t> m_parents{0, 1};  // entry k: latest folder at level k
    std::int64_t m_key = 1;
    std::int64_t m_level = 1;
    std::int64_t m_folders = 1;
    std::int64_t m_files = 0;
    std::int64_t m_lineNumber = 0;
    std::int64_t m_bytesRead = 0;
    int m_linesSinceUpdate = 0;
    std::string m_path, m_name, m_extension;
    QByteArray m_description;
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

}  // namespace

ImportResult ImportListing(const ImportRequest& request, Progress& progress) {
    const QString& t = request.tableName;
    if (isReservedTableName(t))
        return failedImport(QStringLiteral("\"%1\" cannot name a volume table.").arg(t));
    ImportResult result;
    try {
        Database db = Database::open(request.databasePath);
        // A larger page cache makes building the indexes of a big volume cheap.
        db.tryExecute(QStringLiteral("PRAGMA cache_size = -32768"));
        Transaction tx(db);
        const QString qt = quoteIdentifier(t);

        // Phase 1: the previous catalogue's descriptions, emptying Description Temp.
        std::optional<DescriptionLookup> saved;
        if (request.carry) {
            progress.setCaption(QStringLiteral("Creating Descriptions lookup..."));
            progress.pumpEvents(1);
            db.tryExecute(QStringLiteral("DELETE FROM \"Description Temp\""));
            if (db.tableExists(t))
                saved.emplace(db, qt);
        }

        // Phase 2: the new table, in place of the old one.
        progress.setCaption(QStringLiteral("Creating database..."));
        progress.pumpEvents(1);
        DropVolume(db, t);
        createVolumeTable(db, t);
        crashPoint("import-table-replaced");
        RowInsert insert(db, qt);

        // Phase 3: the listing.
        progress.clearAbort();
        LineReader reader(request.listingPath);
        if (!reader.isOpen())
            return failedImport(unreadable(request.listingPath, reader.openReason()));
        ListingLoader loader(reader, insert, progress, saved ? &*saved : nullptr);
        ListingHeader header;
        Stop stop = loader.readHeader(header);
        if (!stop)
            stop = loader.readRoot();
        if (!stop)
            stop = loader.readEntries(request.listingPath);
        if (stop) {
            // The transaction rolls back either way.
            if (!stop->isEmpty())
                return failedImport(*stop);
            result.status = RunStatus::Aborted;
            return result;
        }

        // The root is marked already; folders holding sub-folders now, then
        // the indexes over the finished rows.
        crashPoint("import-rows-inserted");
        MarkHasChildren(db, t);
        createVolumeIndexes(db, t);
        insertVolumeIndexRow(db, request, header, loader.folders(), loader.files());
        std::int64_t followed = 0;
        std::int64_t leftInTemp = 0;
        if (saved) {
            if (request.follow)
                followed = saved->followMoved(db, qt);
            leftInTemp = saved->storeUnused(db);
        }
        crashPoint("import-before-commit");
        // The transaction rolls back and the old catalogue stays.
        if (request.abortUntilCommit && progress.abortRequested()) {
            result.status = RunStatus::Aborted;
            return result;
        }
        tx.commit();
        crashPoint("import-committed");
        result.followed = followed;
        result.leftInTemp = leftInTemp;
        result.folders = loader.folders();
        result.files = loader.files();
    } catch (const DbError& e) {
        return failedImport(
            QStringLiteral("The catalog database could not be changed: %1").arg(e.message()));
    } catch (const std::exception& e) {
        return failedImport(QStringLiteral("The catalog database could not be changed: %1")
                                .arg(QString::fromLocal8Bit(e.what())));
    }
    QFile::remove(request.listingPath);
    return result;
}

}  // namespace kadrix
