#include "app/cli/CliTargets.h"

#include "app/cli/CliOutput.h"
#include "settings/SettingsFile.h"
#include "shell/Startup.h"
#include "volumes/VolumeLookup.h"

namespace kadrix::cli {

bool ownCatalogMissing(const Context& c) {
    if (!c.ownCatalog || databaseFileExists(c.state.DatabasePath))
        return false;
    fail(QStringLiteral("there is no catalog yet (%1); 'kadrix-cli catalog FOLDER' makes it.")
             .arg(c.state.DatabasePath));
    return true;
}

// The program's own catalog is made from the template by the first write.
bool ownCatalogMade(const Context& c) {
    if (!c.ownCatalog)
        return true;
    NullProgress none;
    if (const DatabaseFileResult r = createDatabaseOnFirstUse(c.state, none); !r) {
        fail(r.error);
        return false;
    }
    return true;
}

std::optional<Database> openCatalog(const Context& c) {
    if (ownCatalogMissing(c))
        return std::nullopt;
    // The open itself refuses what is not a catalog, naming the file.
    try {
        return Database::openForReading(c.state.DatabasePath);
    } catch (const DbError& e) {
        fail(e.message());
        failureDetail(e);
        return std::nullopt;
    }
}

std::optional<CatalogWriter> openCatalogForWriting(const Context& c) {
    if (!ownCatalogMade(c))
        return std::nullopt;
    try {
        return CatalogWriter::open(c.state.DatabasePath);
    } catch (const DbError& e) {
        fail(e.message());
        failureDetail(e);
        return std::nullopt;
    }
}

std::optional<VolumeListEntry> resolveVolume(const std::vector<VolumeListEntry>& list,
                                             const QString& text) {
    const std::vector<VolumeListEntry> found = findVolumes(list, text);
    if (found.empty()) {
        fail(QStringLiteral("no volume named \"%1\" in the catalog.").arg(safe(text)));
        return std::nullopt;
    }
    if (found.size() > 1) {
        fail(QStringLiteral("\"%1\" fits several volumes; give one of their table names:")
                 .arg(safe(text)));
        for (const VolumeListEntry& e : found) {
            err(QStringLiteral("  %1  (table %2, catalogued %3)")
                    .arg(safe(e.name), safe(e.tableName), e.date));
        }
        return std::nullopt;
    }
    return found.front();
}

std::optional<VolumeTarget> openVolume(const Invocation& a, const Context& c, CatalogUse use) {
    // No volume is in a catalog not made yet; and no lock file is made for it.
    if (ownCatalogMissing(c))
        return std::nullopt;
    std::unique_ptr<CatalogLock> lock;
    if (use == CatalogUse::Write) {
        // Before the volume is looked for: no other writer may remove it, or
        // replace the file, between the look and the change.
        try {
            lock = lockCatalogForWriting(c.state.DatabasePath);
        } catch (const DbError& e) {
            fail(e.message());
            return std::nullopt;
        }
    }
    // Found on a read-only handle: a volume that is not there leaves the
    // file as it was (a first writing open would switch its journal mode).
    auto db = openCatalog(c);
    if (!db)
        return std::nullopt;
    auto vol = resolveVolume(loadVolumeList(*db, c.state.settings.AutoCap), a.argument(0));
    if (!vol)
        return std::nullopt;
    if (use == CatalogUse::Write) {
        db.reset();
        try {
            db = Database::open(c.state.DatabasePath);
        } catch (const DbError& e) {
            fail(e.message());
            failureDetail(e);
            return std::nullopt;
        }
    }
    return VolumeTarget{std::move(lock), std::move(*db), std::move(*vol)};
}

std::shared_ptr<const FolderExclusion> excludedFolders(const Invocation& a, const Context& c) {
    const QStringList given = a.values(QStringLiteral("exclude"));
    for (const QString& pattern : given) {
        if (!FolderExclusion::normalized(pattern))
            throw UsageError("--exclude needs a pattern that names a folder");
        if (const QString problem = FolderExclusion::problem(pattern); !problem.isEmpty())
            throw UsageError(
                QStringLiteral("--exclude \"%1\": %2").arg(safe(pattern), problem).toStdString());
    }
    return folderExclusionFor(settingsPathOf(c.state), given);
}

std::optional<ContentsNode> findEntry(VolumeTarget& t, const QString& path) {
    auto entry = findEntryByPath(t.db, t.volume.tableName, path);
    if (!entry) {
        fail(QStringLiteral("no entry \"%1\" in volume \"%2\".")
                 .arg(safe(path), safe(t.volume.name)));
    }
    return entry;
}

}  // namespace kadrix::cli
