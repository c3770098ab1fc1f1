// The health of a catalog file, and the way out for a damaged one.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "shell/Startup.h"
#include "store/CatalogCheck.h"
#include "store/CatalogSalvage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace kadrix::cli {

namespace {

// Entries keep their order, and an empty list gives an empty array, so a script finds the key in
// the document even with nothing to report.
QJsonArray texts(const QStringList& lines) {
    QJsonArray a;
    for (const QString& l : lines)
        a.append(l);
    return a;
}

// The same conversion for the lists held in a std::vector, which does not convert to a QStringList
// by itself.
QJsonArray texts(const std::vector<QString>& lines) {
    QJsonArray a;
    for (const QString& l : lines)
        a.append(l);
    return a;
}

}  // namespace

// Exit status 2 means the check itself gave trouble, 1 that it ran and found something, 0 that the
// report is clean. Trouble is reported before either output form starts, so a script then gets no
// JSON document.
int runCheck(const Invocation& a, Context& c) {
    const QString& path = c.state.DatabasePath;
    const CatalogCheckReport r = checkCatalog(path, a.isSet(QStringLiteral("quick")));
    if (!r.trouble.isEmpty()) {
        fail(r.trouble);
        return kUsage;
    }
    const QStringList findings = checkFindings(r);
    if (c.json) {
        QJsonArray strangers;
        // Each stranger becomes an object of its own, so a script can pick by kind or name. The
        // message puts the opening words before f.text, which is only the end of a sentence.
        for (const SchemaFinding& f : r.schema.strangers) {
            strangers.append(
                QJsonObject{{"kind", f.kind},
                            {"name", f.name},
                            {"message", QStringLiteral("the catalog holds ") + f.text}});
        }
        QJsonObject doc{
            {"database", path},
            {"clean", r.clean()},
            {"integrity", r.damaged() ? QStringLiteral("damaged") : QStringLiteral("ok")},
            {"damage", texts(r.damage)},
            {"strangers", strangers},
            {"index_rows_without_table", texts(r.schema.indexRowsWithoutTable)},
            {"tables_without_index_row", texts(r.schema.tablesWithoutIndexRow)},
            {"waiting_without_volume", qint64(r.waitingWithoutVolume)},
            {"description_temp_rows", qint64(r.descriptionTempRows)},
            {"newer_version", r.schema.newerVersion}};
        // Left out when the schema was not read: a missing key tells a script that the version is
        // unknown, where a number would look like a real one.
        if (r.schemaRead)
            doc.insert(QStringLiteral("format_version"), r.schema.newestVersion);
        printJson(doc);
    } else {
        for (const QString& f : findings)
            out(safe(f));
        // The two notes are printed whatever the verdict below is. The version takes four
        // decimals, so 1.5 would show as 1.5000.
        if (r.schema.newerVersion) {
            out(QStringLiteral("note: written by a newer version (catalog format %1); this one "
                               "only reads it")
                    .arg(r.schema.newestVersion, 0, 'f', 4));
        }
        if (r.descriptionTempRows > 0) {
            out(QStringLiteral("note: %1 description(s) in Description Temp, left by a "
                               "re-catalogue")
                    .arg(r.descriptionTempRows));
        }
        // The order of the branches matters: damage comes before the plain count, so a damaged
        // catalog with other findings too still gets the hint about salvage. The findings
        // themselves are already listed above.
        if (r.clean()) {
            out(QStringLiteral("%1: no damage, nothing this program does not make, no orphan "
                               "rows.")
                    .arg(path));
        } else if (r.damaged()) {
            // One arg() call fills both places of %1, the sentence and the command to type.
            out(QStringLiteral("%1 is damaged. 'kadrix-cli salvage %1 NEW' copies what "
                               "can still be read into the new catalog NEW.")
                    .arg(path));
        } else {
            out(QStringLiteral("%1: %2 finding(s).").arg(path).arg(findings.size()));
        }
    }
    return r.clean() ? kOk : kFailed;
}

// Both names are made absolute before they are compared, so with /data as the current folder
// "a.mdb" and "/data/a.mdb" count as the same file and are refused with status 2.
int runSalvage(const Invocation& a, Context& c) {
    const QString damaged = QFileInfo(a.argument(0)).absoluteFilePath();
    const QString target = QFileInfo(a.argument(1)).absoluteFilePath();
    if (damaged == target) {
        fail(QStringLiteral("the new catalog must be another file than the damaged one."));
        return kUsage;
    }
    const SalvageResult r = salvageCatalog(damaged, target, templatePathOf(c.state));
    if (!r) {
        fail(r.error);
        return kFailed;
    }
    if (c.json) {
        printJson(QJsonObject{{"salvaged", damaged},
                              {"created", target},
                              {"volumes", r.volumes},
                              {"partial_volumes", r.partialVolumes},
                              {"entries", qint64(r.entries)},
                              {"descriptions", qint64(r.descriptions)},
                              {"waiting", qint64(r.waiting)},
                              {"unread", texts(r.unread)}});
    } else {
        // What could not be read goes through err(), apart from the summary given to out(); the
        // JSON form carries the same lines under "unread".
        for (const QString& line : r.unread)
            err(QStringLiteral("not read: ") + safe(line));
        // The two paths are filled in by one arg() call, in a single pass. With two calls, a "%6"
        // inside the first path would be taken for the place of the second.
        out(QStringLiteral("Copied %1 volume(s), %2 entries (%3 with a description) and %4 "
                           "waiting description(s) from %5 into %6.")
                .arg(r.volumes)
                .arg(r.entries)
                .arg(r.descriptions)
                .arg(r.waiting)
                .arg(damaged, target));
    }
    // Something left behind is a failure a script must see; the new catalog holds the rest.
    return r.unread.isEmpty() ? kOk : kFailed;
}

}  // namespace kadrix::cli
