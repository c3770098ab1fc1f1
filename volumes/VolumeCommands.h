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
    // A name another volume has already is refused (nameTaken) unless the
    // user agreed to share it: the name alone would no longer name one volume.
    bool shareName = false;
};

// A namesake: another volume whose stored name equals the new one without
// regard to case, so the name alone no longer names one volume.
struct VolumeNamesake {
    QString tableName;
    QString name;
};

struct [[nodiscard]] RenameResult : Outcome {
    std::vector<VolumeNamesake> namesakes;  // in the volume list's order
    bool nameTaken = false;                 // refused for its namesakes; nothing was changed
};

// The volumes other than the table's whose stored name equals name without
// regard to case, in the volume list's order. Only reads.
[[nodiscard]] std::vector<VolumeNamesake> findNamesakes(Database& db, const QString& tableName,
                                                        const QString& name);

// Sets Index.name to the new name, exactly as given, in the row of the table
// (bound parameters, one transaction). rows 0 when no row has that table
// name; an empty new name is refused, and so is a name other volumes have
// unless request.shareName (nameTaken, namesakes filled, nothing written).
// After a rename, its namesakes.
[[nodiscard]] RenameResult renameVolume(Database& db, const RenameRequest& request);

// renameVolume on the catalog at databasePath, under the catalog's lock
// (CatalogLock) from the first look to the commit. It is looked at on a
// read-only handle first and opened for writing only when the rename changes
// something: a volume that is not there (a failure: nothing was renamed),
// its own name again or a refused name leave the file as it was, byte for
// byte and its time too (a first writing open would switch an older
// catalog's journal mode).
[[nodiscard]] RenameResult renameVolumeInCatalog(const QString& databasePath,
                                                 const RenameRequest& request);

}  // namespace kadrix
