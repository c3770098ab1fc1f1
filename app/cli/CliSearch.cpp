// The search over every volume (or one), as the search window runs it.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "app/cli/CliTargets.h"
#include "search/SearchCondition.h"
#include "search/SearchCriteria.h"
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

void printResult(const SearchResult& r, bool json) {
    if (json) {
        QJsonArray vols;
        for (const auto& v : r.volumes) {
            QJsonArray hits;
            for (const auto& h : v.hits) {
                hits.append(QJsonObject{{"path", QString::fromUtf8(h.path)},
                                        {"name", QString::fromUtf8(h.name)},
                                        {"extension", QString::fromUtf8(h.extension)},
                                        {"description", QString::fromUtf8(h.description)},
                                        {"isDir", h.isDir},
                                        {"size", qint64(h.fileSize)}});
            }
            vols.append(QJsonObject{{"volume", v.volumeName},
                                    {"table", v.tableName},
                                    {"count", qint64(v.count)},
                                    {"hits", hits}});
        }
        printJson(QJsonObject{{"aborted", r.status == SearchResult::Status::Aborted},
                              {"hits", qint64(r.hitsReported)},
                              {"volumes", vols}});
        return;
    }
    for (const auto& v : r.volumes) {
        out(QStringLiteral("%1 (%2 found)").arg(safe(v.volumeName), QString::number(v.count)));
        for (const auto& h : v.hits) {
            // The hit's path doubles its separators for the result file.
            QByteArray path = h.path;
            path.replace("\\\\", "\\");
            QString line = QStringLiteral("  ") + safe(path);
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
    const SearchCriteria criteria = criteriaOf(a);
    CliPrompter prompter;
    if (!ValidateCriteria(criteria, prompter))
        return kUsage;
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const auto list = loadVolumeList(*db, c.state.settings.AutoCap);
    int scope = -1;
    if (auto v = a.value(QStringLiteral("volume"))) {
        const auto vol = resolveVolume(list, *v);
        if (!vol)
            return kFailed;
        scope = findVolumePosition(list, vol->tableName);
    }
    std::vector<QString> tables;
    tables.reserve(list.size());
    for (const auto& e : list)
        tables.push_back(e.tableName);
    SearchOptions options;
    if (auto v = a.value(QStringLiteral("rtf"))) {
        options.resultFile = QFileInfo(*v).absoluteFilePath();
        options.headerFile = inFolder(c.state.programFolder, kHeaderFile);
    }
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const SearchResult r =
        runSearch(*db, tables, scope, BuildSearchCondition(criteria), options, progress);
    progress.finish();
    if (r.failed()) {
        fail(QStringLiteral("search failed: %1").arg(r.error));
        return kFailed;
    }
    printResult(r, c.json);
    if (r.status == SearchResult::Status::Aborted) {
        fail(QStringLiteral("search aborted."));
        return kInterrupted;
    }
    return kOk;
}

}  // namespace kadrix::cli
