#pragma once

#include "catalog/FileHash.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kadrix {

class Database;
class Progress;

// A file row of a volume table, with its real path from the root.
struct CataloguedFile {
    QByteArray path;  // "/2024/July/IMG.JPG"
    std::int64_t size = 0;
    std::optional<std::int64_t> mtime;  // whole seconds, when the table has them
    std::int64_t indexKey = 0;          // the row's INDEXKEY
};

// Whole seconds of a time in nanoseconds, rounded down, as MTIME keeps it.
[[nodiscard]] std::int64_t secondsOf(std::int64_t ns);

// The volume's file rows in INDEXKEY order (the walk's directory order).
[[nodiscard]] std::vector<CataloguedFile> loadCataloguedFiles(Database& db,
                                                              const QString& tableName);

// Reads `paths` below the folder open at rootFd with `readers` threads at
// once (one: strictly in the given order), results in the paths' order.
// `tick` is called on the caller's thread about ten times a second with the
// bytes read so far; it returns false to stop (the files not yet begun are
// then Cancelled, as they are once `startNext`, asked by the readers before
// each file from their own threads, says no).
[[nodiscard]] std::vector<FileHashResult> hashFiles(
    int rootFd, const std::vector<QByteArray>& paths, int readers,
    const std::function<bool(std::int64_t bytes)>& tick,
    const std::function<bool()>& startNext = {});

struct HashPassRequest {
    QString databasePath;
    QString tableName;
    QString folder;       // the medium's root, as walked
    bool rehash = false;  // read every file, reuse nothing
    int readers = 0;      // files read at once; 0: by the device (hashReadersFor)
    // The pass commits after this many files, so that a stopped run keeps
    // what it did and the next one goes on from there.
    int commitEvery = 2000;
};

struct HashPassOutcome {
    bool completed = false;  // every file was considered (none left by a stop)
    bool stopped = false;    // the user stopped it; what was committed stays
    QString failure;         // the catalog could not be written or the folder opened
    int readers = 0;
    std::int64_t files = 0;       // file rows of the volume
    std::int64_t hashed = 0;      // read and stored now
    std::int64_t reused = 0;      // size, time and inode unchanged: the stored hash kept
    std::int64_t unreadable = 0;  // recorded as unreadable
    std::int64_t skipped = 0;     // not regular files (links, FIFOs, devices) or gone
    std::int64_t bytes = 0;       // read now
    QList<QByteArray> changed;    // moved while read: reported, not stored
    QList<QByteArray> unreadablePaths;
};

// The hash pass after a volume's tree is stored: every file row's content
// hash, in the catalog's Hashes table, reusing a stored one for a file whose
// size, modification time and inode are unchanged. Rows of files the table
// no longer holds are removed. Never throws.
namespace HashPass {

[[nodiscard]] HashPassOutcome run(const HashPassRequest& request, Progress& progress);

// After a catalogue without hashing: the stored hashes of files the new
// table no longer holds, or holds with another size or time, are removed,
// so that no stale hash is taken for the file. A catalog without hashes is
// not touched. Throws DbError.
void prune(Database& db, const QString& tableName);

}  // namespace HashPass

// "Hashed 120 files (2.5 GB, 12 reused, 1 unreadable)": how a pass's end says it.
[[nodiscard]] QString hashPassText(const HashPassOutcome& outcome);

}  // namespace kadrix

namespace kadrix {

// The lines of a volume's manifest, in path order, each as xxhsum -H2 writes
// it: 32 hex digits, two blanks, the path from the medium's root without its
// leading "/" (so `xxhsum -c` checks it from the root). A path holding a line
// break cannot be written so and is left out, counted in `leftOut`; files
// without a hash that belongs to their catalogued size and date too.
[[nodiscard]] std::vector<QByteArray> manifestLines(Database& db, const QString& tableName,
                                                    std::int64_t& leftOut);

}  // namespace kadrix
