#include "search/SearchRun.h"

#include "search/SearchResultFile.h"
#include "search/VolumeScanner.h"
#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/ReadTransaction.h"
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

// The keys of volume after volume, in order: from the workers' scans, or
// scanned on the run's own connection while the name index serves.
class VolumeKeySource {
public:
    VolumeKeySource(Database& db, const std::vector<Volume>& volumes,
                    const SearchCondition& condition, const SearchOptions& options)
        : m_db(db),
          m_volumes(volumes),
          m_condition(condition),
          m_options(options),
          m_own(db, condition) {
        // Where the name index finds the candidates, a volume costs less than
        // the connection a worker would open (and read the schema of): the
        // volumes are searched here until one has to be read whole.
        const bool indexFirst = options.threads < 0 && VolumeFilter::indexServes(db, condition);
        if (!indexFirst)
            startScanner(0);
    }

    // The keys of volumes[i]; asked for in ascending order.
    [[nodiscard]] VolumeKeys keysOf(std::size_t i, Progress& progress) {
        if (!m_scanner && i > 0 && !m_own.lastUsedIndex())
            startScanner(i);
        std::optional<VolumeKeys> taken =
            m_scanner ? m_scanner->take(i - m_scannerFirst, [&] { progress.pumpEvents(1); })
                      : std::nullopt;
        return taken ? std::move(*taken) : m_own.scan(m_volumes[i].table);
    }

private:
    void startScanner(std::size_t from) {
        std::vector<QString> tables;
        for (std::size_t k = from; k < m_volumes.size(); ++k)
            tables.push_back(m_volumes[k].table);
        m_scanner.emplace(m_db.path(), std::move(tables), m_condition,
                          workerCount(m_db, m_options, m_volumes.size() - from), kScanAhead);
        m_scannerFirst = from;
    }

    Database& m_db;
    const std::vector<Volume>& m_volumes;
    const SearchCondition& m_condition;
    const SearchOptions& m_options;
    VolumeFilter m_own;
    std::optional<VolumeScanner> m_scanner;
    std::size_t m_scannerFirst = 0;  // the volume the scanner's first table is
};

// How the hits of a volume ended.
enum class Reported { All, Aborted, SinkDone };

// Reports one volume's hits, counted before: the share done in the caption
// before each, an abort honoured before the next is written. A read that
// fails part way ends the volume's hits; the lines written so far stay. A
// sink that is done takes no more; the volume goes on only for a result file.
Reported reportHits(Database& db, const PackedKeys& keys, const QString& caption,
                    const SearchOptions& options, SearchResultFile& file, Progress& progress,
                    HitSink*& sink, VolumeHits& volume, std::int64_t& hitsReported) {
    const bool writeFile = !options.resultFile.isEmpty();
    const auto count = std::int64_t(keys.size());
    try {
        const ReadTransaction snapshot(db);
        HitRows rows(db, volume.tableName);
        int shownPercent = -1;
        auto key = keys.begin();
        for (std::int64_t k = 1; k <= count; ++k, ++key) {
            // The caption changes with the percentage, not with every hit.
            if (const int percent = searchPercent(k, count); percent != shownPercent) {
                shownPercent = percent;
                progress.setCaption(caption + QStringLiteral(" (%1% Complete)").arg(percent));
            }
            progress.pumpEvents(1);
            if (progress.abortRequested())
                return Reported::Aborted;
            std::optional<SearchHit> hit = rows.find(*key);
            // A row deleted since the scan has nothing left to show.
            if (!hit)
                continue;
            // The rich text of a hit is built only for a file that takes it.
            if (writeFile)
                file.writeHit(hit->path, hit->description);
            ++hitsReported;
            if (sink) {
                if (!sink->hit(*hit)) {
                    sink = nullptr;
                    if (!writeFile)
                        return Reported::SinkDone;
                }
            } else if (options.collectHits && !options.sink) {
                volume.hits.push_back(std::move(*hit));
            }
        }
    } catch (const DbError&) {
    }
    return Reported::All;
}

