#include "contents/EntryPaths.h"

#include "catalog/ListingFormat.h"
#include "contents/VolumeExport.h"

namespace kadrix {

namespace {

constexpr QByteArrayView kSizeLead = " . . . (";

// The extension as the medium spelled it: EXTENSION is stored in lower case,
// the display text keeps the name as listed ("...\\IMG.JPG . . . (3 bytes)").
QString extensionAsListed(const QString& extension, const QString& display) {
    const qsizetype end = display.lastIndexOf(QStringLiteral(" . . . ("));
    if (end < qsizetype(extension.size()))
        return extension;
    const QString listed = display.mid(end - extension.size(), extension.size());
    return listed.compare(extension, Qt::CaseInsensitive) == 0 ? listed : extension;
}

}  // namespace

QString nameForDisplay(QByteArrayView name) {
    return QString::fromUtf8(exportText(name));
}

QString pathForDisplay(QByteArrayView storedPath) {
    // The size text holds no " . . . (": the last one ends the path, whatever
    // the names hold.
    qsizetype end = storedPath.lastIndexOf(kSizeLead);
    if (end < 0)
        end = storedPath.size();
    const QByteArrayView path = storedPath.first(end);
    QString shown;
    shown.reserve(end / 2 + 16);
    qsizetype from = 0;
    while (from <= path.size()) {
        // A real backslash in a name is escaped ("%5C"): every backslash of
        // PATH is a separator, written twice.
        qsizetype sep = path.indexOf('\\', from);
        if (sep < 0)
            sep = path.size();
        shown += nameForDisplay(listing::unescaped(path.sliced(from, sep - from)));
        if (sep == path.size())
            break;
        shown += QLatin1Char('\\');
        from = sep + 1;
        if (from < path.size() && path[from] == '\\')
            ++from;
    }
    shown += QString::fromUtf8(storedPath.sliced(end));
    return shown;
}

EntryPaths::EntryPaths(Database& db, const QString& tableName) : m_rows(db, tableName) {}

std::optional<EntryPaths::Entry> EntryPaths::load(std::int64_t indexKey) {
    const std::optional<VolumeEntryRow> row = m_rows.find(indexKey);
    if (!row)
        return std::nullopt;
    Entry e;
    e.name = QString::fromUtf8(row->name);
    if (row->hasExtension && !row->isDir) {
        e.name += QLatin1Char('.') + extensionAsListed(QString::fromUtf8(row->extension),
                                                       QString::fromUtf8(row->path));
    }
    e.parent = row->parent;
    return e;
}

std::optional<QString> EntryPaths::nameOf(std::int64_t indexKey) {
    if (indexKey == 1)
        return QString();
    auto e = load(indexKey);
    return e ? std::optional<QString>(e->name) : std::nullopt;
}

std::optional<QString> EntryPaths::pathOf(std::int64_t indexKey) {
    return pathAt(indexKey, 0);
}

std::optional<QString> EntryPaths::pathAt(std::int64_t indexKey, int depth) {
    // A catalog is outside input too: a loop of parents must end.
    if (depth > kMaxDepth)
        return std::nullopt;
    if (indexKey <= 1)
        return indexKey == 1 ? std::optional<QString>(QStringLiteral("/")) : std::nullopt;
    if (const auto it = m_folders.find(indexKey); it != m_folders.end())
        return it->second;
    const auto e = load(indexKey);
    if (!e)
        return std::nullopt;
    // The parent chain ends at the root; a broken one names no path.
    const auto parent =
        e->parent <= 1 ? std::optional<QString>(QString()) : pathAt(e->parent, depth + 1);
    if (!parent)
        return std::nullopt;
    QString path = *parent + QLatin1Char('/') + e->name;
    m_folders.emplace(indexKey, path);
    return path;
}

}  // namespace kadrix
