#include "contents/VolumeExport.h"

#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/OutputFile.h"
#include "store/TextHelpers.h"
#include "store/Utf8.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kadrix {

namespace {

constexpr qsizetype kSizeColumn = 70;  // sizes start in column 71
constexpr qsizetype kFlushBytes = 1 << 20;
const QByteArray kEol = QByteArrayLiteral("\r\n");
const QByteArray kSeparator = QByteArray(79, '-');

struct FolderRow {
    std::int64_t key = 0;
    std::int64_t parent = 0;
    QByteArray name;
    QByteArray description;
    std::int64_t size = 0;
};

bool mustEscape(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscapedByte(QByteArray& out, unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0x0F];
}

// Characters of an escaped text (valid UTF-8): every byte but continuations.
qsizetype characters(const QByteArray& utf8) {
    qsizetype n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// "<left> (<description>)", padded to column 70, then the size text.
void appendEntryLine(QByteArray& out, const QByteArray& left, const QByteArray& description,
                     std::int64_t size) {
    QByteArray line = left;
    line += " (";
    line += exportText(description);
    line += ')';
    const qsizetype width = characters(line);
    if (width < kSizeColumn)
        line += QByteArray(kSizeColumn - width, ' ');
    line += FormatEntrySize(size).toUtf8();
    line += kEol;
    out += line;
}

// Index sizes are stored as doubles; they are whole byte counts, kept 64-bit.
std::int64_t wholeBytes(double v) {
    if (!std::isfinite(v))
        return 0;
    return std::llround(v);
}

ExportResult failed(const QString& error) {
    ExportResult r;
    r.status = ExportStatus::Failed;
    r.error = error;
    return r;
}

// Folders are few next to files: held in memory, they give every path
// without a query per ancestor.
struct Folders {
    std::vector<FolderRow> rows;  // INDEXKEY order
    std::unordered_map<std::int64_t, std::size_t> at;
};

Folders readFolders(Database& db, const QString& quotedTable) {
    Folders folders;
    Statement st = db.query(QStringLiteral("SELECT INDEXKEY, PARENT, NAME, DESCRIPTION, FILESIZE "
                                           "FROM %1 WHERE isdir=1 ORDER BY INDEXKEY")
                                .arg(quotedTable));
    for (; !st.atEnd(); st.next()) {
        FolderRow f;
        f.key = st.toInt64(0);
        f.parent = st.toInt64(1);
        f.name = st.toBytes(2);
        f.description = st.toBytes(3);
        f.size = st.toInt64(4);
        folders.at.emplace(f.key, folders.rows.size());
        folders.rows.push_back(std::move(f));
    }
    return folders;
}

// The header lines: the shown name, then the figures of the Index row.
QByteArray headerLines(Database& db, const QString& tableName, const QString& shownVolumeName) {
    QByteArray out = "Volume name:      " + exportText(shownVolumeName.toUtf8()) + kEol;
    // Without an Index row the lines that need its figures are left out.
    if (const std::optional<IndexRow> ix = readIndexRow(db, tableName)) {
        out += "Date Cataloged:   " + exportText(ix->date) + kEol;
        out += "Volume Capacity:  " + FormatSize(wholeBytes(ix->size)).toUtf8() + kEol;
        out += "Used Space:       " + FormatSize(wholeBytes(ix->used)).toUtf8() + kEol;
        out += "Free Space:       " + FormatSize(wholeBytes(ix->free)).toUtf8() + kEol;
        out += "Dirs/Files:       " + QByteArray::number(ix->dirs) + '/' +
               QByteArray::number(ix->files) + kEol;
    }
    out += kSeparator + kEol + kEol + kEol;
    return out;
}

// The path of a folder from the volume's root, built up its PARENT links.
class FolderPaths {
public:
    FolderPaths(Database& db, const QString& quotedTable, const Folders& folders)
        : m_folders(folders),
          m_lookup(db.prepare(
              QStringLiteral("SELECT PARENT, NAME FROM %1 WHERE INDEXKEY=?").arg(quotedTable))) {}

    // The first folder (the root) is "\".
    QByteArray pathOf(const FolderRow& folder, bool isRoot) {
        if (isRoot)
            return "\\";
        QByteArray path = '\\' + folder.name;
        std::int64_t parent = folder.parent;
        std::int64_t next = 0;
        QByteArray name;
        const auto n = std::int64_t(m_folders.rows.size());
        // Bounded by the folder count, so PARENT links that loop in a
        // damaged table cannot hold the export.
        for (std::int64_t steps = 0; steps <= n && rowOf(parent, next, name); ++steps) {
            path = '\\' + name + path;
            if (next <= 1)
                break;
            parent = next;
        }
        if (path.size() >= 3 && path[2] == ':')
            path.remove(0, 4);
        return path;
    }

private:
    // A row a path walk needs that is not a folder (a damaged table) is
    // looked up by key, as the walk would.
    bool rowOf(std::int64_t key, std::int64_t& parent, QByteArray& name) {
        if (auto it = m_folders.at.find(key); it != m_folders.at.end()) {
            parent = m_folders.rows[it->second].parent;
            name = m_folders.rows[it->second].name;
            return true;
        }
        m_lookup.reset();
        m_lookup.bind(1, key);
        if (!m_lookup.step())
            return false;
        parent = m_lookup.toInt64(0);
        name = m_lookup.toBytes(1);
        return true;
    }

    const Folders& m_folders;
    Statement m_lookup;
};

// "Now Exporting <name> (<p>% Complete)" for folder i of n, set when it changes.
void showProgress(Progress& progress, const QString& shownVolumeName, std::int64_t i,
                  std::int64_t n, QString& lastCaption) {
    const double share = 100.0 / (double(n) / double(i));
    const QString caption = QStringLiteral("Now Exporting %1 (%2% Complete)")
                                .arg(shownVolumeName)
                                .arg(std::int64_t(std::floor(share + 0.5)));
    if (caption != lastCaption) {
        progress.setCaption(caption);
        lastCaption = caption;
    }
    progress.setValue(i);
    progress.pumpEvents(1);
}

// The file lines of one folder from the walk over all files (grouped by
// folder in the folders' order); a file whose PARENT is no folder belongs
// to no section and is passed by. Returns the lines written.
std::int64_t appendFileLines(QByteArray& out, Statement& files, const FolderRow& folder) {
    while (!files.atEnd() && files.toInt64(0) < folder.key)
        files.next();
    std::int64_t written = 0;
    for (; !files.atEnd() && files.toInt64(0) == folder.key; files.next()) {
        QByteArray left = exportText(files.toBytes(1));
        left += '.';
        left += exportText(files.toBytes(2));
        appendEntryLine(out, left, files.toBytes(3), files.toInt64(4));
        ++written;
    }
    return written;
}

}  // namespace

QByteArray exportText(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
        const auto len = qsizetype(utf8Sequence(p, std::size_t(bytes.size() - i), cp));
        if (len == 0) {
            appendEscapedByte(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (mustEscape(cp)) {
            for (qsizetype k = 0; k < len; ++k) {
                appendEscapedByte(out, static_cast<unsigned char>(bytes[i + k]));
            }
        } else {
            out.append(bytes.data() + i, len);
        }
        i += len;
    }
    return out;
}

ExportResult ExportVolume(Database& db, const QString& tableName, const QString& shownVolumeName,
                          const QString& fileName, Progress* progress) {
    if (isReservedTableName(tableName)) {
        return failed(QStringLiteral("\"%1\" is not a volume table").arg(tableName));
    }
    if (fileName.isEmpty())
        return failed(QStringLiteral("no export file name given"));
    const QString t = quoteIdentifier(tableName);
    try {
        const Folders folders = readFolders(db, t);
        const auto n = static_cast<std::int64_t>(folders.rows.size());
        if (n < 1) {
            ExportResult r;
            r.status = ExportStatus::NoFolders;
            return r;
        }

        OutputFile file(fileName);
        if (!file.open()) {
            return failed(
                QStringLiteral("cannot create \"%1\": %2").arg(fileName, file.errorString()));
        }
        QByteArray out;
        out.reserve(kFlushBytes + 4096);
        bool writeOk = true;
        auto flush = [&] {
            if (writeOk && !out.isEmpty() && !file.write(out))
                writeOk = false;
            out.clear();
        };

        out += headerLines(db, tableName, shownVolumeName);
        FolderPaths paths(db, t, folders);
        Statement files = db.query(QStringLiteral("SELECT PARENT, NAME, EXTENSION, DESCRIPTION, "
                                                  "FILESIZE FROM %1 WHERE isdir=0 "
                                                  "ORDER BY PARENT, INDEXKEY")
                                       .arg(t));

        ExportResult result;
        if (progress)
            progress->setRange(0, n);
        QString lastCaption;
        for (std::int64_t i = 1; i <= n; ++i) {
            const FolderRow& folder = folders.rows[std::size_t(i - 1)];
            if (progress)
                showProgress(*progress, shownVolumeName, i, n, lastCaption);
            appendEntryLine(out, exportText(paths.pathOf(folder, i == 1)), folder.description,
                            folder.size);
            out += kSeparator + kEol;
            result.files += appendFileLines(out, files, folder);
            out += kEol + kEol;
            ++result.folders;
            if (out.size() >= kFlushBytes)
                flush();
        }
        flush();
        if (!writeOk) {
            const QString why = file.errorString();
            file.cancel();
            return failed(QStringLiteral("cannot write \"%1\": %2").arg(fileName, why));
        }
        if (!file.commit()) {
            return failed(
                QStringLiteral("cannot write \"%1\": %2").arg(fileName, file.errorString()));
        }
        result.status = ExportStatus::Written;
        return result;
    } catch (const DbError& e) {
        return failed(e.message());
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
}

}  // namespace kadrix
