#pragma once

#include "store/Database.h"
#include "store/Outcome.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kadrix {

// The outcome of a change to the catalog's volumes; rows are the Index rows
// it touched.
using VolumeChange = Outcome;

// Removes a volume (its Index rows, indexes and table) in one transaction.
// ok only when afterwards neither the table nor an Index row of it is left;
// a volume that was already gone is ok with rows 0. Reserved names are refused.
[[nodiscard]] VolumeChange deleteVolume(Database& db, const QString& tableName);

struct RenameRequest {
    QString tableName;
    QString newName;
};

// A namesake: another volume whose stored name equals the new one without
// regard to case, so the name alone no longer names one volume.
struct VolumeNamesake {
    QString tableName;
    QString name;
};

struct [[nodiscard]] RenameResult : Outcome {
    std::vector<VolumeNamesake> namesakes;  // in the volume list's order
};

// Sets Index.name to the new name, exactly as given, in the row of the table
// (bound parameters, one transaction). rows 0 when no row has that table
// name; an empty new name is refused. After a rename, its namesakes.
[[nodiscard]] RenameResult renameVolume(Database& db, const RenameRequest& request);

}  // namespace kadrix
