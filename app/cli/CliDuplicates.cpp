// Files catalogued more than once, across every volume or the named ones.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "contents/EntryPaths.h"
#include "duplicates/Duplicates.h"
#include "search/SearchCriteria.h"
#include "shell/TextHelpers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

#include <limits>
#include <map>

namespace kadrix::cli {

namespace {

// The volumes to compare: all in the program's order, or those named (each
// once, still in that order).
std::optional<std::vector<VolumeListEntry>> chosenVolumes(
    const Invocation& a, const std::vector<VolumeListEntry>& list) {
    const QStringList named = a.values(QStringLiteral("volume"));
    if (named.isEmpty())
        return list;
    QStringList tables;
    for (const QString& text : named) {
        const auto vol = resolveVolume(list, text);
        if (!vol)
            return std::nullopt;
        tables << vol->tableName;
    }
    std::vector<VolumeListEntry> chosen;
    for (const VolumeListEntry& e : list) {
        if (tables.contains(e.tableName))
            chosen.push_back(e);
    }
    return chosen;
}

std::int64_t addWaste(std::int64_t total, std::int64_t waste) {
    return waste > std::numeric_limits<std::int64_t>::max() - total
               ? std::numeric_limits<std::int64_t>::max()
               : total + waste;
}

// The real paths of the entries printed, read volume by volume in key order
// (in the groups' order the look-ups would jump across the whole file).
class GroupPaths {
public:
    GroupPaths(Database& db, const std::vector<VolumeListEntry>& volumes,
               const std::vector<DuplicateGroup>& groups) {
        for (const DuplicateGroup& g : groups) {
            for (const DuplicateEntry& e : g.entries)
                m_paths.emplace(Key{e.volume, e.indexKey}, QByteArray());
        }
        std::optional<EntryPaths> reader;
        std::size_t current = 0;
        for (auto& [key, path] : m_paths) {
            if (!reader || key.first != current) {
                current = key.first;
                reader.emplace(db, volumes[current].tableName);
            }
            if (auto where = reader->locate(key.second))
                path = std::move(where->path);
        }
    }

