#include "catalog/ListingImport.h"

#include "catalog/ListingFormat.h"
#include "shell/Progress.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/TextHelpers.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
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
    explicit LineReader(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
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

    int m_fd;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
    int m_error = 0;
};

// Description Temp compares paths as NOCASE does: ASCII letters alone fold.
QByteArray foldKey(QByteArrayView text) {
    QByteArray key(text.data(), text.size());
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return key;
}

QByteArray lowerExtension(const QByteArray& ext) {
    bool ascii = true;
    for (char c : ext)
        ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
    if (!ascii) {
        const QString s = QString::fromUtf8(ext);
        if (s.toUtf8() == ext)
            return s.toLower().toUtf8();
    }
    return foldKey(ext);
}

struct SavedDescription {
    std::int64_t rowid;
    QByteArray description;
};

class Failure {
public:
    explicit Failure(QString message) : m_message(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return m_message; }

private:
    QString m_message;
};

[[noreturn]] void malformed(std::int64_t lineNumber, const QString& what) {
    throw Failure(QStringLiteral("The listing file is damaged: line %1 %2.  Nothing was changed.")
                      .arg(lineNumber)
                      .arg(what));
}

QString quoted(QByteArrayView line) {
    constexpr qsizetype kShown = 60;
    QString s = QString::fromUtf8(line.first(std::min(line.size(), kShown)));
    if (line.size() > kShown)
        s += QStringLiteral("...");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}  // namespace

