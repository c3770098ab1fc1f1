#include "contents/VolumeExport.h"

#include "contents/ContentsTree.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/OutputFile.h"
#include "store/Utf8.h"
#include "store/VolumeTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// exportText appended to out. Runs of printable ASCII, nearly every name,
// are copied whole.
void appendExportText(QByteArray& out, QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = std::size_t(bytes.size());
    for (std::size_t i = 0; i < size;) {
        std::size_t run = i;
        while (run < size && data[run] >= 0x20 && data[run] < 0x7F)
            ++run;
        if (run > i) {
            out.append(bytes.data() + i, qsizetype(run - i));
            i = run;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = utf8Sequence(data + i, size - i, cp);
        if (len == 0) {
            appendEscapedByte(out, data[i]);
            ++i;
            continue;
        }
        if (mustEscape(cp)) {
            for (std::size_t k = 0; k < len; ++k)
                appendEscapedByte(out, data[i + k]);
        } else {
            out.append(bytes.data() + i, qsizetype(len));
        }
        i += len;
    }
}

// Characters of an escaped text (valid UTF-8): every byte but continuations.
qsizetype characters(QByteArrayView utf8) {
    qsizetype n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// A finished left part, its padding, the size text and the line's end.
void appendSized(QByteArray& out, QByteArrayView leftPart, std::uint8_t pad, std::int64_t size,
                 const SizeTextWriter& sizes) {
    static const QByteArray spaces(kSizeColumn, ' ');
    out += leftPart;
    out.append(spaces.constData(), pad);
    sizes.appendEntrySize(out, size);
    out += kEol;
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

// The volume read in one pass in INDEXKEY order (the row id, so the table's
// own order: no index look-ups): folders whole, files as the finished left
// part of their line, grouped by folder afterwards. Reading the files by
// PARENT instead costs a random look-up per file.
struct FileRow {
    std::int64_t parent = 0;
    std::int64_t size = 0;
    qsizetype offset = 0;  // of its left part in the arena
    std::uint8_t pad = 0;  // spaces before the size text
};

struct VolumeRows {
    std::vector<FolderRow> folders;                    // INDEXKEY order
    std::unordered_map<std::int64_t, std::size_t> at;  // folder key -> position
    std::vector<FileRow> files;                        // INDEXKEY order
    QByteArray arena;                                  // the files' left parts, one after the other
    [[nodiscard]] QByteArrayView leftOf(std::size_t i) const {
        const qsizetype end = i + 1 < files.size() ? files[i + 1].offset : qsizetype(arena.size());
        return QByteArrayView(arena).sliced(files[i].offset, end - files[i].offset);
    }
};

// "<left> (<description>)" of an entry, and the padding that brings it to
// column 70 (none when it is that long already).
void appendLeftPart(QByteArray& out, QByteArrayView left, QByteArrayView description) {
    out += left;
    out += " (";
    appendExportText(out, description);
    out += ')';
}

std::uint8_t paddingOf(QByteArrayView line) {
    const qsizetype width = characters(line);
    return width < kSizeColumn ? std::uint8_t(kSizeColumn - width) : std::uint8_t(0);
}

// "<path> (<description>)", padded to column 70, then the size text.
void appendFolderLine(QByteArray& out, const QByteArray& path, const FolderRow& folder,
                      const SizeTextWriter& sizes) {
    QByteArray left;
    appendLeftPart(left, path, folder.description);
    appendSized(out, left, paddingOf(left), folder.size, sizes);
}

constexpr std::int64_t kRowsPerPump = 1 << 16;

// A file's left part, "<name>.<extension> (<description>)", appended to the arena.
void appendFileLeft(QByteArray& arena, const VolumeListingCursor& row) {
    // The name as the medium spelled it: EXTENSION is only its folded copy.
    const QByteArrayView name = row.name();
    const QByteArrayView extension = row.extension();
    appendExportText(arena, name);
    arena += '.';
    if (const std::optional<QByteArray> listed =
            extension.isEmpty() ? std::nullopt : listedExtension(name, extension, row.path())) {
        appendExportText(arena, *listed);
    } else {
        appendExportText(arena, extension);
    }
    arena += " (";
    appendExportText(arena, row.description());
    arena += ')';
}

VolumeRows readVolume(Database& db, const QString& tableName, Progress* progress) {
    VolumeRows v;
    // Keys are dense, so the largest is about the row count: reserved once,
    // the file rows are never copied to a larger block (capped, so a damaged
    // table with a huge key reserves nothing absurd).
    constexpr std::int64_t kMaxReserve = std::int64_t(1) << 26;
    const std::int64_t last = VolumeTable(db, tableName).largestKey().value_or(0);
    v.files.reserve(std::size_t(std::clamp<std::int64_t>(last, 0, kMaxReserve)));
    std::int64_t rows = 0;
    for (VolumeListingCursor row(db, tableName); !row.atEnd(); row.next()) {
        if (progress && ++rows % kRowsPerPump == 0)
            progress->pumpEvents(1);
        if (row.isDir()) {
            FolderRow f;
            f.key = row.indexKey();
            f.parent = row.parent();
            f.name = row.name().toByteArray();
            f.description = row.description().toByteArray();
            f.size = row.fileSize();
            v.at.emplace(f.key, v.folders.size());
            v.folders.push_back(std::move(f));
            continue;
        }
        FileRow f;
        f.parent = row.parent();
        f.size = row.fileSize();
        f.offset = v.arena.size();
        appendFileLeft(v.arena, row);
        f.pad = paddingOf(QByteArrayView(v.arena).sliced(f.offset));
        v.files.push_back(f);
    }
    return v;
}

// The files of each folder, in INDEXKEY order, as positions into
// VolumeRows::files: those of folder i are order[begin[i]] .. order[begin[i+1]-1].
// A file whose PARENT is no folder belongs to no section and is left out.
struct FileGroups {
    std::vector<std::size_t> begin;
    std::vector<std::uint32_t> order;
};

FileGroups groupFiles(const VolumeRows& v) {
    constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
    FileGroups g;
    g.begin.assign(v.folders.size() + 1, 0);
    // Each file's folder, then a counting sort: stable, so each folder keeps
    // its files in the order read.
    std::vector<std::uint32_t> folderOf(v.files.size(), kNone);
    for (std::size_t i = 0; i < v.files.size(); ++i) {
        if (auto it = v.at.find(v.files[i].parent); it != v.at.end()) {
            folderOf[i] = std::uint32_t(it->second);
            ++g.begin[it->second + 1];
        }
    }
    for (std::size_t i = 1; i < g.begin.size(); ++i)
        g.begin[i] += g.begin[i - 1];
    g.order.resize(g.begin.back());
    std::vector<std::size_t> next(g.begin.begin(), g.begin.end() - 1);
    for (std::size_t i = 0; i < v.files.size(); ++i) {
        if (folderOf[i] != kNone)
            g.order[next[folderOf[i]]++] = std::uint32_t(i);
    }
    return g;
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
    FolderPaths(Database& db, const QString& tableName, const VolumeRows& folders)
        : m_folders(folders), m_lookup(db, tableName) {}

    // The first folder (the root) is "\".
    QByteArray pathOf(const FolderRow& folder, bool isRoot) {
        if (isRoot)
            return "\\";
        QByteArray path = '\\' + folder.name;
        std::int64_t parent = folder.parent;
        std::int64_t next = 0;
        QByteArray name;
        const auto n = std::int64_t(m_folders.folders.size());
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
            parent = m_folders.folders[it->second].parent;
            name = m_folders.folders[it->second].name;
            return true;
        }
        const std::optional<VolumeEntryRow> row = m_lookup.find(key);
        if (!row)
            return false;
        parent = row->parent;
        name = row->name;
        return true;
    }

    const VolumeRows& m_folders;
    VolumeEntryLookup m_lookup;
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

// The file lines of folder i; returns the lines written.
std::int64_t appendFileLines(QByteArray& out, const VolumeRows& v, const FileGroups& groups,
                             std::size_t i, const SizeTextWriter& sizes) {
    for (std::size_t k = groups.begin[i]; k < groups.begin[i + 1]; ++k) {
        const std::size_t f = groups.order[k];
        appendSized(out, v.leftOf(f), v.files[f].pad, v.files[f].size, sizes);
    }
    return std::int64_t(groups.begin[i + 1] - groups.begin[i]);
}

}  // namespace

void appendExportedText(QByteArray& out, QByteArrayView bytes) {
    appendExportText(out, bytes);
}

QByteArray exportText(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    appendExportText(out, bytes);
    return out;
}

ExportResult ExportVolume(Database& db, const ExportRequest& request, Progress* progress) {
    const QString& tableName = request.tableName;
    const QString& shownVolumeName = request.shownVolumeName;
    const QString& fileName = request.fileName;
    if (isReservedTableName(tableName)) {
        return failed(QStringLiteral("\"%1\" is not a volume table").arg(tableName));
    }
    if (fileName.isEmpty())
        return failed(QStringLiteral("no export file name given"));
    try {
        const VolumeRows rows = readVolume(db, tableName, progress);
        const auto n = static_cast<std::int64_t>(rows.folders.size());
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
        const SizeTextWriter sizes;
        FolderPaths paths(db, tableName, rows);
        const FileGroups groups = groupFiles(rows);

        ExportResult result;
        if (progress)
            progress->setRange(0, n);
        QString lastCaption;
        for (std::int64_t i = 1; i <= n; ++i) {
            const FolderRow& folder = rows.folders[std::size_t(i - 1)];
            if (progress)
                showProgress(*progress, shownVolumeName, i, n, lastCaption);
            appendFolderLine(out, exportText(paths.pathOf(folder, i == 1)), folder, sizes);
            out += kSeparator + kEol;
            result.files += appendFileLines(out, rows, groups, std::size_t(i - 1), sizes);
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
    } catch (const std::exception& e) {
        return failed(plainMessage(e));
    }
}

}  // namespace kadrix