    // The bytes as the medium gave them.
    [[nodiscard]] const QByteArray& pathOf(const DuplicateEntry& e) const {
        return m_paths.at(Key{e.volume, e.indexKey});
    }
    // The entry's name: its path's last part.
    [[nodiscard]] QByteArray nameOf(const DuplicateEntry& e) const {
        const QByteArray& path = pathOf(e);
        return path.mid(path.lastIndexOf('/') + 1);
    }

private:
    using Key = std::pair<std::size_t, std::int64_t>;
    std::map<Key, QByteArray> m_paths;
};

// The JSON document written a group at a time, so that it is never held
// whole: {"count", "files", "groups": [...], "schema_version", "waste"} as
// printJson lays it out.
class GroupsDocument {
public:
    GroupsDocument(std::size_t count, std::int64_t files) {
        write("{\n    \"count\": " + QByteArray::number(qint64(count)) +
              ",\n    \"files\": " + QByteArray::number(qint64(files)) + ",\n    \"groups\": [");
    }
    void add(const QJsonObject& group) {
        QByteArray text = QJsonDocument(group).toJson(QJsonDocument::Indented);
        text.chop(1);  // its last line break
        text.replace("\n", "\n        ");
        write((m_first ? "\n        " : ",\n        ") + text);
        m_first = false;
    }
    void finish(std::int64_t waste) {
        write((m_first ? "]" : "\n    ]") + QByteArray(",\n    \"schema_version\": ") +
              QByteArray::number(kJsonSchemaVersion) +
              ",\n    \"waste\": " + QByteArray::number(qint64(waste)) + "\n}\n");
    }

private:
    static void write(const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    }
    bool m_first = true;
};

void printGroups(Database& db, const std::vector<VolumeListEntry>& volumes,
                 const DuplicateResult& r, bool json) {
    const GroupPaths paths(db, volumes, r.groups);
    std::int64_t total = 0;
    std::optional<GroupsDocument> document;
    if (json && !jsonLines())
        document.emplace(r.groups.size(), r.filesRead);
    for (const DuplicateGroup& g : r.groups) {
        total = addWaste(total, g.waste());
        const DuplicateEntry& first = g.entries.front();
        const QByteArray name = paths.nameOf(first);
        if (print0()) {
            for (const DuplicateEntry& e : g.entries)
                printPath0(paths.pathOf(e));
            continue;
        }
        if (json) {
            QJsonArray entries;
            for (const DuplicateEntry& e : g.entries) {
                const VolumeListEntry& v = volumes[e.volume];
                QJsonObject entry{{"volume", v.name}, {"table", v.tableName}};
                insertPath(entry, paths.pathOf(e));
                entries.append(entry);
            }
            QJsonObject group{
                {"name", jsonText(name)},
                {"size", qint64(g.size)},
                {"mtime", g.mtime ? QJsonValue(isoTime(*g.mtime)) : QJsonValue(QJsonValue::Null)},
                {"count", qint64(g.entries.size())},
                {"waste", qint64(g.waste())},
                {"entries", entries}};
            if (jsonLines()) {
                printJsonLine(std::move(group));  // one group a line
            } else {
                document->add(group);
            }
            continue;
        }
        QString head = QStringLiteral("%1: %2 files of %3")
                           .arg(safe(name), QString::number(g.entries.size()), FormatSize(g.size));
        if (g.mtime)
            head += QStringLiteral(", modified %1").arg(isoTime(*g.mtime));
        out(head + QStringLiteral(", %1 wasted").arg(FormatSize(g.waste())));
        for (const DuplicateEntry& e : g.entries) {
            out(QStringLiteral("  %1: %2")
                    .arg(safe(volumes[e.volume].name), safe(paths.pathOf(e))));
        }
    }
    if (document) {
        document->finish(total);
        return;
    }
    if (json || print0())
        return;
    if (r.groups.empty()) {
        out(QStringLiteral("No duplicates found."));
    } else {
        out(QStringLiteral("%1 %2, %3 wasted.")
                .arg(QString::number(r.groups.size()),
                     r.groups.size() == 1 ? QStringLiteral("group") : QStringLiteral("groups"),
                     FormatSize(total)));
    }
}

}  // namespace

int runDuplicates(const Invocation& a, Context& c) {
    double minBytes = 0;
    if (const auto v = a.value(QStringLiteral("min-mb"))) {
        const auto megabytes = parseSizeText(*v, QLocale());
        if (!megabytes || *megabytes < 0) {
            fail(QStringLiteral("--min-mb: \"%1\" is not a number of megabytes.").arg(safe(*v)));
            return kUsage;
        }
        minBytes = *megabytes * kSearchMegabyte;
    }
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const auto volumes = chosenVolumes(a, loadVolumeList(*db, c.state.settings.AutoCap));
    if (!volumes)
        return kFailed;
    if (a.isSet(QStringLiteral("content")))
        return runContentDuplicates(a, c, *volumes, *db);
    DuplicatesRequest request;
    request.minBytes = minBytes;
    for (const VolumeListEntry& e : *volumes)
        request.tables.push_back(e.tableName);
    // The groups found and the paths printed from one snapshot.
    const ReadTransaction snapshot(*db);
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const DuplicateResult r = findDuplicates(*db, request, &progress);
    progress.finish();
    if (r.status == DuplicateResult::Status::Failed) {
        fail(QStringLiteral("duplicates failed: %1").arg(r.error));
        return kFailed;
    }
    if (r.status == DuplicateResult::Status::Aborted) {
        fail(QStringLiteral("duplicates aborted."));
        return kInterrupted;
    }
    try {
        printGroups(*db, *volumes, r, c.json);
    } catch (const DbError& e) {
        fail(QStringLiteral("duplicates failed: %1").arg(e.message()));
        return kFailed;
    }
    return kOk;
}

}  // namespace kadrix::cli
