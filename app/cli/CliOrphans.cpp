// The descriptions re-catalogues left waiting: listed, attached, discarded.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTargets.h"
#include "contents/OrphanCommands.h"
#include "volumes/VolumeLookup.h"

#include <QJsonArray>

#include <map>

namespace kadrix::cli {

namespace {

// printJson() inserts kJsonSchemaVersion under the same key, so changing this number alone does
// not change what is printed.
constexpr int kSchemaVersion = 1;

// The volume the user's text names: a catalogued volume, or else the table
// name of a volume no longer catalogued whose descriptions still wait (so
// that they can be discarded). Failures are reported.
std::optional<QString> volumeTable(Database& db, const std::vector<VolumeListEntry>& list,
                                   const QString& text) {
    // Waiting table names are tried only when no volume matches, so a catalogued volume wins over
    // a table of the same name. The match ignores case, but the stored spelling is returned. Text
    // that fits neither goes on to resolveVolume().
    if (findVolumes(list, text).empty()) {
        for (const WaitingDescription& w : waitingDescriptions(db)) {
            if (w.tableName.compare(text, Qt::CaseInsensitive) == 0)
                return w.tableName;
        }
    }
    const auto volume = resolveVolume(list, text);
    return volume ? std::optional<QString>(volume->tableName) : std::nullopt;
}

// Only exactly 1 takes the singular; 0 reads as "0 waiting descriptions".
QString plural(std::int64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QJsonObject waitingJson(const WaitingDescription& w, const QString& volumeName) {
    // A null name, which nameOf() gives for a table without a listed volume and attach() passes
    // outright, becomes JSON null and not an empty string. The table name identifies the volume in
    // that case.
    return QJsonObject{{"volume", volumeName.isNull() ? QJsonValue() : QJsonValue(volumeName)},
                       {"table", w.tableName},
                       {"old_path", w.oldPath},
                       {"stored_path", w.shownPath},
                       {"description", w.description},
                       {"since", isoTime(w.since)}};
}

int list(Context& c, Database& db, const std::vector<VolumeListEntry>& volumes,
         const QString& tableName) {
    // Keys are lower-cased here and in nameOf(), so table names that differ only in case still
    // meet. Should two entries share a key, emplace keeps the first.
    std::map<QString, QString> names;
    for (const VolumeListEntry& v : volumes)
        names.emplace(v.tableName.toLower(), v.name);
    const auto nameOf = [&](const QString& table) {
        const auto it = names.find(table.toLower());
        return it == names.end() ? QString() : it->second;
    };
    // tableName is empty here when the user named no volume.
    const std::vector<WaitingDescription> waiting = waitingDescriptions(db, tableName);
    // This comes before the test for an empty result, so a script gets "orphans": [] and not the
    // sentence meant for people.
    if (c.json) {
        QJsonArray rows;
        for (const WaitingDescription& w : waiting)
            rows.append(waitingJson(w, nameOf(w.tableName)));
        printJson(QJsonObject{{"schema_version", kSchemaVersion}, {"orphans", rows}});
        return kOk;
    }
    if (waiting.empty()) {
        out(QStringLiteral("No descriptions wait."));
        return kOk;
    }
    std::vector<QStringList> rows{{"VOLUME", "OLD PATH", "SINCE", "DESCRIPTION"}};
    for (const WaitingDescription& w : waiting) {
        const QString name = nameOf(w.tableName);
        // A volume deleted since is named by its table.
        rows.push_back({safe(name.isNull() ? w.tableName : name), safe(w.oldPath), isoTime(w.since),
                        safe(w.description)});
    }
    printTable(rows, {});
    return kOk;
}

int attach(const Invocation& a, Context& c, Database& db, const QString& tableName) {
    // runOrphans() has made sure of three arguments, so both indexes exist. Argument 0 is already
    // resolved to tableName.
    const QString oldPath = a.argument(1);
    const QString newPath = a.argument(2);
    const AttachOutcome r = AttachOrphan(db, {tableName, oldPath, newPath});
    if (!r.ok) {
        fail(QStringLiteral("cannot attach: %1.").arg(safe(r.error)));
        return kFailed;
    }
    QString line =
        QStringLiteral("Attached \"%1\" to %2.").arg(safe(r.attached->description), safe(newPath));
    // With one left the addition reads "1 more waits for" and the old path; with two it reads "2
    // more wait for". That is why plural() gets the same word twice and the verb is chosen
    // separately.
    if (r.stillWaiting > 0) {
        line += QStringLiteral(" %1 %2 for %3.")
                    .arg(plural(r.stillWaiting, "more", "more"),
                         QLatin1String(r.stillWaiting == 1 ? "waits" : "wait"), safe(oldPath));
    }
    // An entry_key of 0 means that the outcome carried no node.
    report(c.json,
           {{"schema_version", kSchemaVersion},
            {"table", tableName},
            {"attached", waitingJson(*r.attached, QString())},
            {"entry_key", qint64(r.node ? r.node->indexKey : 0)},
            {"new_path", newPath},
            {"still_waiting", qint64(r.stillWaiting)}},
           line);
    return kOk;
}

int discard(const Invocation& a, Context& c, Database& db, const QString& tableName) {
    // Left unset when only VOLUME is given. That is not the same as an empty path, which the user
    // would have typed as an argument.
    std::optional<QString> oldPath;
    if (a.arguments().size() > 1)
        oldPath = a.argument(1);
    const Outcome r = DiscardOrphans(db, tableName, oldPath);
    if (!r.ok) {
        fail(QStringLiteral("cannot discard: %1.").arg(safe(r.error)));
        return kFailed;
    }
    report(
        c.json,
        {{"schema_version", kSchemaVersion}, {"table", tableName}, {"discarded", qint64(r.rows)}},
        QStringLiteral("Discarded %1.")
            .arg(plural(r.rows, "waiting description", "waiting descriptions")));
    return kOk;
}

}  // namespace

// Checks the argument counts first, so a usage error is thrown before the catalog is opened. Then
// it opens the catalog, resolves VOLUME to a table name and hands over to attach(), discard() or
// list().
int runOrphans(const Invocation& a, Context& c) {
    const bool attaching = a.isSet(QStringLiteral("attach"));
    const bool discarding = a.isSet(QStringLiteral("discard"));
    const qsizetype given = a.arguments().size();
    // Giving --attach and --discard together ends in a usage error whatever the count: --attach
    // insists on three arguments and --discard allows two at most.
    if (attaching && given != 3)
        throw UsageError("--attach needs VOLUME OLDPATH NEWPATH");
    if (discarding && given < 1)
        throw UsageError("--discard needs VOLUME (and OLDPATH to drop one)");
    if (discarding && given > 2)
        throw UsageError("--discard takes VOLUME and at most one OLDPATH");
    if (!attaching && !discarding && given > 1)
        throw UsageError("OLDPATH and NEWPATH go with --attach or --discard");
    // At most one of the two is filled: a writer for the options that change the catalog, a reader
    // for listing. Both are declared at function level because db points into one of them until
    // the end.
    std::optional<CatalogWriter> writer;
    std::optional<Database> reader;
    if (attaching || discarding)
        writer = openCatalogForWriting(c);
    else
        reader = openCatalog(c);
    // The openers signal failure by an empty optional; no message is added here.
    if (!writer && !reader)
        return kFailed;
    Database* db = writer ? &writer->db() : &*reader;
    try {
        const auto volumes = loadVolumeList(*db, c.state.settings.AutoCap);
        QString tableName;
        // Only a listing can skip this, since the checks above require a volume for the other two.
        if (given > 0) {
            const auto found = volumeTable(*db, volumes, a.argument(0));
            if (!found)
                return kFailed;
            tableName = *found;
        }
        if (attaching)
            return attach(a, c, *db, tableName);
        if (discarding)
            return discard(a, c, *db, tableName);
        return list(c, *db, volumes, tableName);
    } catch (const DbError& e) {
        fail(e.message());
        failureDetail(e);
        return kFailed;
    }
}

}  // namespace kadrix::cli
