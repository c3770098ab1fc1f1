/*
 * Builds the list of duplicate files that a user can read and open, found either by name and size
 * or by stored content hash. listDuplicates opens one read transaction, hands the request to one
 * of two routes, and turns whatever they throw into a status. The name route takes finished groups
 * of volume and key from findDuplicates and must look up the paths afterwards. The content route
 * loads the files volume by volume, paths included, and groups them at the end. In both, a file's
 * volume is its position in the request's tables, so that list must keep its order for as long as
 * the result is used.
 */
#include "duplicates/DuplicateListing.h"

#include "catalog/ContentIdentity.h"
#include "contents/EntryPaths.h"
#include "duplicates/Duplicates.h"
#include "store/CatalogSchema.h"
#include "store/ContentHashes.h"
#include "store/DbError.h"
#include "store/ReadTransaction.h"
#include "store/StatementStop.h"

#include <limits>
#include <map>

namespace kadrix {

namespace {

// Events are pumped before the question is asked, so an abort delivered by that pump is seen at
// once. Without a progress there is nothing to ask, and the run goes on.
bool aborted(Progress* progress) {
    if (progress == nullptr)
        return false;
    progress->pumpEvents(1);
    return progress->abortRequested();
}

// The real path of every entry of the groups, read volume by volume in key
// order (in the groups' order the look-ups would jump across the tables).
void fillPaths(Database& db, const std::vector<QString>& tables, std::vector<ListedGroup>& groups) {
    std::map<std::pair<std::size_t, std::int64_t>, QByteArray> paths;
    for (const ListedGroup& g : groups) {
        for (const ListedDuplicate& f : g.files)
            paths.emplace(std::pair(f.volume, f.indexKey), QByteArray());
    }
    std::optional<EntryPaths> reader;
    std::size_t current = 0;
    for (auto& [key, path] : paths) {
        // The map sorts by volume, then key, so one reader serves each volume in turn. Files
        // (0,7), (1,3), (0,2) are visited as (0,2), (0,7), (1,3) and need two readers instead of
        // three.
        if (!reader || key.first != current) {
            current = key.first;
            reader.emplace(db, tables[current]);
        }
        // An entry that is not located keeps the empty path it was entered with, and stays in its
        // group.
        if (auto where = reader->locate(key.second))
            path = std::move(where->path);
    }
    for (ListedGroup& g : groups) {
        for (ListedDuplicate& f : g.files)
            f.path = paths.at(std::pair(f.volume, f.indexKey));
    }
}

DuplicateListing byNameAndSize(Database& db, const DuplicateListingRequest& request,
                               Progress* progress) {
    DuplicateListing listing;
    const DuplicateResult found =
        findDuplicates(db, DuplicatesRequest{request.tables, request.minBytes}, progress);
    if (found.status != DuplicateResult::Status::Done) {
        listing.status = found.status == DuplicateResult::Status::Aborted
                             ? DuplicateListing::Status::Aborted
                             : DuplicateListing::Status::Failed;
        listing.error = found.error;
        return listing;
    }
    listing.filesCompared = found.filesRead;
    listing.groups.reserve(found.groups.size());
    for (const DuplicateGroup& g : found.groups) {
        ListedGroup group;
        group.size = g.size;
        group.mtime = g.mtime;
        group.waste = g.waste();
        for (const DuplicateEntry& e : g.entries)
            group.files.push_back({e.volume, e.indexKey, {}});
        listing.groups.push_back(std::move(group));
    }
    fillPaths(db, request.tables, listing.groups);
    return listing;
}

DuplicateListing byContent(Database& db, const DuplicateListingRequest& request,
                           Progress* progress) {
    DuplicateListing listing;
    // A volume at a time, so that the progress moves and an abort is seen
    // between volumes as well as inside their statements.
    CatalogContents contents;
    contents.tables = request.tables;
    for (std::size_t v = 0; v < request.tables.size(); ++v) {
        if (progress)
            progress->setValue(std::int64_t(v));
        if (aborted(progress)) {
            listing.status = DuplicateListing::Status::Aborted;
            return listing;
        }
        // A table that is missing, or one of our own, holds no volume's
        // files, as for the comparison by name.
        const QString& table = request.tables[v];
        // A skipped table still uses up its position: with the second of three tables skipped, the
        // third one's files carry volume 2.
        if (isReservedTableName(table) || !db.tableExists(table))
            continue;
        CatalogContents one = loadCatalogContents(db, {table});
        for (IdentifiedFile& f : one.files) {
            // The file was loaded from a list of one table, so its volume is replaced by the
            // position in the whole request.
            f.volume = std::uint32_t(v);
            contents.files.push_back(std::move(f));
        }
    }
    for (const IdentifiedFile& f : contents.files)
        listing.filesCompared += f.hashed() ? 1 : 0;
    // Last look before the grouping, which is given no progress to ask.
    if (aborted(progress)) {
        listing.status = DuplicateListing::Status::Aborted;
        return listing;
    }
    for (const ContentGroup& g : contentDuplicates(contents)) {
        ListedGroup group;
        group.size = g.size;
        group.hash = g.hash;
        group.waste = g.waste();
        for (std::size_t i : g.files) {
            // The group holds positions in contents.files, so that vector must not be reordered or
            // moved from until the loop ends.
            const IdentifiedFile& f = contents.files[i];
            group.files.push_back({f.volume, f.indexKey, f.path});
        }
        listing.groups.push_back(std::move(group));
    }
    return listing;
}

}  // namespace

std::int64_t DuplicateListing::totalWaste() const {
    std::int64_t total = 0;
    for (const ListedGroup& g : groups) {
        // Compares with the room left, because the sum itself could overflow. With 10 bytes of
        // room and a waste of 25, the total becomes the maximum; after that the room is 0 and
        // further waste leaves it there.
        total = g.waste > std::numeric_limits<std::int64_t>::max() - total
                    ? std::numeric_limits<std::int64_t>::max()
                    : total + g.waste;
    }
    return total;
}

DuplicateListing listDuplicates(Database& db, const DuplicateListingRequest& request,
                                Progress* progress) {
    DuplicateListing listing;
    try {
        if (progress)
            progress->setRange(0, std::int64_t(request.tables.size()));
        // The groups found and the paths shown from one snapshot.
        const ReadTransaction snapshot(db);
        listing = request.basis == DuplicateBasis::Content ? byContent(db, request, progress)
                                                           : byNameAndSize(db, request, progress);
        // byContent reports a volume's position before reading it, so three tables give 0, 1, 2,
        // and the closing 3 comes from here.
        if (progress && listing.status == DuplicateListing::Status::Done)
            progress->setValue(std::int64_t(request.tables.size()));
    } catch (const DbError& e) {
        listing = DuplicateListing();
        // A statement stopped by an abort also arrives as a DbError; it counts as Aborted and
        // leaves the error text empty.
        listing.status = stoppedOnRequest(e) ? DuplicateListing::Status::Aborted
                                             : DuplicateListing::Status::Failed;
        if (listing.status == DuplicateListing::Status::Failed)
            listing.error = e.message();
    } catch (const std::exception& e) {
        listing = DuplicateListing();
        listing.status = DuplicateListing::Status::Failed;
        listing.error = plainMessage(e);
    }
    return listing;
}

// Asks for the hash store first, then stops at the first table with a hashed file. An empty list
// of tables gives false.
bool holdsContentHashes(Database& db, const std::vector<QString>& tables) {
    if (!ContentHashes::exist(db))
        return false;
    for (const QString& table : tables) {
        if (ContentHashes::hashedCount(db, table) > 0)
            return true;
    }
    return false;
}

}  // namespace kadrix
