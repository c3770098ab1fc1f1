#include "contents/EntryPaths.h"

#include "catalog/ListingFormat.h"
#include "contents/ContentsTree.h"
#include "contents/VolumeExport.h"

namespace kadrix {

namespace {

constexpr QByteArrayView kSizeLead = " . . . (";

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
    qsizetype from = 0;
    while (from <= listed.size()) {
        qsizetype sep = listed.indexOf('\\', from);
        if (sep < 0)
            sep = listed.size();
        out.push_back(listed.sliced(from, sep - from));
        if (sep == listed.size())
            break;
        from = sep + 1;
        if (from < listed.size() && listed[from] == '\\')
            ++from;
    }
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
