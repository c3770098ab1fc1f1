#pragma once

#include "catalog/RunStatus.h"
#include "store/CatalogSchema.h"
#include "store/Version.h"

#include <QString>

#include <cstdint>

namespace kadrix {

class Progress;

struct ImportRequest {
    QString databasePath;
    QString listingPath;
    QString tableName;  // the volume's table, as volumeTableName gives it
    int volumeType = kDriveUnknown;
    bool carry = false;  // carry descriptions of the previous catalogue over
    // With carry: a description whose file moved goes to it in its new place.
    bool follow = true;
    double versionNumber = kVersionNumber;
    // An abort asked for after the last file line is honoured up to the
    // commit too (the command line's Ctrl-C); the window keeps the abort
    // test at file lines alone.
    bool abortUntilCommit = false;
};

struct ImportResult {
    RunStatus status = RunStatus::Completed;
    QString message;  // why it failed
    std::int64_t folders = 0;
    std::int64_t files = 0;
    // With carry: descriptions that followed moved files, and those left in
    // Description Temp.
    std::int64_t followed = 0;
    std::int64_t leftInTemp = 0;
};

// Turns a listing file into the volume's table and Index row, carrying the
// previous catalogue's descriptions over when asked, and marks the folders
// that hold sub-folders. Everything from emptying Description Temp to the
// marks is one transaction: an abort (tested after each file line), a
// malformed listing or an engine failure leaves the catalog exactly as it was.
// The listing file is deleted when the import completes.
[[nodiscard]] ImportResult ImportListing(const ImportRequest& request, Progress& progress);

}  // namespace kadrix
