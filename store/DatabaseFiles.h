#pragma once

#include "store/Outcome.h"
#include "store/Progress.h"

#include <QString>

#include <cstdint>

namespace kadrix {

// The outcome of an operation on a whole database file. On failure, error
// names the file and the reason, for a message or the command line.
using DatabaseFileResult = Outcome;

// The template is copied in blocks of this many bytes, events running after each.
inline constexpr std::int64_t kCopyBlockSize = 32000;

// Makes targetPath a byte-for-byte copy of the template (an empty catalog
// database), replacing a file already there whole. The copy goes to a
// temporary file in the target's folder and is renamed into place only when
// complete, so a failure leaves no partial database and an existing file
// untouched. After each block: setValue(bytes copied so far) and pumpEvents(1);
// the range is set to the template's size first.
[[nodiscard]] DatabaseFileResult newDatabase(const QString& templatePath, const QString& targetPath,
                                             Progress& progress);

// Compacts the catalog database under its CatalogLock (while another run
// holds it the compaction is refused, not queued): scratch files
// a killed compaction left beside it are removed, the database is written
// compacted (VACUUM INTO) into a scratch file of its own made beside it by
// exclusive creation, flushed, and renamed over the database in one atomic
// step, so there is never a moment without a database. On any failure the
// database stays as it was; no scratch file is left behind either way. No
// connection to the database may be open meanwhile.
[[nodiscard]] DatabaseFileResult compactDatabase(const QString& databasePath);

// The name of a compaction's scratch file beside the database, with
// "XXXXXX" standing for its six unique characters.
[[nodiscard]] QString compactionScratchPattern(const QString& databasePath);

// Whether the file opens as a catalog database (an SQLite file holding the
// Index table), so that a failed open can keep the previous database.
[[nodiscard]] DatabaseFileResult checkCatalogDatabase(const QString& databasePath);

}  // namespace kadrix
