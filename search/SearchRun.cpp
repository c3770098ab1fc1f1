#include "search/SearchRun.h"

#include "search/SearchResultFile.h"
#include "search/VolumeScanner.h"
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "volumes/VolumeList.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace kadrix {

namespace {

SearchResult failure(QString error) {
    SearchResult result;
    result.status = SearchResult::Status::Failed;
    result.error = std::move(error);
    return result;
}

// Volumes scanned ahead of the one being written: enough to keep the
// workers busy, few enough that their keys take little memory.
constexpr int kScanAhead = 16;

struct Volume {
    QString table;
    QString name;
};

// The positions to search with their Index names. A position whose table
// name is reserved, or whose Index row is gone, is left out.
std::vector<Volume> volumesToSearch(Database& db, const std::vector<QString>& volumeTables,
                                    int searchScope) {
    const int n = int(volumeTables.size());
    int first = 0;
    int last = n - 1;
    if (searchScope >= 0) {
        first = searchScope;
        last = searchScope < n ? searchScope : searchScope - 1;  // outside the list: none
    }
    IndexRowLookup indexRows(db);
    std::vector<Volume> volumes;
    for (int i = first; i <= last; ++i) {
        const QString& table = volumeTables[std::size_t(i)];
        if (isReservedTableName(table))
            continue;
        if (std::optional<IndexRow> row = indexRows.find(table))
            volumes.push_back({table, std::move(row->name)});
    }
    return volumes;
}

int workerCount(const Database& db, const SearchOptions& options, std::size_t volumes) {
    // Workers open the file again by name; a database without a plain file
    // name has to be searched on the caller's connection.
    const QString& path = db.path();
    if (volumes < 2 || path.isEmpty() || path == QLatin1String(":memory:") ||
        path.startsWith(QLatin1String("file:"))) {
        return 0;
    }
    if (options.threads >= 0)
        return options.threads;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}  // namespace

int searchPercent(std::int64_t hit, std::int64_t count) {
    if (hit <= 0 || count <= 0)
        return 0;
    // Format "#0" rounds halves away from zero.
    return int(std::round(100.0 / (double(count) / double(hit))));
}

SearchResult runSearch(Database& db, const std::vector<QString>& volumeTables, int searchScope,
                       const SearchCondition& condition, const SearchOptions& options,
                       Progress& progress) {
    SearchResult result;
    SearchResultFile file;
    const bool writeFile = !options.resultFile.isEmpty();
    if (writeFile && !file.start(options.resultFile, options.headerFile)) {
        return failure(file.errorString());
    }

    bool aborted = false;
    bool scopeMissing = false;
    try {
        const std::vector<Volume> volumes = volumesToSearch(db, volumeTables, searchScope);
        scopeMissing = searchScope >= 0 && volumes.empty();
        VolumeFilter own(db, condition);
        std::optional<VolumeScanner> scanner;
        std::size_t scannerFirst = 0;  // the volume the scanner's first table is
        const auto startScanner = [&](std::size_t from) {
            std::vector<QString> tables;
            for (std::size_t k = from; k < volumes.size(); ++k)
                tables.push_back(volumes[k].table);
            scanner.emplace(db.path(), std::move(tables), condition,
                            workerCount(db, options, volumes.size() - from), kScanAhead);
            scannerFirst = from;
        };
        // Where the name index finds the candidates, a volume costs less than
        // the connection a worker would open (and read the schema of): the
        // volumes are searched here until one has to be read whole.
        const bool indexFirst = options.threads < 0 && VolumeFilter::indexServes(db, condition);
        if (!indexFirst)
            startScanner(0);

        for (std::size_t i = 0; i < volumes.size() && !aborted; ++i) {
            const Volume& v = volumes[i];
            if (!scanner && i > 0 && !own.lastUsedIndex())
                startScanner(i);
            std::optional<VolumeKeys> taken =
                scanner ? scanner->take(i - scannerFirst) : std::nullopt;
            const VolumeKeys keys = taken ? std::move(*taken) : own.scan(v.table);
            // A volume that cannot be counted contributes no lines.
            const std::int64_t count = keys ? std::int64_t(keys->size()) : 0;

            const QString caption = QStringLiteral("Now searching ") + v.name;
            progress.setCaption(caption);
            progress.pumpEvents(1);
            if (count <= 0)
                continue;

            file.writeVolumeHeading(v.name, result.volumes.empty());
            VolumeHits volume;
            volume.tableName = v.table;
            volume.volumeName = v.name;
            volume.count = count;
            try {
                const ReadSnapshot snapshot(db);
                HitRows rows(db, v.table);
                for (std::int64_t k = 1; k <= count; ++k) {
                    progress.setCaption(
                        caption + QStringLiteral(" (%1% Complete)").arg(searchPercent(k, count)));
                    progress.pumpEvents(1);
                    if (progress.abortRequested()) {
                        aborted = true;
                        break;
                    }
                    std::optional<SearchHit> hit = rows.find((*keys)[std::size_t(k - 1)]);
                    // A row deleted since the scan has nothing left to show.
                    if (!hit)
                        continue;
                    // The rich text of a hit is built only for a file that takes it.
                    if (writeFile)
                        file.writeHit(hit->path, hit->description);
                    ++result.hitsReported;
                    if (options.collectHits)
                        volume.hits.push_back(std::move(*hit));
                }
            } catch (const DbError&) {
                // A read that fails part way ends this volume's hits; the
                // lines written so far stay.
            }
            result.volumes.push_back(std::move(volume));
        }
    } catch (const DbError& e) {
        file.cancel();
        return failure(e.message());
    }

    // The flag may also have been set after the last hit; it counts then too.
    if (aborted || progress.abortRequested()) {
        result.status = SearchResult::Status::Aborted;
        file.writeAbortLines();
        progress.clearAbort();
    } else if (scopeMissing) {
        result.scopeMissing = true;
        file.writeScopeMissingLine();
    } else if (result.volumes.empty()) {
        file.writeNoHitLine();
    }
    if (writeFile) {
        if (!file.finish()) {
            SearchResult failed = failure(file.errorString());
            failed.volumes = std::move(result.volumes);
            failed.hitsReported = result.hitsReported;
            return failed;
        }
        result.resultFileWritten = true;
    }
    return result;
}

SearchResult runSearch(const QString& databasePath, const std::vector<QString>& volumeTables,
                       int searchScope, const SearchCondition& condition,
                       const SearchOptions& options, Progress& progress) {
    try {
        Database db = Database::openForReading(databasePath);
        return runSearch(db, volumeTables, searchScope, condition, options, progress);
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

SearchRefusal checkSearchRequest(const SearchRequest& request, Prompter& prompter,
                                 const QLocale& locale) {
    const NameCriteria& names = request.names;
    if (names.caseSensitive && !names.regex)
        return SearchRefusal::CaseWithoutRegex;
    if (names.regex && !regexProblem(*names.regex).isEmpty())
        return SearchRefusal::InvalidRegex;
    if (names.glob && names.glob->isEmpty())
        return SearchRefusal::EmptyGlob;
    // The four criteria's own checks, unless only the others are given.
    const bool othersAlone = !request.criteria.anyChecked() && (names.any() || request.dates.any());
    if (!othersAlone && !ValidateCriteria(request.criteria, prompter, locale))
        return SearchRefusal::Criteria;
    return SearchRefusal::None;
}

SearchResult searchCatalog(const SearchRequest& request, Prompter& prompter, Progress& progress) {
    if (const SearchRefusal refusal = checkSearchRequest(request, prompter);
        refusal != SearchRefusal::None) {
        SearchResult refused;
        refused.status = SearchResult::Status::Refused;
        refused.refusal = refusal;
        return refused;
    }
    const SearchCondition condition = withDateCriteria(
        withNameCriteria(BuildSearchCondition(request.criteria), request.names), request.dates);
    try {
        Database db = Database::openForReading(request.databasePath);
        std::vector<QString> tables;
        if (request.volumeTables) {
            tables = *request.volumeTables;
        } else {
            for (const VolumeListEntry& entry : loadVolumeList(db, request.autoCap, &progress))
                tables.push_back(entry.tableName);
        }
        return runSearch(db, tables, request.scope, condition, request.options, progress);
    } catch (const DbError& e) {
        return failure(e.message());
    }
}

}  // namespace kadrix
