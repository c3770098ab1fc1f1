// The search over every volume (or one), as the search window runs it.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "app/cli/CliTargets.h"
#include "contents/EntryDates.h"
#include "contents/EntryPaths.h"
#include "search/NameCriteria.h"
#include "search/SearchRun.h"
#include "shell/Paths.h"
#include "volumes/VolumeLookup.h"

#include <QFileInfo>
#include <QJsonArray>

namespace kadrix::cli {

namespace {

SearchCriteria criteriaOf(const Invocation& a) {
    SearchCriteria criteria;
    if (auto v = a.value(QStringLiteral("name")))
        criteria.fileNameChecked = true, criteria.fileName = *v;
    if (auto v = a.value(QStringLiteral("ext")))
        criteria.extensionChecked = true, criteria.extension = *v;
    if (auto v = a.value(QStringLiteral("desc")))
        criteria.descriptionChecked = true, criteria.description = *v;
    if (auto v = a.value(QStringLiteral("max-mb"))) {
        criteria.fileSizeChecked = true;
        criteria.fileSize = *v;
        criteria.sizeDirection = SizeDirection::AtMost;
    }
    if (auto v = a.value(QStringLiteral("min-mb"))) {
        criteria.fileSizeChecked = true;
        criteria.fileSize = *v;
        criteria.sizeDirection = SizeDirection::AtLeast;
    }
    return criteria;
}

NameCriteria nameCriteriaOf(const Invocation& a) {
    NameCriteria criteria;
    criteria.glob = a.value(QStringLiteral("glob"));
    criteria.regex = a.value(QStringLiteral("regex"));
    criteria.caseSensitive = a.isSet(QStringLiteral("case"));
    if (a.isSet(QStringLiteral("files")))
        criteria.kind = NameCriteria::Kind::FilesOnly;
    if (a.isSet(QStringLiteral("folders")))
        criteria.kind = NameCriteria::Kind::FoldersOnly;
    return criteria;
}

// --newer and --older; a date that cannot be read is left out (and refused
// by optionTextsRead).
DateCriteria dateCriteriaOf(const Invocation& a) {
    DateCriteria criteria;
    if (auto v = a.value(QStringLiteral("newer")))
        criteria.newer = parseSearchDate(*v);
    if (auto v = a.value(QStringLiteral("older")))
        criteria.older = parseSearchDate(*v);
    return criteria;
}

// The option texts the criteria are read from, refused with what is wrong:
// false when one is no date or no number.
bool optionTextsRead(const Invocation& a) {
    for (const char* option : {"newer", "older"}) {
        const auto v = a.value(QLatin1String(option));
        if (v && !parseSearchDate(*v)) {
            fail(QStringLiteral("--%1: \"%2\" is not a date (YYYY-MM-DD or an ISO 8601 time such "
                                "as 2024-06-01T12:00:00Z).")
                     .arg(QLatin1String(option), safe(*v)));
            return false;
        }
    }
    for (const char* option : {"max-mb", "min-mb"}) {
        const auto v = a.value(QLatin1String(option));
        if (v && !v->isEmpty() && !parseSizeText(*v, QLocale())) {
            fail(QStringLiteral("--%1: \"%2\" is not a number of megabytes.")
                     .arg(QLatin1String(option), safe(*v)));
            return false;
        }
    }
    return true;
}

// A refused request in the options' words; the four criteria's own message
// has been shown by the prompter.
void tellRefusal(SearchRefusal refusal, const NameCriteria& names) {
    switch (refusal) {
        case SearchRefusal::CaseWithoutRegex:
            fail(QStringLiteral("--case applies to --regex alone."));
            break;
        case SearchRefusal::InvalidRegex:
            fail(QStringLiteral("--regex \"%1\": %2")
                     .arg(safe(*names.regex), regexProblem(*names.regex)));
            break;
        case SearchRefusal::EmptyGlob:
            fail(QStringLiteral("--glob needs a pattern."));
            break;
        case SearchRefusal::None:
        case SearchRefusal::Criteria:
            break;
    }
}

EntryJson hitJson(EntryPaths& paths, EntryDates& dates, const QString& volume, const SearchHit& h) {
    EntryJson e;
    e.volume = volume;
    if (auto where = paths.locate(h.indexKey)) {
        e.path = std::move(where->path);
        e.name = std::move(where->name);
    }
    e.extension = QString::fromUtf8(h.extension);
    e.isDir = h.isDir;
    e.size = qint64(h.fileSize);
    e.description = QString::fromUtf8(h.description);
    e.display = pathForDisplay(h.path);
    e.mtime = dates.mtimeOf(h.indexKey);
    return e;
}

// Every form reads the hits' rows from the one snapshot the caller holds.
void printResult(Database& db, const SearchResult& r, bool json) {
    if (json || print0()) {
        QJsonArray vols;
        for (const auto& v : r.volumes) {
            EntryPaths paths(db, v.tableName);
            EntryDates dates(db, v.tableName);
            QJsonArray hits;
            for (const auto& h : v.hits) {
                if (print0()) {
                    if (auto where = paths.locate(h.indexKey))
                        printPath0(where->path);
                    continue;
                }
                QJsonObject o = entryJson(hitJson(paths, dates, v.volumeName, h));
                if (jsonLines()) {
                    o.insert(QStringLiteral("table"), v.tableName);
                    printJsonLine(std::move(o));
                } else {
                    hits.append(o);
                }
            }
            if (!jsonLines() && !print0()) {
                vols.append(QJsonObject{{"volume", v.volumeName},
                                        {"table", v.tableName},
                                        {"count", qint64(v.count)},
                                        {"hits", hits}});
            }
        }
        if (!jsonLines() && !print0()) {
            printJson(QJsonObject{{"aborted", r.status == SearchResult::Status::Aborted},
                                  {"hit_count", qint64(r.hitsReported)},
                                  {"volumes", vols}});
        }
        return;
    }
    for (const auto& v : r.volumes) {
        out(QStringLiteral("%1 (%2 found)").arg(safe(v.volumeName), QString::number(v.count)));
        for (const auto& h : v.hits) {
            // The names as the window shows them, not PATH's listing escape.
            QString line = QStringLiteral("  ") + pathForDisplay(h.path);
            if (!h.description.isEmpty())
                line += QStringLiteral(" -- ") + safe(h.description);
            out(line);
        }
    }
    if (r.volumes.empty())
        out(QStringLiteral("Nothing found."));
}

}  // namespace

int runSearch(const Invocation& a, Context& c) {
    if (!optionTextsRead(a))
        return kUsage;
    SearchRequest request;
    request.databasePath = c.state.DatabasePath;
    request.criteria = criteriaOf(a);
    request.names = nameCriteriaOf(a);
    request.dates = dateCriteriaOf(a);
    CliPrompter prompter;
    // A request that cannot start is refused before the catalog is opened.
    if (const SearchRefusal refusal = checkSearchRequest(request, prompter);
        refusal != SearchRefusal::None) {
        tellRefusal(refusal, request.names);
        return kUsage;
    }
    auto db = openCatalog(c, CatalogUse::Read);
    if (!db)
        return kFailed;
    // One lock and one snapshot for the volume list and every hit's row
    // printed, instead of one per look-up.
    const ReadTransaction snapshot(*db);
    const auto list = loadVolumeList(*db, c.state.settings.AutoCap);
    if (auto v = a.value(QStringLiteral("volume"))) {
        const auto vol = resolveVolume(list, *v);
        if (!vol)
            return kFailed;
        request.scope = findVolumePosition(list, vol->tableName);
    }
    std::vector<QString> tables;
    tables.reserve(list.size());
    for (const auto& e : list)
        tables.push_back(e.tableName);
    request.volumeTables = std::move(tables);
    if (auto v = a.value(QStringLiteral("rtf"))) {
        request.options.resultFile = QFileInfo(*v).absoluteFilePath();
        request.options.headerFile = inFolder(c.state.programFolder, kHeaderFile);
    }
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const SearchResult r = searchCatalog(request, prompter, progress);
    progress.finish();
    if (r.failed()) {
        fail(QStringLiteral("search failed: %1").arg(r.error));
        return kFailed;
    }
    printResult(*db, r, c.json);
    if (r.status == SearchResult::Status::Aborted) {
        fail(QStringLiteral("search aborted."));
        return kInterrupted;
    }
    return kOk;
}

}  // namespace kadrix::cli
