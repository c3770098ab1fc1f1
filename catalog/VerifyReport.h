#pragma once

#include "catalog/VolumeVerify.h"
#include "store/Verifications.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kadrix {

class LinuxDriveSystem;

// What the windows show of a verification and its history: the texts of a
// run's summary, read from the catalog without writing it. The command line
// prints the same facts (kadrix-cli verify and history).

// The statuses in the order the counts are given.
inline constexpr VerifyStatus kVerifyStatuses[] = {VerifyStatus::Damaged,    VerifyStatus::Modified,
                                                   VerifyStatus::Missing,    VerifyStatus::New,
                                                   VerifyStatus::Unreadable, VerifyStatus::Moved};

// "1 damaged, 0 modified, 0 missing, 0 new, 0 unreadable, 0 moved".
[[nodiscard]] QString verifyCountsText(const VerifyResult& result);

// The summary of a run, a sentence a line: what was checked, whether the
// contents were, how old the checks are, and why a run ended early. `now`
// (seconds since 1970 UTC) is what the ages count from.
[[nodiscard]] QStringList verifySummaryLines(const VerifyResult& result, const QString& volumeName,
                                             const QString& folder, std::int64_t now);

// A path of the medium as a list shows it: its bytes as the system names
// files, control characters (a name may hold a line break) each as U+FFFD.
[[nodiscard]] QString shownMediumPath(const QByteArray& path);

// What a list shows beside a problem's path: "-> new path" for a moved file,
// the system's error for an unreadable one, what changed for a modified one.
[[nodiscard]] QString problemDetailText(const VerificationProblem& problem);

// The problems of a run as the history stores them.
[[nodiscard]] std::vector<VerificationProblem> storedProblems(const VerifyResult& result);

// A run of the history is partial when it did not end complete (a time
// limit, the user, a medium gone): its counts cover what it reached.
[[nodiscard]] bool isPartial(const VerificationRecord& run);
// "complete", or the end and "partial" ("interrupted, partial"), with
// ", contents not checked" when the volume had no hashes.
[[nodiscard]] QString runEndText(const VerificationRecord& run);

// The history of a volume, newest first, or why it could not be read.
struct VerificationHistory {
    std::vector<VerificationRecord> runs;
    QString error;
};
[[nodiscard]] VerificationHistory readVerificationHistory(const QString& databasePath,
                                                          const QString& tableName);
// The problems of one stored run; none when it cannot be read.
[[nodiscard]] std::vector<VerificationProblem> readVerificationProblems(const QString& databasePath,
                                                                        std::int64_t id);

// When each volume was last verified, by table name in lower case, as
// kadrix-cli verify --due counts runs (a run cut short by the user or a lost
// medium is none); none for a volume never verified. Throws DbError.
[[nodiscard]] std::map<QString, std::optional<std::int64_t>> lastVerifications(
    Database& db, const std::vector<QString>& tables);

// A volume due for verification, with the name the volume list shows.
struct DueVolumeEntry {
    QString name;
    QString tableName;
    std::optional<std::int64_t> last;
};
// The volumes not verified within `days` or never, as kadrix-cli verify
// --due lists them (never verified first, then the oldest). Throws DbError.
[[nodiscard]] std::vector<DueVolumeEntry> readDueVolumes(const QString& databasePath, bool autoCap,
                                                         double days, std::int64_t now);
// "Disk: last verified 2026-12-01 10:00" or "Disk: never verified".
[[nodiscard]] QString dueVolumeLine(const DueVolumeEntry& entry);

// Where the medium of a volume is mounted now, as the volume list marks
// connected volumes; empty when it is not connected or the catalog cannot
// be read.
[[nodiscard]] QString connectedFolderOf(const QString& databasePath, LinuxDriveSystem& drives,
                                        const QString& tableName);

// A moment as the texts give it: the local date and time, "2026-12-21 07:30".
[[nodiscard]] QString verifyTimeText(std::int64_t secondsSince1970);

}  // namespace kadrix
