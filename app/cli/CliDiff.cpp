// What changed on a medium since its catalogue, as diff(1) reports it.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "catalog/CatalogCommand.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/MarkerFile.h"
#include "catalog/VolumeDiff.h"
#include "shell/Startup.h"
#include "shell/TextHelpers.h"
#include "store/CatalogSchema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

namespace kadrix::cli {

namespace {

// diff's own exit status: 0 the same, 1 changed, 2 trouble.
enum DiffExit { kSame = 0, kChanged = 1, kTrouble = 2 };

// A negative size stands for one that is not known and prints as the word; 0 is a real size and
// prints as "0".
QString sizeText(std::int64_t size) {
    return size < 0 ? QStringLiteral("unknown") : QString::number(size);
}

// Added and removed entries need only their path after the sign. A changed one leaves the switch
// to have its old and new values worked out below.
QString changeLine(const VolumeChange& c) {
    const QString path = safe(c.path);
    switch (c.kind) {
        case VolumeChange::Kind::Added:
            return QStringLiteral("+ ") + path;
        case VolumeChange::Kind::Removed:
            return QStringLiteral("- ") + path;
        case VolumeChange::Kind::Changed:
            break;
    }
    // What changed of the two: the sizes, the date, or both.
    QStringList what;
    // The date counts as changed only when both sides have one; a date missing on either side is
    // no difference.
    const bool dateChanged = c.oldTime && c.newTime && *c.oldTime != *c.newTime;
    // The sizes are given even when equal if no date explains the change, so the brackets are
    // never empty: 10 and 10 without dates gives "~ a (10 -> 10)", while 10 and 10 with two
    // different dates gives the dates alone.
    if (c.oldSize != c.newSize || !dateChanged)
        what << QStringLiteral("%1 -> %2").arg(sizeText(c.oldSize), sizeText(c.newSize));
    if (dateChanged) {
        what << QStringLiteral("date %1 -> %2").arg(isoTime(*c.oldTime), isoTime(*c.newTime));
    }
    // Both texts go into one arg() call, so a "%2" inside a path is not taken for a place to fill.
    return QStringLiteral("~ %1 (%2)").arg(path, what.join(QStringLiteral("; ")));
}

QJsonObject changeJson(const VolumeChange& c) {
    // Picked by the kind's number, so the order here has to follow that of VolumeChange::Kind, and
    // a kind added there needs a name here.
    static const char* const kKinds[] = {"added", "removed", "changed"};
    QJsonObject o{{"change", QLatin1String(kKinds[int(c.kind)])}, {"is_dir", c.isDir}};
    insertPath(o, c.path);
    // A size that cannot exist, such as the old one of an added entry, has no key at all; one that
    // should exist but is not known is null.
    if (c.kind != VolumeChange::Kind::Added)
        o.insert(QStringLiteral("old_size"), c.oldSize < 0 ? QJsonValue() : qint64(c.oldSize));
    if (c.kind != VolumeChange::Kind::Removed)
        o.insert(QStringLiteral("new_size"), c.newSize < 0 ? QJsonValue() : qint64(c.newSize));
    // Unlike the sizes, a date that is not known is left out, never null.
    if (c.oldTime)
        o.insert(QStringLiteral("old_time"), isoTime(*c.oldTime));
    if (c.newTime)
        o.insert(QStringLiteral("new_time"), isoTime(*c.newTime));
    return o;
}

// The first form that applies wins: bare paths, one JSON object a line, one JSON document, then
// text. Only the last two report the totals and the excluded and unreadable folders.
void printResult(const VolumeDiffResult& r, const QString& folder, bool json) {
    if (print0()) {
        for (const VolumeChange& c : r.changes)
            printPath0(c.path);
        return;
    }
    if (jsonLines()) {
        for (const VolumeChange& c : r.changes) {
            // Each line has to stand on its own, so the volume and table are repeated in every
            // object; the single document holds them once.
            QJsonObject o = changeJson(c);
            o.insert(QStringLiteral("volume"), r.volumeName);
            o.insert(QStringLiteral("table"), r.tableName);
            printJsonLine(std::move(o));
        }
        return;
    }
    if (json) {
        QJsonArray changes;
        for (const VolumeChange& c : r.changes)
            changes.append(changeJson(c));
        // The unreadable folders are listed here by path, where the text form gives only their
        // number.
        printJson({{"folder", folder},
                   {"volume", r.volumeName},
                   {"table", r.tableName},
                   {"changes", changes},
                   {"added", qint64(r.added)},
                   {"removed", qint64(r.removed)},
                   {"changed", qint64(r.changed)},
                   {"excluded", qint64(r.excluded)},
                   {"unreadable", QJsonArray::fromStringList(r.unreadable)},
                   {"dates_compared", r.timesCompared}});
        return;
    }
    for (const VolumeChange& c : r.changes)
        out(changeLine(c));
    if (r.excluded > 0)
        out(excludedFoldersText(r.excluded) + QLatin1Char('.'));
    if (!r.unreadable.isEmpty()) {
        out(unreadableFoldersText(r.unreadable.size()) +
            QStringLiteral("; what the catalogue holds in them is not compared."));
    }
    // Printed even when nothing changed, so the text form always ends with the totals.
    out(QStringLiteral("%1 added, %2 removed, %3 changed.")
            .arg(r.added)
            .arg(r.removed)
            .arg(r.changed));
}

}  // namespace

// Whatever prevents a comparison ends in kTrouble, never kChanged, so a script can tell a medium
// that differs from one that could not be compared.
int runDiff(const Invocation& a, Context& c) {
    const QString folder = a.argument(0);
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("%1 is not a folder.").arg(safe(folder)));
        return kTrouble;
    }
    if (ownCatalogMissing(c))
        return kTrouble;
    LinuxDriveSystem drives(settingsPathOf(c.state));
    VolumeDiffRequest request;
    request.databasePath = c.state.DatabasePath;
    request.folder = folder;
    // The walk's listing goes to the data folder, but a command that reads
    // does not make it: without one the system's temporary folder takes it.
    request.dataFolder =
        QFileInfo(c.state.dataFolder).isDir() ? c.state.dataFolder : QDir::tempPath();
    request.walkOptions.exclude = excludedFolders(a, c);
    // The handler gets the same flag as run(), so it has to be in place before the walk starts; an
    // interrupted run comes back as End::Aborted.
    installInterruptHandler(c.state.AbortFlag);
    const VolumeDiffResult r = VolumeDiff::run(request, drives, c.state.AbortFlag);
    using End = VolumeDiffResult::End;
    switch (r.end) {
        case End::NoId:
            // A disc is known by its serial number and other media by their marker file, so the
            // drive type decides which of the two is reported as lacking.
            if (r.driveType == kDriveCdRom) {
                fail(QStringLiteral("the serial number of the disc in %1 cannot be read; it "
                                    "cannot be compared with a catalogue.")
                         .arg(safe(folder)));
            } else {
                fail(QStringLiteral("%1 holds no marker file %2: it has not been catalogued. "
                                    "Nothing was written to it.")
                         .arg(safe(folder), MarkerFile::kFileName));
            }
            return kTrouble;
        case End::NotCatalogued:
            fail(QStringLiteral("the volume in %1 (id %2) is not in the catalog %3.")
                     .arg(safe(folder), safe(r.volumeId), c.state.DatabasePath));
            return kTrouble;
        // Changes found before the interruption are not printed.
        case End::Aborted:
            return kInterrupted;
        case End::Failed:
            fail(r.message);
            return kTrouble;
        case End::Compared:
            break;
    }
    printResult(r, folder, c.json);
    // Only the changes decide between 0 and 1; excluded or unreadable folders alone leave the
    // status at 0.
    return r.changes.empty() ? kSame : kChanged;
}

}  // namespace kadrix::cli
