#include "search/SearchRun.h"

#include "search/SearchResultFile.h"
#include "store/CatalogSchema.h"
#include "volumes/VolumeList.h"

#include <cmath>
#include <optional>

namespace kadrix {

namespace {

// The columns the run reads, then the volume's hit count: the window counts
// the rows as they are filtered, so each volume costs one query (one pass of
// the matcher), and SQLite keeps the rows aside, not our memory.
QString hitQuery(const QString& tableName, const SearchCondition& condition) {
    QString sql = QStringLiteral(
                      "SELECT INDEXKEY, NAME, EXTENSION, DESCRIPTION, ISDIR, FILESIZE, PATH, "
                      "count(*) OVER () FROM %1 WHERE INDEXKEY <> 1")
                      .arg(quoteIdentifier(tableName));
    if (!condition.isEmpty())
        sql += QStringLiteral(" AND ") + condition.sql;
    sql += QStringLiteral(" ORDER BY INDEXKEY");
    return sql;
}

// The volume's name from its Index row; nothing when the row is gone.
std::optional<QString> volumeName(Statement& indexRow, const QString& tableName) {
    indexRow.reset();
    indexRow.bind(1, tableName);
    if (!indexRow.step())
        return std::nullopt;
    QString name = indexRow.toString(0);
    indexRow.reset();
    return name;
}

SearchResult failure(QString error) {
    SearchResult result;
    result.status = SearchResult::Status::Failed;
    result.error = std::move(error);
    return result;
}

}  // namespace

int SearchPercent(std::int64_t hit, std::int64_t count) {
    if (hit <= 0 || count <= 0)
        return 0;
    // Format "#0" rounds halves away from zero.
    return int(std::round(100.0 / (double(count) / double(hit))));
}

SearchResult RunSearch(Database& db, const std::vector<QString>& volumeTables, int searchScope,
                       const SearchCondition& condition, const SearchOptions& options,
                       Progress& progress) {
    SearchResult result;
    SearchResultFile file;
    const bool writeFile = !options.resultFile.isEmpty();
    if (writeFile && !file.start(options.resultFile, options.headerFile)) {
        return failure(file.errorString());
    }

    const int n = int(volumeTables.size());
    int first = 0;
    int last = n - 1;
    if (searchScope >= 0) {
        first = searchScope;
        last = searchScope < n ? searchScope : searchScope - 1;  // outside the list: none
    }

    bool aborted = false;
    try {
        Statement indexRow =
            db.prepare(QStringLiteral("SELECT name FROM \"Index\" WHERE tablename = ?"));
        for (int i = first; i <= last && !aborted; ++i) {
            const QString& table = volumeTables[std::size_t(i)];
            if (isReservedTableName(table))
                continue;
            const std::optional<QString> name = volumeName(indexRow, table);
            if (!name)
                continue;

            std::optional<Statement> hits;
            std::int64_t count = 0;
            try {
                hits.emplace(db.prepare(hitQuery(table, condition)));
                int index = 1;
                for (const Param& p : condition.params)
                    hits->bind(index++, p);
                if (hits->step())
                    count = hits->toInt64(7);
            } catch (const DbError&) {
                // A volume that cannot be counted contributes no lines.
                count = 0;
            }

            const QString caption = QStringLiteral("Now searching ") + *name;
            progress.setCaption(caption);
            progress.pumpEvents(1);
            if (count <= 0)
                continue;

            file.writeVolumeHeading(*name, result.volumes.empty());
            VolumeHits volume;
            volume.tableName = table;
            volume.volumeName = *name;
            volume.count = count;
            try {
                for (std::int64_t k = 1; !hits->atEnd(); ++k) {
                    progress.setCaption(
                        caption + QStringLiteral(" (%1% Complete)").arg(SearchPercent(k, count)));
                    progress.pumpEvents(1);
                    if (progress.abortRequested()) {
                        aborted = true;
                        break;
                    }
                    SearchHit hit;
                    hit.description = hits->toBytes(3);
                    hit.path = hits->toBytes(6);
                    file.writeHit(hit.path, hit.description);
                    ++result.hitsReported;
                    if (options.collectHits) {
                        hit.indexKey = hits->toInt64(0);
                        hit.name = hits->toBytes(1);
                        hit.extension = hits->toBytes(2);
                        hit.isDir = hits->toInt64(4) != 0;
                        hit.fileSize = hits->toInt64(5);
                        volume.hits.push_back(std::move(hit));
                    }
                    hits->step();
                }
            } catch (const DbError&) {
                // A read that fails part way ends this volume's hits; the
                // lines written so far stay.
            }
            result.volumes.push_back(std::move(volume));
        }
    } catch (const DbError& e) {
        file.cancel();
        return failure(QString::fromStdString(e.what()));
    }

    // The flag may also have been set after the last hit; it counts then too.
    if (aborted || progress.abortRequested()) {
        result.status = SearchResult::Status::Aborted;
        file.writeAbortLines();
        progress.clearAbort();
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

SearchResult RunSearch(const QString& databasePath, const std::vector<QString>& volumeTables,
                       int searchScope, const SearchCondition& condition,
                       const SearchOptions& options, Progress& progress) {
    try {
        Database db = Database::open(databasePath);
        return RunSearch(db, volumeTables, searchScope, condition, options, progress);
    } catch (const DbError& e) {
        return failure(QString::fromStdString(e.what()));
    }
}

SearchResult SearchCatalog(const QString& databasePath, bool autoCap, int searchScope,
                           const SearchCondition& condition, const SearchOptions& options,
                           Progress& progress) {
    try {
        Database db = Database::open(databasePath);
        std::vector<QString> tables;
        for (const VolumeListEntry& entry : LoadVolumeList(db, autoCap, &progress)) {
            tables.push_back(entry.tableName);
        }
        return RunSearch(db, tables, searchScope, condition, options, progress);
    } catch (const DbError& e) {
        return failure(QString::fromStdString(e.what()));
    }
}

}  // namespace kadrix
