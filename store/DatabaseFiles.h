#pragma once

#include "store/Outcome.h"
#include "store/Progress.h"

#include <QString>
#include <QStringList>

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
// holds it longer than a writer waits, the compaction is refused, naming
// that run): scratch files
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

// What a new database does with a file already at its place.
enum class ExistingFile {
    Refuse,      // nothing is written
    Replace,     // replaced whole, in one step
    KeepBackup,  // only a catalog is replaced, and it is kept (with its log) as a backup first
};

// The command "new": a catalog database made from the template.
struct NewDatabaseRequest {
    QString templatePath;
    QString targetPath;
    ExistingFile existing = ExistingFile::Refuse;
};

struct NewDatabaseResult {
    // Refused: KeepBackup found something that is not a catalog (a folder,
    // a photo, a text) where the new database would go; nothing was written.
    enum class Status { Created, Exists, Refused, Failed };
    Status status = Status::Failed;
    QString error;       // Refused, Failed: why, naming the file
    QString backupPath;  // the file kept from the one replaced; empty when none

    [[nodiscard]] explicit operator bool() const noexcept { return status == Status::Created; }
};

// Whether a new database at path would take the place of something: a file,
// or a link even where it points nowhere.
[[nodiscard]] bool databaseFileExists(const QString& path);

// The n-th name a replaced catalog is kept under: FILE.bak for 0, then
// FILE.1.bak, FILE.2.bak, ...
[[nodiscard]] QString backupPathFor(const QString& path, int n);

// Makes the new database by newDatabase, following request.existing where
// a file is there already (Exists when refused), under the catalog's lock
// (CatalogLock; Failed, naming the run that holds it, when it stays busy).
// With KeepBackup only a catalog database is replaced (anything else is
// Refused, untouched); the new database is made complete beside it first,
// the old one's log is folded into it (Failed while another connection keeps
// it open); then the old file gets the first free backup name
// (backupPathFor) as a second link, and the new one is renamed over its
// name: at every moment the name names a whole catalog, the old or the new,
// and a failure leaves the old file where it was. Where the file system has
// no links, the old file is renamed to the backup name and the new one to
// its name. No earlier backup is replaced; files FILE.newPID a killed run
// left are removed.
[[nodiscard]] NewDatabaseResult createDatabase(const NewDatabaseRequest& request,
                                               Progress& progress);

// The command "compact": the catalog's file compacted by compactDatabase,
// after the catalog opened as every command opens it (the open refuses what
// is no database, naming the file) and passed the integrity check.
struct CompactResult {
    bool ok = false;
    QString error;          // for a person, naming the file
    QString detail;         // the engine's own text where it had one, for --verbose
    std::int64_t size = 0;  // the compacted file's size in bytes
    // The integrity check's findings when the catalog is damaged: then it
    // is not compacted, and kept as it is.
    QStringList damage;

    [[nodiscard]] explicit operator bool() const noexcept { return ok; }
};
[[nodiscard]] CompactResult compactCatalog(const QString& databasePath);

// Whether the file opens as a catalog database (an SQLite file holding the
// Index table), so that a failed open can keep the previous database.
[[nodiscard]] DatabaseFileResult checkCatalogDatabase(const QString& databasePath);

}  // namespace kadrix
