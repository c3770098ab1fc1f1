#pragma once

#include "contents/ContentsTree.h"
#include "store/Database.h"
#include "store/OrphanDescriptions.h"
#include "store/Outcome.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// A description a re-catalogue left waiting, as people and scripts see it.
struct WaitingDescription {
    std::int64_t id = 0;
    QString tableName;
    // The entry's real path in the old catalogue, names joined by "/" from
    // the root ("/Docs/old.txt"; the root is "/"): what --attach and
    // --discard name it by.
    QString oldPath;
    QString shownPath;  // the stored PATH as people are shown it (size text included)
    QString description;
    QByteArray storedDescription;  // its bytes as kept, put back as they are
    std::int64_t since = 0;        // seconds since 1970, UTC
};

// A stored PATH's names as findEntryByPath names an entry: "/" between them.
[[nodiscard]] QString realPathOf(QByteArrayView storedPath);

// The waiting descriptions of one volume (empty: of every volume), by volume
// and in the order they were left. Throws DbError.
[[nodiscard]] std::vector<WaitingDescription> waitingDescriptions(Database& db,
                                                                  const QString& tableName = {});

// Those of a volume's waiting descriptions whose old path is the one given
// (names joined by "/" or "\", as findEntryByPath takes them): matched name
// for name exactly, or else without regard to case.
[[nodiscard]] std::vector<WaitingDescription> waitingAt(
    const std::vector<WaitingDescription>& waiting, const QString& oldPath);

struct AttachRequest {
    QString tableName;
    QString oldPath;  // of the waiting description
    QString newPath;  // of the entry that takes it
};

struct [[nodiscard]] AttachOutcome : Outcome {
    std::optional<WaitingDescription> attached;
    std::optional<ContentsNode> node;  // the entry as it reads afterwards
    std::int64_t stillWaiting = 0;     // others of the same old path, left waiting
};

// Puts the waiting description of oldPath (the one left first, when several
// wait there) on the entry at newPath and stops it waiting, in one
// transaction. Refused, changing nothing: no such waiting description, no
// such entry, or an entry that has a description of its own (it is never
// overwritten).
[[nodiscard]] AttachOutcome AttachOrphan(Database& db, const AttachRequest& request);

// Drops the volume's waiting descriptions of oldPath (none given: all of
// them), in one transaction; rows says how many went. An old path with none
// waiting is refused.
[[nodiscard]] Outcome DiscardOrphans(Database& db, const QString& tableName,
                                     const std::optional<QString>& oldPath);

}  // namespace kadrix
