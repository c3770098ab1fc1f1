/*
 * Brings the connected volumes of a catalog up to date in one pass. The run first reads the volume
 * list and the connected media under a single read snapshot into a plan, then lets that connection
 * go before it touches a medium. Each connected volume is compared with its catalogue and
 * catalogued again only when the compare can't show it to be unchanged. The results gather in a
 * summary, in list order, which the text function turns into one line.
 */
#include "catalog/ConnectedUpdate.h"

#include "catalog/ConnectedVolumes.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/StoredVolume.h"
#include "catalog/VolumeDiff.h"
#include "catalog/VolumeRecatalogue.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "store/Progress.h"
#include "store/ReadTransaction.h"
#include "volumes/VolumeList.h"

namespace kadrix {

int ConnectedUpdateSummary::count(VolumeUpdate::End end) const {
    int n = 0;
    for (const VolumeUpdate& v : volumes)
        n += v.end == end ? 1 : 0;
    return n;
}

// One refused claim and one failure give "failed 2", so the four numbers still add up to the
// volumes in the summary when each has one of these five ends.
QString connectedUpdateText(const ConnectedUpdateSummary& s) {
    using End = VolumeUpdate::End;
    // A refused claim is a volume that could not be updated.
    return QStringLiteral("Updated %1, unchanged %2, absent %3, failed %4")
        .arg(s.count(End::Updated))
        .arg(s.count(End::Unchanged))
        .arg(s.count(End::Absent))
        .arg(s.count(End::Failed) + s.count(End::Claimed));
}

namespace {

struct Planned {
    VolumeListEntry entry;
    // Empty when no connected medium was matched to the entry's table.
    std::optional<ConnectedVolume> connected;
};

// The medium against its catalogue, writing nothing: true when nothing changed.
bool unchanged(const ConnectedUpdateRequest& request, const VolumeUpdate& v,
               LinuxDriveSystem& drives) {
    VolumeDiffRequest diff;
    diff.databasePath = request.databasePath;
    diff.folder = v.mountPoint;
    diff.dataFolder = request.dataFolder;
    // What the volume's catalogue leaves out is not a removal.
    diff.walkOptions.exclude =
        volumeExclusionsFor(request.databasePath, request.settingsPath, v.tableName);
    // An atomic can't be copied, so a request without a cancel flag needs a lasting object to
    // refer to; this one stays false.
    static const std::atomic<bool> never{false};
    const VolumeDiffResult r =
        VolumeDiff::run(diff, drives, request.cancel ? *request.cancel : never);
    // A compare that did not finish, or that matched another table, also yields false, so the
    // volume goes on to be catalogued rather than being reported as unchanged.
    return r.end == VolumeDiffResult::End::Compared &&
           r.tableName.compare(v.tableName, Qt::CaseInsensitive) == 0 && r.added == 0 &&
           r.removed == 0 && r.changed == 0;
}

// Fills in the counts, conflict and end of `v`. `aborted` is written only on the failing ends, so
// the caller must set it to false beforehand.
void catalogue(const ConnectedUpdateRequest& request, VolumeUpdate& v, LinuxDriveSystem& drives,
               Prompter& prompter, Progress& progress, bool& aborted) {
    RecatalogueRequest c;
    c.databasePath = request.databasePath;
    c.dataFolder = request.dataFolder;
    c.settingsPath = request.settingsPath;
    c.tableName = v.tableName;
    c.volumeName = v.name;
    c.folder = v.mountPoint;
    c.walkOptions.exclude =
        volumeExclusionsFor(request.databasePath, request.settingsPath, v.tableName);
    const RecatalogueResult r = VolumeRecatalogue::run(c, drives, prompter, progress);
    using End = RecatalogueResult::End;
    v.folders = r.outcome.folders;
    v.files = r.outcome.files;
    v.conflict = r.outcome.conflict;
    switch (r.end) {
        case End::Completed:
            v.end = VolumeUpdate::End::Updated;
            break;
        case End::Claimed:
            v.end = VolumeUpdate::End::Claimed;
            break;
        // All three count as failed for this volume, but only an abort ends the whole run; after
        // the other two the next volume still gets its turn.
        case End::Aborted:
        case End::OtherVolume:
        case End::Failed:
            v.end = VolumeUpdate::End::Failed;
            v.message = r.message;
            aborted = r.end == End::Aborted;
            break;
    }
}

}  // namespace

ConnectedUpdateSummary ConnectedUpdate::run(const ConnectedUpdateRequest& request,
                                            LinuxDriveSystem& drives, Prompter& prompter,
                                            Progress& progress) {
    ConnectedUpdateSummary summary;
    std::vector<Planned> plan;
    try {
        Database db = Database::openForReading(request.databasePath);
        const ReadTransaction snapshot(db);
        const ConnectedMap connected = ConnectedVolumes::find(db, drives);
        for (VolumeListEntry& e : loadVolumeList(db, false)) {
            // Looked up before the push below, which moves the entry and its table name away.
            const auto it = connected.find(e.tableName);
            plan.push_back({std::move(e), it == connected.end()
                                              ? std::nullopt
                                              : std::optional<ConnectedVolume>(it->second)});
        }
    } catch (const DbError& e) {
        summary.error = e.message();
        return summary;
    }
    // Set only once the plan is complete; a database error returns earlier with `error` filled in.
    summary.opened = true;
    int count = 0;
    for (const Planned& p : plan)
        count += p.connected ? 1 : 0;
    int index = 0;
    for (const Planned& p : plan) {
        VolumeUpdate v;
        v.tableName = p.entry.tableName;
        v.name = p.entry.name;
        if (!p.connected) {
            summary.volumes.push_back(std::move(v));
            continue;
        }
        v.mountPoint = p.connected->mountPoint;
        // The index starts at 0 and skips absent volumes: with five volumes, two of them
        // connected, the calls get (0, 2) and (1, 2).
        if (request.starting)
            request.starting(index, count, v.name);
        ++index;
        bool aborted = false;
        if (unchanged(request, v, drives))
            v.end = VolumeUpdate::End::Unchanged;
        else
            catalogue(request, v, drives, prompter, progress, aborted);
        // Stored before the abort check, so the interrupted volume is in the summary while those
        // after it are not.
        summary.volumes.push_back(std::move(v));
        if (aborted || (request.cancel && request.cancel->load())) {
            summary.aborted = true;
            break;
        }
    }
    return summary;
}

}  // namespace kadrix
