#include "catalog/VolumeClaim.h"

#include "catalog/DriveSystem.h"
#include "catalog/MarkerFile.h"
#include "catalog/StoredVolume.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/VolumeIdentity.h"
#include "store/VolumeTable.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <memory>

#include <dirent.h>

namespace kadrix {

namespace {

// Root entries on either side shown by name; the rest are counted.
constexpr std::size_t kNamesShown = 5;

// A root entry by the key it is compared on (its whole name without regard
// to ASCII case: the catalogue keeps the extension folded), and its name.
struct RootName {
    QByteArray key;
    QByteArray name;
    bool operator<(const RootName& other) const { return key < other.key; }
    bool operator==(const RootName& other) const { return key == other.key; }
};

void sortUnique(std::vector<RootName>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The names in the medium's root folder, the marker left out; nullopt when
// the folder cannot be read (which tells nothing about the medium).
std::optional<std::vector<RootName>> mediumRootNames(const QString& folder) {
    if (folder.isEmpty())
        return std::nullopt;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const QByteArray marker = QFile::encodeName(MarkerFile::kFileName);
    std::vector<RootName> names;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name != "." && name != ".." && name != marker)
            names.push_back({name.toLower(), name});
    }
    sortUnique(names);
    return names;
}

// The names of the catalogued root entries; none when the table is missing.
std::vector<RootName> cataloguedRootNames(Database& db, const QString& tableName) {
    std::vector<RootName> names;
    if (isReservedTableName(tableName) || !db.tableExists(tableName))
        return names;
    VolumeTable table(db, tableName);
    const QByteArray marker = QFile::encodeName(MarkerFile::kFileName).toLower();
    for (const VolumeEntryRow& row : table.topLevel(EntryOrder::NameAscending)) {
        const QByteArray name =
            row.hasExtension ? row.name + '.' + row.extension : QByteArray(row.name);
        // The root row itself has no parent; catalogues made before the
        // marker was left out list it among the root's entries.
        if (row.parent >= 1 && name.toLower() != marker)
            names.push_back({name.toLower(), name});
    }
    sortUnique(names);
    return names;
}

void compareRootEntries(VolumeConflict& c, const std::vector<RootName>& catalogued,
                        const std::vector<RootName>& medium) {
    std::vector<RootName> onlyCatalogued;
    std::vector<RootName> onlyOnMedium;
    std::set_difference(catalogued.begin(), catalogued.end(), medium.begin(), medium.end(),
                        std::back_inserter(onlyCatalogued));
    std::set_difference(medium.begin(), medium.end(), catalogued.begin(), catalogued.end(),
                        std::back_inserter(onlyOnMedium));
    for (const RootName& n : onlyCatalogued)
        c.onlyCatalogued.push_back(n.name);
    for (const RootName& n : onlyOnMedium)
        c.onlyOnMedium.push_back(n.name);
    c.sharedRootEntries = std::int64_t(catalogued.size() - onlyCatalogued.size());
    // An empty side tells nothing (a medium catalogued empty and filled since,
    // or emptied); otherwise fewer than a quarter of the smaller side's
    // entries in common (none at all for up to four) is another tree.
    const auto smaller = std::int64_t(std::min(catalogued.size(), medium.size()));
    c.rootEntriesDiffer = smaller > 0 && c.sharedRootEntries * 4 < smaller;
}

// The sizes are told, not weighed: a share's quota, a pool or a grown
// partition changes them for the same medium.
void compareFileSystems(VolumeConflict& c, Database& db, DriveSystem& drives, const QString& root) {
    if (const std::optional<IndexRow> row = readIndexRow(db, c.tableName))
        c.cataloguedTotal = std::int64_t(std::max(row->size, 0.0));
    c.mediumTotal = std::max<std::int64_t>(drives.diskSpace(root).total, 0);
    // Kept for a volume catalogued once without a marker (a read-only medium).
    if (const auto kept = VolumeIdentity::ofTable(db, c.tableName)) {
        c.cataloguedUuid = kept->uuid;
        c.cataloguedLabel = kept->label;
    }
    const MediumIdentity medium = drives.mediumIdentity(root);
    if (medium.fileSystemRoot) {
        c.mediumUuid = medium.uuid;
        c.mediumLabel = medium.label;
    }
    c.uuidDiffers = !c.cataloguedUuid.isEmpty() && !c.mediumUuid.isEmpty() &&
                    c.cataloguedUuid.compare(c.mediumUuid, Qt::CaseInsensitive) != 0;
    c.labelDiffers = !c.cataloguedLabel.isEmpty() && !c.mediumLabel.isEmpty() &&
                     c.cataloguedLabel != c.mediumLabel;
}

QString namesText(const std::vector<QByteArray>& names, const NameSpelling& spell) {
    QStringList shown;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
        shown << spell(names[i]);
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kNamesShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    return text;
}

QString sizeText(std::int64_t bytes, const QLocale& locale) {
    return bytes > 0 ? FormatSize(bytes, locale) : QStringLiteral("not known");
}

QString labelOrNone(const QString& label) {
    return label.isEmpty() ? QStringLiteral("none")
                           : QStringLiteral("\"%1\"").arg(labelText(label));
}

}  // namespace

