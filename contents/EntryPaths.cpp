#include "contents/EntryPaths.h"

#include "catalog/ListingFormat.h"
#include "contents/ContentsTree.h"
#include "contents/VolumeExport.h"

#include <algorithm>

namespace kadrix {

namespace {

constexpr QByteArrayView kSizeLead = " . . . (";
constexpr QByteArrayView kByteOrderMark = "\xef\xbb\xbf";

// A listed name that is its own display text: printable ASCII, no escape.
bool plainListedName(QByteArrayView name) {
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '%')
            return false;
    }
    return true;
}

// What QString::fromUtf8(bytes).toUtf8() gives, appended: valid UTF-8 as it
// is but for a leading byte order mark, which that reading drops.
void appendAsRead(std::string& out, QByteArrayView bytes) {
    if (bytes.isValidUtf8()) {
        if (bytes.startsWith(kByteOrderMark))
            bytes = bytes.sliced(kByteOrderMark.size());
        out.append(bytes.data(), std::size_t(bytes.size()));
        return;
    }
    const QByteArray read = QString::fromUtf8(bytes).toUtf8();
    out.append(read.constData(), std::size_t(read.size()));
}

// Each name of a listing path, as StoredPath::names() lists them.
template <typename Visit>
void forEachName(QByteArrayView listed, Visit visit) {
    qsizetype from = 0;
    while (from <= listed.size()) {
        qsizetype sep = listed.indexOf('\\', from);
        if (sep < 0)
            sep = listed.size();
        visit(listed.sliced(from, sep - from));
        if (sep == listed.size())
            break;
        from = sep + 1;
        if (from < listed.size() && listed[from] == '\\')
            ++from;
    }
}

bool asciiOnly(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The entry's name with its extension as the row gives it (entryOf):
// NAME, and for a file with an EXTENSION "." and the extension as listed.
bool rowNames(const HitRow& row, QByteArrayView name) {
    if (row.isDir || !row.hasExtension)
        return name == row.name;
    const qsizetype stem = row.name.size();
    if (name.size() != stem + 1 + row.extension.size() || !name.startsWith(row.name) ||
        name[stem] != '.')
        return false;
    const QByteArrayView tail = name.sliced(stem + 1);
    if (!asciiOnly(tail))
        return listedExtension(row.name, row.extension, row.path) == tail.toByteArray();
    // An ASCII extension folds letter by letter.
    for (qsizetype i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != row.extension[i])
            return false;
    }
    return true;
}

// A search hit's path and name from its PATH alone: the listing path's names
// below the root, each escape undone, joined by "/". Nothing when PATH does
// not agree with the row (its own name, whether it lies in the root), as in
// a catalog not written by the import; the folders are looked up then.
std::optional<EntryPaths::Location> locationInPath(const HitRow& row) {
    const StoredPath stored = parseStoredPath(row.path);
    QByteArrayView listed = stored.listed;
    if (!stored.hasSizeText || !listed.startsWith("\\\\"))
        return std::nullopt;
    // A folder's listing path ends with a separator, a file's with its name.
    if (row.isDir != listed.endsWith('\\'))
        return std::nullopt;
    if (row.isDir)
        listed.chop(listed.endsWith("\\\\") ? 2 : 1);
    std::string path;
    path.reserve(std::size_t(listed.size()));
    std::size_t names = 0;  // below the root
    std::size_t last = 0;
    bool whole = true;
    forEachName(listed, [&](QByteArrayView name) {
        if (names++ == 0)  // the root's
            return;
        whole = whole && !name.isEmpty();
        path += '/';
        last = path.size();
        listing::appendUnescaped(path, name);
    });
    --names;
    // An escaped "/" names no medium's entry.
    if (!whole || names == 0 || (names == 1) != (row.parent == 1) ||
        std::size_t(std::count(path.begin(), path.end(), '/')) != names)
        return std::nullopt;
    EntryPaths::Location where;
    where.path = QByteArray(path.data(), qsizetype(path.size()));
    where.name = where.path.sliced(qsizetype(last));
    if (!rowNames(row, where.name))
        return std::nullopt;
    return where;
}

}  // namespace

StoredPath parseStoredPath(QByteArrayView stored) {
    StoredPath p;
    const qsizetype end = stored.lastIndexOf(kSizeLead);
    p.hasSizeText = end >= 0;
    p.listed = p.hasSizeText ? stored.first(end) : stored;
    p.sizeText = stored.sliced(p.listed.size());
    return p;
}

std::vector<QByteArrayView> StoredPath::names() const {
    std::vector<QByteArrayView> out;
    forEachName(listed, [&](QByteArrayView name) { out.push_back(name); });
    return out;
}

QByteArray StoredPath::lastName() const {
    return listing::unescaped(listed.sliced(listed.lastIndexOf('\\') + 1));
}

QString nameForDisplay(QByteArrayView name) {
    return QString::fromUtf8(exportText(name));
}

QString pathForDisplay(QByteArrayView storedPath) {
    const StoredPath stored = parseStoredPath(storedPath);
    QString shown;
    shown.reserve(stored.listed.size() / 2 + 16);
    bool first = true;
    for (const QByteArrayView name : stored.names()) {
        if (!first)
            shown += QLatin1Char('\\');
        first = false;
        shown += nameForDisplay(listing::unescaped(name));
    }
    shown += QString::fromUtf8(stored.sizeText);
    return shown;
}

