#pragma once

#include "catalog/CatalogCommand.h"
#include "catalog/DriveWalker.h"
#include "catalog/VolumeClaim.h"

#include <QString>

#include <functional>
#include <optional>

namespace kadrix {

class Database;
class LinuxDriveSystem;
class Progress;
class Prompter;

// What a volume's catalogue shows of how it was made, so that a new
// catalogue of it makes the same choices instead of dropping what the user
// asked for once.
struct CatalogueChoices {
    bool archives = false;  // archives were looked inside: the volume has archive marks
    bool hashes = false;    // content hashes were taken: the volume has stored hashes
};

// The volume's choices as the catalog holds them. Throws DbError.
[[nodiscard]] CatalogueChoices catalogueChoices(Database& db, const QString& tableName);

// Sets what a catalogue request does with archives and hashes from a volume's
// choices (hashes reuse the stored ones of unchanged files).
void applyChoices(const CatalogueChoices& choices, CatalogRequest& request);

struct RecatalogueRequest {
    QString databasePath;
    QString dataFolder;
    QString settingsPath;
    QString tableName;   // the catalogued volume the medium must be
    QString volumeName;  // its name, kept
    QString folder;      // where its medium is mounted
    // Folders left out, as by a catalogue; archives and hashing come from
    // the volume's own choices.
    DriveWalker::Options walkOptions;
    // Passed on to the catalog command (the window's busy state).
    std::function<void()> busyStarted;
    std::function<void(const CatalogOutcome&)> importEnded;
};

struct RecatalogueResult {
    // Completed: catalogued again; Claimed: the medium carries the volume's
    // marker but does not look like it, nothing replaced; OtherVolume: the
    // medium is another catalogued volume now, nothing replaced.
    enum class End { Completed, Claimed, OtherVolume, Aborted, Failed };
    End end = End::Failed;
    QString message;  // why it failed
    CatalogOutcome outcome;
    CatalogueChoices choices;  // what the run did with archives and hashes
};

// One catalogued volume catalogued again from the folder its medium is
// mounted at, with its descriptions kept (they follow moved files) and its
// own choices of archives and hashes, through the catalog command: the
// folder gets its drive letter as `kadrix-cli catalog FOLDER` gives it. A
// medium taken for another volume, or one that claims the volume without
// looking like it, is never catalogued as it.
namespace VolumeRecatalogue {

[[nodiscard]] RecatalogueResult run(const RecatalogueRequest& request, LinuxDriveSystem& drives,
                                    Prompter& prompter, Progress& progress);

}  // namespace VolumeRecatalogue

}  // namespace kadrix
