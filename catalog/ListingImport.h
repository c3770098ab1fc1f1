#pragma once

#include "catalog/DriveWalker.h"
#include "catalog/RunStatus.h"
#include "store/CatalogSchema.h"
#include "store/Version.h"
#include "store/VolumeIdentity.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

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
    // ImportListing: an abort asked for after the last file line is honoured
    // up to the commit too (the command line's Ctrl-C); otherwise the abort
    // is tested at file lines alone. ImportWalk honours one up to the commit
    // always.
    bool abortUntilCommit = false;
    // ImportWalk: the marker file in the root is left out of the rows (and
    // so of the counts, the search and the root's size).
    bool leaveOutMarker = false;
    // How the volume is known without a marker; written down with the rows.
    std::optional<VolumeIdentityRecord> identity;
    // When descriptions no entry took were left waiting; invalid: the clock's.
    QDateTime now;
};

struct ImportResult {
    RunStatus status = RunStatus::Completed;
    QString message;  // why it failed
    std::int64_t folders = 0;
    std::int64_t files = 0;
    // ImportWalk: the folders the walk could not read in full (listing paths).
    QStringList unreadable;
    std::int64_t excluded = 0;  // ImportWalk: folders the walk left out
    // With carry: descriptions that followed moved files, and those left in
    // Description Temp (and waiting in Orphan Descriptions).
    std::int64_t followed = 0;
    std::int64_t leftInTemp = 0;
    // Completed: whether the catalog keeps content hashes at all, seen by the
    // import's own connection. Without any there is nothing to prune after
    // it, and no connection need be opened (each reads the whole schema).
    bool hashesKept = true;
};

// Turns a listing file into the volume's table and Index row, carrying the
// previous catalogue's descriptions over when asked, and marks the folders
// that hold sub-folders. Everything from emptying Description Temp to the
// marks is one transaction: an abort (tested after each file line), a
// malformed listing or an engine failure leaves the catalog exactly as it was.
// The listing file is deleted when the import completes.
[[nodiscard]] ImportResult ImportListing(const ImportRequest& request, Progress& progress);

// The drive an ImportWalk walks.
struct WalkSource {
    QString root;    // "x:\", as the listing names it
    QString folder;  // the folder the letter stands for
    DriveWalker::Options options;
    // Asked once the walk is complete, before anything is committed: a text
    // stops the import (Failed, with that message), the catalog as it was.
    std::function<QString()> check;
};

// The walk and the import at once: the walker appends its lines to the
// listing file (whose five header lines the caller wrote) as WalkDrive does,
// and hands every entry on to the import while it runs. The table, the
// Index row, the carried descriptions and the captions are those of
// WalkDrive followed by ImportListing; one transaction still holds it all,
// so an abort (honoured at any time up to the commit), a failed walk or an
// engine failure leaves the catalog exactly as it was. The captions follow
// the phases: "Recursing drive tree..." while the walk's rows come in,
// "Creating database..." for the indexes and the commit, which run on a
// thread of their own while this one keeps pumping events. The progress
// measures what belongs to the walked folder (see progressMeasure), and
// found() reports the counts and the folder reached. The listing file is
// deleted when the import completes or is aborted.
[[nodiscard]] ImportResult ImportWalk(const ImportRequest& request, const WalkSource& source,
                                      Progress& progress);

}  // namespace kadrix