// The keys of every volume ahead of the first hit, and their total, for a
// sink that writes the total first. Nothing when an abort came meanwhile.
std::optional<std::vector<VolumeKeys>> countVolumes(VolumeKeySource& source,
                                                    const std::vector<Volume>& volumes,
                                                    Progress& progress, std::int64_t& total) {
    std::vector<VolumeKeys> all;
    all.reserve(volumes.size());
    total = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        progress.setCaption(QStringLiteral("Now searching ") + volumes[i].name);
        progress.pumpEvents(1);
        all.push_back(source.keysOf(i, progress));
        if (all.back())
            total += std::int64_t(all.back()->size());
        if (progress.abortRequested())
            return std::nullopt;
    }
    return all;
}

// Searches the volumes in order; false when aborted. Throws DbError.
bool searchVolumes(Database& db, const std::vector<Volume>& volumes,
                   const SearchCondition& condition, const SearchOptions& options,
                   SearchResultFile& file, Progress& progress, SearchResult& result) {
    VolumeKeySource source(db, volumes, condition, options);
    HitSink* sink = options.sink;
    std::optional<std::vector<VolumeKeys>> counted;
    if (sink && options.countFirst) {
        std::int64_t total = 0;
        counted = countVolumes(source, volumes, progress, total);
        if (!counted)
            return false;
        if (!sink->volumesCounted(total)) {
            sink = nullptr;
            result.stoppedByConsumer = true;
        }
    }
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (!sink && options.sink && options.resultFile.isEmpty())
            break;  // the sink is done and nothing else takes the hits
        const Volume& v = volumes[i];
        VolumeKeys keys = counted ? std::move((*counted)[i]) : source.keysOf(i, progress);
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
        if (sink && !sink->beginVolume(volume))
            sink = nullptr;
        Reported reported = Reported::All;
        if (sink || !options.sink || !options.resultFile.isEmpty()) {
            reported = reportHits(db, *keys, caption, options, file, progress, sink, volume,
                                  result.hitsReported);
        }
        if (sink && reported != Reported::SinkDone && !sink->endVolume())
            sink = nullptr;
        result.volumes.push_back(std::move(volume));
        if (options.sink && !sink)
            result.stoppedByConsumer = true;
        if (reported == Reported::Aborted)
            return false;
        if (reported == Reported::SinkDone)
            return true;
    }
    return true;
}

// The run's last line in the result (abort, missing scope or no hit) and the
// file put in place.
SearchResult finishRun(SearchResult result, bool aborted, bool scopeMissing,
                       const SearchOptions& options, SearchResultFile& file, Progress& progress) {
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
    if (!options.resultFile.isEmpty()) {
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
    SearchResultFile file;
    if (!options.resultFile.isEmpty() && !file.start(options.resultFile, options.headerFile))
        return failure(file.errorString());
    SearchResult result;
    bool aborted = false;
    bool scopeMissing = false;
    try {
        const std::vector<Volume> volumes = volumesToSearch(db, volumeTables, searchScope);
        scopeMissing = searchScope >= 0 && volumes.empty();
        aborted = !searchVolumes(db, volumes, condition, options, file, progress, result);
    } catch (const DbError& e) {
        file.cancel();
        return failure(e.message());
    }
    return finishRun(std::move(result), aborted, scopeMissing, options, file, progress);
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
    if (names.glob && !globProblem(*names.glob).isEmpty())
        return SearchRefusal::InvalidGlob;
    // The four criteria's own checks, unless only the others are given.
    const bool othersAlone =
        !request.criteria.anyChecked() &&
        (names.any() || request.dates.any() || request.sizes.any() || request.details.any());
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
    const SearchCondition condition = withDetailsCriteria(
        withSizeCriteria(withDateCriteria(withNameCriteria(BuildSearchCondition(request.criteria),
                                                           request.names),
                                          request.dates),
                         request.sizes),
        request.details);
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
