#pragma once

#include "catalog/DriveWalker.h"
#include "catalog/HashPass.h"
#include "catalog/MediaPass.h"
#include "catalog/VolumeClaim.h"
#include "store/Version.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kadrix {

class Database;
class DriveSystem;
class Progress;
class Prompter;

inline const QString kNoIdMessage = QStringLiteral(
    "Error:  Cannot establish a marker file on volume, OR retrieve a serial number... Cannot "
    "catalog this volume!");
inline const QString kNoNameMessage =
    QStringLiteral("No volume description entered.  Won't catalog volume.");
inline const QString kAbortedMessage = QStringLiteral("Aborted by user...");
inline const QString kNamePrompt = QStringLiteral("Enter a descriptive name for this volume...");
inline const QString kNameTitle = QStringLiteral("Volume Description");
inline const QString kNameDefault = QStringLiteral("Archive");

// The volume as the run found it, before a name is asked or anything written.
struct IdentifiedVolume {
    QString tableName;
    bool known = false;  // a volume of that id is in Index
    QString storedName;  // its name there
};

// What the caller makes of it: go on (with the carry flag changed when set) or stop.
struct IdentifiedAnswer {
    bool proceed = true;
    std::optional<bool> carry;
};

// The answer to a medium whose marker names a volume it does not look like:
// catalogue it as that volume (its catalogue replaced, descriptions kept as a
// re-catalogue keeps them), as a new volume of its own, or not at all.
enum class ClaimAnswer { Replace, NewVolume, Cancel };

struct CatalogOutcome;

struct CatalogRequest {
    QString databasePath;
    // The listing the walk writes and the import reads. Empty: the run makes
    // its own in dataFolder, locked while in use (ListingLock), so that runs
    // beside each other never share one and a killed run's is removed later.
    QString listingPath;
    QString dataFolder;
    // The settings file, where a completed run stamps the drive letter's
    // mapping as used; empty: no stamp.
    QString settingsPath;
    QString drive;       // "e:" or "e:\" (only the letter counts)
    bool carry = false;  // "Save Descriptions?" ticked or greyed
    bool follow = true;  // with carry: descriptions follow moved files
    // An abort is honoured up to the import's commit, not only at file lines.
    bool abortUntilCommit = false;
    // A name given in advance (the command line): used for a volume not yet
    // in the catalog instead of asking.
    std::optional<QString> volumeName;
    std::chrono::milliseconds driveWait{15000};
    double versionNumber = kVersionNumber;
    QDateTime now;  // local date and time; invalid: the clock's
    DriveWalker::Options walkOptions;
    // Called when the run turns busy (the listing is written and the walk
    // starts): the window sets the hourglass and BusyFlag there.
    std::function<void()> busyStarted;
    // Called once the walk and the import have ended (completed, aborted or
    // failed), before the end's message is shown: the window restores itself
    // here, so that "Aborted by user..." or a failure comes after it.
    std::function<void(const CatalogOutcome&)> importEnded;
    // Called once after identification and the Index lookup, on the run's
    // own connection: the caller may ask or warn here, and may stop the run
    // (it then ends Cancelled, with no message of its own).
    std::function<IdentifiedAnswer(Database&, const IdentifiedVolume&)> identified;
    // Asked, before `identified`, when the medium's marker names a catalogued
    // volume that the medium does not look like (checkVolumeClaim). Unset:
    // the run stops (Cancelled), the catalog as it was, the outcome holding
    // the conflict. A medium is never taken for another volume unasked.
    std::function<ClaimAnswer(const VolumeConflict&)> claimConflict;
    // Catalogue the medium as a new volume whatever its marker says
    // (GiveNewVolumeId): no claim is checked.
    bool newId = false;
    // Content hashes after the tree is stored: none, reusing the stored hash
    // of an unchanged file, or every file read anew.
    enum class Hashing { None, Hash, Rehash };
    Hashing hashing = Hashing::None;
    int hashReaders = 0;  // files read at once; 0: by the device
    // Photo and music details read after the tree is stored (and after the
    // hashes, when asked for both).
    bool mediaDetails = false;
    // The folder the drive letter was given for (the command line's); when
    // set, the run stops, leaving the catalog as it was, once the letter
    // stands for another folder (another run took it meanwhile).
    QString folder;
};

struct CatalogOutcome {
    enum class End { Completed, Aborted, NotIdentified, NoName, Failed, Cancelled };
    End end = End::Failed;
    QString tableName;  // the volume's table (empty when not identified)
    QString volumeName;
    int driveType = 0;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    // With descriptions carried: how many followed moved files, and how many
    // no entry took (left in Description Temp, and waiting in Orphan
    // Descriptions until the user attaches or discards them).
    std::int64_t descriptionsFollowed = 0;
    std::int64_t descriptionsLeft = 0;
    QString message;  // the last message shown, if any
    // Folders the walk could not read in full (listing paths): the volume is
    // catalogued without them, their sizes marked unknown.
    QStringList unreadable;
    std::int64_t excluded = 0;  // folders the walk left out (walkOptions.exclude)
    // The medium claimed a volume it did not look like (whatever the answer).
    std::optional<VolumeConflict> conflict;
    // The hash pass, when the run was asked for hashes and its import completed.
    std::optional<HashPassOutcome> hashes;
    // The details pass, when the run was asked for details and its import completed.
    std::optional<MediaPassOutcome> details;
    // True when the catalog changed (only after a completed import).
    [[nodiscard]] bool catalogChanged() const { return end == End::Completed; }
};

// The name the name prompt proposes: the medium's label, else kNameDefault.
[[nodiscard]] QString nameProposal(const QString& label);

// "N folders could not be read" (empty for none): how a run's end says it.
[[nodiscard]] QString unreadableFoldersText(qsizetype count);

// "Catalogued "Photos": 12 folders, 345 files in 2.5 s": how a completed
// run's end says what it did, numbers in the locale's form.
[[nodiscard]] QString catalogDoneText(const CatalogOutcome& outcome,
                                      std::chrono::milliseconds elapsed, const QLocale& locale);
// "3 descriptions left waiting (kadrix-cli orphans)" (empty for none): what a
// completed re-catalogue's end adds for the descriptions no entry took.
[[nodiscard]] QString descriptionsWaitingText(std::int64_t count, const QLocale& locale);
// "12 folders, 345 files: e:\A\B\": what a running walk has found so far.
[[nodiscard]] QString catalogFoundText(std::int64_t folders, std::int64_t files,
                                       const QString& folder, const QLocale& locale);

// The catalog command without its window: waits for the drive, measures and
// identifies the volume, finds or asks its name, writes the listing header,
// walks, imports, and reports an abort or a failure, with every message
// shown through the prompter. The window reloads its lists from the outcome.
namespace CatalogCommand {

[[nodiscard]] CatalogOutcome run(const CatalogRequest& request, DriveSystem& drives,
                                 Prompter& prompter, Progress& progress);

}  // namespace CatalogCommand

}  // namespace kadrix