ImportResult ImportListing(const ImportRequest& request, Progress& progress) {
    ImportResult result;
    const QString& t = request.tableName;
    if (isReservedTableName(t)) {
        result.status = RunStatus::Failed;
        result.message = QStringLiteral("\"%1\" cannot name a volume table.").arg(t);
        return result;
    }
    bool carry = request.carry;
    try {
        Database db = Database::open(request.databasePath);
        // A larger page cache makes building the indexes of a big volume cheap.
        db.tryExecute(QStringLiteral("PRAGMA cache_size = -32768"));
        Transaction tx(db);
        const QString qt = quoteIdentifier(t);

        // Phase 1: the previous catalogue's descriptions into Description Temp.
        QHash<QByteArray, std::deque<SavedDescription>> saved;
        std::vector<std::int64_t> used;
        if (carry) {
            progress.setCaption(QStringLiteral("Creating Descriptions lookup..."));
            progress.pumpEvents(1);
            db.tryExecute(QStringLiteral("DELETE FROM \"Description Temp\""));
            if (!db.tableExists(t)) {
                carry = false;
            } else {
                db.execute(QStringLiteral("INSERT INTO \"Description Temp\" (path, description) "
                                          "SELECT PATH, DESCRIPTION FROM %1 "
                                          "WHERE DESCRIPTION IS NOT NULL AND DESCRIPTION <> ''")
                               .arg(qt));
                // Looked up in memory; the rows used are deleted at the end, so
                // the table ends as the one lookup per entry would leave it.
                Statement rows = db.query(QStringLiteral(
                    "SELECT rowid, path, description FROM \"Description Temp\" ORDER BY rowid"));
                for (; !rows.atEnd(); rows.next()) {
                    saved[foldKey(rows.toBytes(1))].push_back({rows.toInt64(0), rows.toBytes(2)});
                }
            }
        }

        // Phase 2: the new table, in place of the old one.
        progress.setCaption(QStringLiteral("Creating database..."));
        progress.pumpEvents(1);
        DropVolume(db, t);
        createVolumeTable(db, t);
        Statement insert = db.prepare(
            QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                           "HASCHILDREN, EXTENSION, DESCRIPTION, PATH) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(qt));

        // Phase 3: the listing.
        progress.clearAbort();
        LineReader reader(request.listingPath);
        if (!reader.isOpen()) {
            throw Failure(
                QStringLiteral("Can't read the listing file %1: %2")
                    .arg(request.listingPath, QString::fromLocal8Bit(std::strerror(errno))));
        }
        std::int64_t bytesRead = 0;
        std::int64_t lineNumber = 0;
        QByteArrayView line;
        std::array<QByteArray, 5> header;
        for (QByteArray& h : header) {
            if (!reader.next(line))
                throw Failure(
                    QStringLiteral("The listing file has no root line.  Nothing was changed."));
            ++lineNumber;
            h = line.toByteArray();
            bytesRead += line.size() + 1;
        }
        if (!reader.next(line))
            throw Failure(
                QStringLiteral("The listing file has no root line.  Nothing was changed."));
        ++lineNumber;
        const auto rootColon = listing::separatorColon(line);
        if (!rootColon || *rootColon != 3 || line[2] != '\\' ||
            !QChar::isLetter(char16_t(static_cast<unsigned char>(line[0])))) {
            throw Failure(
                QStringLiteral("The listing file has no root line.  Nothing was changed."));
        }
        const auto rootSize = listing::sizeOf(line, *rootColon);
        if (!rootSize)
            malformed(lineNumber,
                      QStringLiteral("has the size %1, which is not a number").arg(quoted(line)));
        insert.run({std::int64_t(1), line.first(3).toByteArray(), *rootSize, std::int64_t(1),
                    std::int64_t(0), std::int64_t(1), std::int64_t(1), nullptr, nullptr,
                    QByteArray("\\\\")});

        std::vector<std::int64_t> parents{0, 1};  // entry k: latest folder at level k
        std::int64_t key = 1;
        std::int64_t level = 1;
        std::int64_t folders = 1;
        std::int64_t files = 0;
        int linesSinceUpdate = 0;
        progress.setRange(0, reader.fileSize());
        progress.setValue(bytesRead);
        progress.pumpEvents(1);

        const QLocale locale;
        QByteArray path;
        while (reader.next(line)) {
            ++lineNumber;
            ++key;
            ++linesSinceUpdate;
            bytesRead += line.size() + 1;
            const auto colon = listing::separatorColon(line);
            if (!colon)
                malformed(lineNumber,
                          QStringLiteral("%1 has no separator colon").arg(quoted(line)));
            const auto size = listing::sizeOf(line, *colon);
            if (!size)
                malformed(lineNumber,
                          QStringLiteral("%1 has a size that is not a number").arg(quoted(line)));
            const QByteArrayView p = line.sliced(2, *colon - 2);
            if (p.isEmpty() || p[0] != '\\')
                malformed(lineNumber,
                          QStringLiteral("%1 has a path that does not start with a backslash")
                              .arg(quoted(line)));

            path.clear();
            for (char c : p) {
                if (c == '\\')
                    path += '\\';
                path += c;
            }
            path += " . . . (";
            path += FormatSize(*size, locale).toUtf8();
            path += ')';

            QByteArray description;
            bool described = false;
            if (carry && !saved.isEmpty()) {
                const auto it = saved.find(foldKey(path));
                if (it != saved.end()) {
                    used.push_back(it->front().rowid);
                    description = std::move(it->front().description);
                    described = true;
                    it->pop_front();
                    if (it->empty())
                        saved.erase(it);
                }
            }

            std::int64_t count = 0;
            qsizetype last = -1;
            qsizetype prev = -1;
            for (qsizetype i = 0; i < p.size(); ++i) {
                if (p[i] == '\\') {
                    ++count;
                    prev = last;
                    last = i;
                }
            }

            if (linesSinceUpdate > 5) {
                progress.setValue(bytesRead);
                linesSinceUpdate = 0;
                progress.pumpEvents(1);
            }

            Param name, extension = nullptr, parent;
            std::int64_t isDir = 0;
            if (last == p.size() - 1) {
                if (count < 2 || last - prev < 2)
                    malformed(lineNumber,
                              QStringLiteral("%1 names a folder without a name").arg(quoted(line)));
                ++folders;
                if (count < level)
                    level = count;
                if (count > level + 1)
                    malformed(lineNumber, QStringLiteral("%1 lies in a folder not listed before it")
                                              .arg(quoted(line)));
                name = listing::unescaped(p.sliced(prev + 1, last - prev - 1));
                parent =
                    level == count ? parents[std::size_t(level - 1)] : parents[std::size_t(level)];
                isDir = 1;
                level = count;
                if (parents.size() <= std::size_t(count))
                    parents.resize(std::size_t(count) + 1);
                parents[std::size_t(count)] = key;
            } else {
                if (count > level)
                    malformed(lineNumber, QStringLiteral("%1 lies in a folder not listed before it")
                                              .arg(quoted(line)));
                ++files;
                QByteArrayView n = p.sliced(last + 1);
                const qsizetype d = n.lastIndexOf('.');
                if (d >= 0) {
                    extension = lowerExtension(listing::unescaped(n.sliced(d + 1)));
                    n = n.first(d);
                }
                name = listing::unescaped(n);
                parent = parents[std::size_t(count)];
                if (progress.abortRequested()) {
                    progress.clearAbort();
                    result.status = RunStatus::Aborted;
                    return result;  // the transaction rolls back
                }
            }
            insert.run({key, std::move(name), *size, count, std::move(parent), isDir, nullptr,
                        std::move(extension),
                        described ? Param(std::move(description)) : Param(nullptr), path});
        }
        if (reader.error() != 0) {
            throw Failure(QStringLiteral("Can't read the listing file %1: %2")
                              .arg(request.listingPath,
                                   QString::fromLocal8Bit(std::strerror(reader.error()))));
        }

        // The root is marked already; folders holding sub-folders now, then
        // the indexes over the finished rows.
        MarkHasChildren(db, t);
        createVolumeIndexes(db, t);

        auto number = [&](int i) {
            bool ok = false;
            const double v = header[std::size_t(i)].trimmed().toDouble(&ok);
            if (!ok)
                malformed(i + 1,
                          QStringLiteral("%1 is not a number").arg(quoted(header[std::size_t(i)])));
            return v;
        };
        const double total = number(2), free = number(3), usedBytes = number(4);
        db.execute(QStringLiteral("INSERT INTO \"Index\" (tablename, name, date, size, free, used, "
                                  "dirs, files, volumetype, version) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {t, QString::fromUtf8(listing::unescaped(header[0])),
                    QString::fromUtf8(header[1]), total, free, usedBytes, folders, files,
                    std::int64_t(request.volumeType), request.versionNumber});
        if (!used.empty()) {
            Statement drop =
                db.prepare(QStringLiteral("DELETE FROM \"Description Temp\" WHERE rowid = ?"));
            for (std::int64_t rowid : used)
                drop.run({rowid});
        }
        tx.commit();
        result.folders = folders;
        result.files = files;
    } catch (const Failure& f) {
        result.status = RunStatus::Failed;
        result.message = f.message();
        return result;
    } catch (const std::exception& e) {
        result.status = RunStatus::Failed;
        result.message = QStringLiteral("The catalog database could not be changed: %1")
                             .arg(QString::fromLocal8Bit(e.what()));
        return result;
    }
    QFile::remove(request.listingPath);
    return result;
}

}  // namespace kadrix
