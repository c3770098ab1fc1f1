#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kadrix {

// One stored verification of a volume against its catalogue
// (docs/content-hashes.md).
struct VerificationRecord {
    std::int64_t id = 0;  // given by add()
    QString tableName;
    std::int64_t started = 0;  // seconds since 1970 UTC
    std::int64_t durationMs = 0;
    std::int64_t files = 0;  // files checked
    std::int64_t bytes = 0;  // bytes read
    bool contentsChecked = false;
    // Why it ended: "complete", "time limit", "interrupted", "medium gone".
    QString ended;
    std::int64_t damaged = 0, modified = 0, missing = 0, added = 0, unreadable = 0, moved = 0;
};

// One problem a verification found.
struct VerificationProblem {
    QByteArray path;     // from the volume's root, "/" between the names
    QString status;      // "damaged", "modified", "missing", "new", "unreadable", "moved"
    QByteArray newPath;  // moved: where it is now
    QString detail;      // unreadable: the system's error; modified: what changed
};

namespace Verifications {

// Stores a verification with its problems (making the tables the first
// time); the caller owns the transaction. The record's id.
[[nodiscard]] std::int64_t add(Database& db, const VerificationRecord& record,
                               const std::vector<VerificationProblem>& problems);
// The volume's verifications, newest first; none when there is no table.
[[nodiscard]] std::vector<VerificationRecord> list(Database& db, const QString& tableName);
// The problems of one verification, in the order they were stored.
[[nodiscard]] std::vector<VerificationProblem> problems(Database& db, std::int64_t id);
// Removes a volume's history (its catalogue was deleted). No table: nothing.
void forgetVolume(Database& db, const QString& tableName);

}  // namespace Verifications

}  // namespace kadrix
