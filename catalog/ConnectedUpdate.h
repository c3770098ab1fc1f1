#pragma once

#include "catalog/VolumeClaim.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kadrix {

class LinuxDriveSystem;
class Progress;
class Prompter;

// What became of one catalogued volume in an update of the connected ones.
struct VolumeUpdate {
    // Updated: re-catalogued; Unchanged: the medium matches its catalogue,
    // which is left as it is; Absent: not connected, left untouched; Claimed:
    // its medium's marker names it but the medium does not look like it, so
    // nothing was replaced; Failed: the run could not be done (message).
    enum class End { Updated, Unchanged, Absent, Claimed, Failed };
    End end = End::Absent;
    QString tableName;
    QString name;
    QString mountPoint;  // empty when absent
    std::int64_t folders = 0;
    std::int64_t files = 0;
    QString message;
    std::optional<VolumeConflict> conflict;
};

struct ConnectedUpdateRequest {
    QString databasePath;
    QString dataFolder;
    QString settingsPath;
    // Read by the comparison before each volume (the walk's abort).
    const std::atomic<bool>* cancel = nullptr;
    // Before each connected volume: its place among them, for one overall progress.
    std::function<void(int index, int count, const QString& name)> starting;
};

struct ConnectedUpdateSummary {
    bool opened = false;                // the catalog could be read
    QString error;                      // why not
    bool aborted = false;               // the user stopped it; the volumes after it are not listed
    std::vector<VolumeUpdate> volumes;  // in the volume list's order
    [[nodiscard]] int count(VolumeUpdate::End end) const;
};

// "Updated 1, unchanged 2, absent 3, failed 0": how a summary is said.
[[nodiscard]] QString connectedUpdateText(const ConnectedUpdateSummary& summary);

// Re-catalogues every connected catalogued volume, one after another, with
// descriptions kept (as a re-catalogue keeps them): each medium is first
// compared with its catalogue, and only one that changed is catalogued again,
// through the catalog command. A medium that claims to be a volume it does
// not look like is reported, never taken for it.
namespace ConnectedUpdate {

[[nodiscard]] ConnectedUpdateSummary run(const ConnectedUpdateRequest& request,
                                         LinuxDriveSystem& drives, Prompter& prompter,
                                         Progress& progress);

}  // namespace ConnectedUpdate

}  // namespace kadrix