// A medium is taken for the volume its marker names unless what the catalog
// knows of that volume says otherwise; any one of these says so:
// - the folder the volume was last catalogued from still holds the same
//   marker (two copies of one marker are in use at once);
// - the file system's UUID or label that the catalog keeps for the volume
//   differs from the medium's (both known);
// - the root entries barely overlap (above).
// Files added, removed or changed anywhere, and a few root entries renamed
// or replaced, are a medium's normal life and pass without a question.
std::optional<VolumeConflict> checkVolumeClaim(Database& db, DriveSystem& drives,
                                               const QString& root, const QString& tableName) {
    const std::optional<IndexRow> row = readIndexRow(db, tableName);
    if (!row)
        return std::nullopt;
    VolumeConflict c;
    c.tableName = tableName;
    c.storedName = row->name;
    const QString folder = drives.folderOf(root);
    if (const auto medium = mediumRootNames(folder))
        compareRootEntries(c, cataloguedRootNames(db, tableName), *medium);
    compareFileSystems(c, db, drives, root);
    if (const auto other = otherFolderWithSameMarker(db, drives, tableName, folder))
        c.otherFolder = *other;
    if (!c.rootEntriesDiffer && !c.labelDiffers && !c.uuidDiffers && c.otherFolder.isEmpty())
        return std::nullopt;
    return c;
}

QStringList volumeConflictLines(const VolumeConflict& c, const NameSpelling& given,
                                const QLocale& locale) {
    const NameSpelling spell =
        given ? given : [](QByteArrayView name) { return labelText(QString::fromUtf8(name)); };
    QStringList lines;
    QString entries = QStringLiteral("Root entries: %1 in common").arg(c.sharedRootEntries);
    if (!c.onlyCatalogued.empty())
        entries += QStringLiteral("; only in the catalogue: ") + namesText(c.onlyCatalogued, spell);
    if (!c.onlyOnMedium.empty())
        entries += QStringLiteral("; only on this medium: ") + namesText(c.onlyOnMedium, spell);
    lines << entries + QLatin1Char('.');
    lines << QStringLiteral("Size: catalogued %1, this medium %2.")
                 .arg(sizeText(c.cataloguedTotal, locale), sizeText(c.mediumTotal, locale));
    if (!c.cataloguedLabel.isEmpty()) {
        lines << QStringLiteral("Label: catalogued %1, this medium %2.")
                     .arg(labelOrNone(c.cataloguedLabel), labelOrNone(c.mediumLabel));
    } else if (!c.mediumLabel.isEmpty()) {
        lines << QStringLiteral("Label: this medium %1 (the catalogue keeps none).")
                     .arg(labelOrNone(c.mediumLabel));
    }
    if (c.uuidDiffers)
        lines << QStringLiteral("File system UUID: catalogued %1, this medium %2.")
                     .arg(labelText(c.cataloguedUuid), labelText(c.mediumUuid));
    if (!c.otherFolder.isEmpty())
        lines << QStringLiteral(
                     "The volume was last catalogued from %1, which still holds the "
                     "same marker.")
                     .arg(c.otherFolder);
    return lines;
}

QString volumeClaimQuestion(const VolumeConflict& c, const QLocale& locale) {
    const QString name = labelText(c.storedName);
    return QStringLiteral(
               "This medium carries the marker of the volume \"%1\", but it does not "
               "look like it:\n\n%2\n\nYes: catalogue it as \"%1\", replacing that "
               "catalogue (descriptions are kept as a new catalogue of the volume "
               "keeps them).\nNo: catalogue it as a new volume of its own.\nCancel: "
               "catalogue nothing.")
        .arg(name, volumeConflictLines(c, {}, locale).join(QLatin1Char('\n')));
}

}  // namespace kadrix