void appendPathForDisplay(std::string& out, QByteArrayView storedPath) {
    const StoredPath stored = parseStoredPath(storedPath);
    std::string name;
    bool first = true;
    forEachName(stored.listed, [&](QByteArrayView listed) {
        if (!first)
            out += '\\';
        first = false;
        if (plainListedName(listed)) {
            out.append(listed.data(), std::size_t(listed.size()));
            return;
        }
        // As nameForDisplay() reads each name, apart.
        name.clear();
        listing::appendUnescaped(name, listed);
        appendAsRead(out, exportText(QByteArrayView(name.data(), qsizetype(name.size()))));
    });
    appendAsRead(out, stored.sizeText);
}

EntryPaths::EntryPaths(Database& db, const QString& tableName)
    : m_rows(db, tableName), m_places(db, tableName) {}

EntryPaths::Entry EntryPaths::entryOf(std::int64_t parent, bool isDir, const QByteArray& name,
                                      const std::optional<QByteArray>& extension,
                                      const QByteArray& path) {
    Entry e;
    e.name = name;
    if (extension && !isDir) {
        // EXTENSION is stored folded; PATH keeps it as the medium spelled it.
        e.name += '.' + listedExtension(name, *extension, path).value_or(*extension);
    }
    e.parent = parent;
    return e;
}

std::optional<EntryPaths::Entry> EntryPaths::load(std::int64_t indexKey) {
    const std::optional<VolumePlace> place = m_places.find(indexKey);
    if (!place)
        return std::nullopt;
    // A name without an extension to spell is the whole name; only a file's
    // extension needs the full row (its case is read from PATH).
    if (place->nameIsWhole) {
        Entry e;
        e.parent = place->parent;
        e.name = place->name;
        return e;
    }
    const std::optional<VolumeEntryRow> row = m_rows.find(indexKey);
    if (!row)
        return std::nullopt;
    return entryOf(row->parent, row->isDir, row->name,
                   row->hasExtension ? std::optional(row->extension) : std::nullopt, row->path);
}

std::optional<QString> EntryPaths::nameOf(std::int64_t indexKey) {
    if (indexKey == 1)
        return QString();
    auto e = load(indexKey);
    return e ? std::optional<QString>(QString::fromUtf8(e->name)) : std::nullopt;
}

std::optional<QString> EntryPaths::pathOf(std::int64_t indexKey) {
    const auto path = pathAt(indexKey, 0);
    return path ? std::optional<QString>(QString::fromUtf8(*path)) : std::nullopt;
}

std::optional<EntryPaths::Location> EntryPaths::locate(std::int64_t indexKey) {
    if (indexKey <= 1) {
        if (indexKey < 1)
            return std::nullopt;
        return Location{QByteArrayLiteral("/"), {}};
    }
    if (const auto it = m_folders.find(indexKey); it != m_folders.end())
        return Location{it->second, it->second.mid(it->second.lastIndexOf('/') + 1)};
    auto e = load(indexKey);
    if (!e)
        return std::nullopt;
    auto path = pathBelow(e->parent, e->name, 0);
    if (!path)
        return std::nullopt;
    return Location{std::move(*path), std::move(e->name)};
}

std::optional<EntryPaths::Location> EntryPaths::locate(const HitRow& row) {
    if (row.indexKey <= 1)
        return locate(row.indexKey);
    if (auto where = locationInPath(row))
        return where;
    if (const auto it = m_folders.find(row.indexKey); it != m_folders.end())
        return Location{it->second, it->second.mid(it->second.lastIndexOf('/') + 1)};
    Entry e = entryOf(row.parent, row.isDir, row.name,
                      row.hasExtension ? std::optional(row.extension) : std::nullopt, row.path);
    auto path = pathBelow(e.parent, e.name, 0);
    if (!path)
        return std::nullopt;
    return Location{std::move(*path), std::move(e.name)};
}

std::optional<QByteArray> EntryPaths::pathAt(std::int64_t indexKey, int depth) {
    // A catalog is outside input too: a loop of parents must end.
    if (depth > kMaxDepth)
        return std::nullopt;
    if (indexKey <= 1)
        return indexKey == 1 ? std::optional<QByteArray>(QByteArrayLiteral("/")) : std::nullopt;
    if (const auto it = m_folders.find(indexKey); it != m_folders.end())
        return it->second;
    const auto e = load(indexKey);
    if (!e)
        return std::nullopt;
    auto path = pathBelow(e->parent, e->name, depth);
    if (path)
        m_folders.emplace(indexKey, *path);
    return path;
}

std::optional<QByteArray> EntryPaths::pathBelow(std::int64_t parent, const QByteArray& name,
                                                int depth) {
    // The parent chain ends at the root; a broken one names no path.
    const auto above =
        parent <= 1 ? std::optional<QByteArray>(QByteArray()) : pathAt(parent, depth + 1);
    if (!above)
        return std::nullopt;
    return *above + '/' + name;
}

}  // namespace kadrix
