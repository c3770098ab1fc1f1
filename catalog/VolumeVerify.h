#pragma once

#include "catalog/FolderExclusion.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kadrix {

class Progress;

enum class VerifyStatus { Damaged, Modified, Missing, New, Unreadable, Moved };

// "damaged", "modified", "missing", "new", "unreadable", "moved".
[[nodiscard]] QString verifyStatusName(VerifyStatus status);

// One file that is not as its catalogue says.
struct VerifyProblem {
    QByteArray path;  // from the root, "/" between names; moved: where it was
    VerifyStatus status = VerifyStatus::Missing;
    QByteArray newPath;  // moved: where it is now
    QString detail;      // unreadable: the system's error; modified: what changed
};

struct VerifyRequest {
    QString databasePath;
    QString tableName;
    QString folder;  // where the medium is
    // Contents are read until this much time has passed; the next run goes
    // on with the files checked longest ago. None: every hashed file.
    std::optional<std::chrono::milliseconds> maxTime;
    // The time since the run began, as maxTime is measured; from any thread.
    // Empty: the steady clock.
    std::function<std::chrono::milliseconds()> elapsed;
    int readers = 0;  // files read at once; 0: by the device
    std::shared_ptr<const FolderExclusion> exclude;
};

struct VerifyResult {
    enum class End {
        Verified,     // every check this run meant to make was made
        TimeLimit,    // maxTime ran out; the rest waits for the next run
        Interrupted,  // the user stopped it
        MediumGone,   // the folder went away during the run
        Failed,       // the catalog could not be read or the folder opened
    };
    End end = End::Failed;
    QString message;  // Failed, MediumGone: what happened
    QString tableName;
    // The catalogue holds content hashes for the volume (else presence, size
    // and date alone were checked).
    bool contentsChecked = false;
    std::int64_t files = 0;               // file rows of the catalogue
    std::int64_t verified = 0;            // files checked this run
    std::int64_t contentsRead = 0;        // of them, read and compared with their hash
    std::int64_t bytes = 0;               // read this run
    std::int64_t contentsLeft = 0;        // hashed files left for a later run
    std::int64_t notHashed = 0;           // catalogued files without a stored hash
    std::vector<VerifyProblem> problems;  // sorted by path
    // When the files' contents were last checked, over the hashed files after
    // this run: the oldest and the median check (seconds since 1970 UTC), and
    // how many catalogued files were never checked.
    std::optional<std::int64_t> oldestCheck, medianCheck;
    std::int64_t neverChecked = 0;
    std::int64_t started = 0;  // seconds since 1970 UTC
    std::int64_t durationMs = 0;
    std::int64_t historyId = 0;  // the stored verification, 0 when none was stored

    [[nodiscard]] std::int64_t count(VerifyStatus status) const;
    // "complete", "time limit", "interrupted", "medium gone" (as stored).
    [[nodiscard]] QString endName() const;
};

// Verifies a medium against its catalogue: walks the folder for files that
// are new, checks every catalogued file's presence, size and date, and reads
// the hashed ones (longest unchecked first) for their content. The volume's
// catalogue is not changed: the run stores its history and each read file's
// check date alone. Never throws.
namespace VolumeVerify {

[[nodiscard]] VerifyResult run(const VerifyRequest& request, Progress& progress);

}  // namespace VolumeVerify

}  // namespace kadrix
