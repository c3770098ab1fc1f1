#pragma once

#include <QString>

#include <functional>

namespace kadrix {

// How long a writer waits for another run's lock before it gives up and
// says which run holds it: as long as a statement waits for the engine's
// own lock.
inline constexpr int kCatalogLockWaitMs = 5000;

// The one lock every writer of a catalog takes before it opens the catalog
// for writing (a catalogue, a description, a rename, a delete, a compaction,
// a new catalog in its place), so that no two changes interleave: a
// compaction or a new catalog renames a whole file over the catalog, and a
// change made meanwhile on the old file would be lost. A writer that opens
// its connection while holding the lock is on the file now at the catalog's
// name, and stays so until it lets go.
//
// The lock is an flock on a file beside the catalog (FILE.lock), never on
// the catalog itself: closing any descriptor of the catalog would drop the
// engine's own locks on it. The holder writes its run's name and process id
// into that file, for the message of a run that waits in vain; the text is
// read for that message alone. The file goes when the lock is let go. The
// engine's locks are separate; readers never wait.
class CatalogLock {
public:
    // Tries to take the lock once.
    explicit CatalogLock(const QString& catalogPath);
    ~CatalogLock();
    CatalogLock(const CatalogLock&) = delete;
    CatalogLock& operator=(const CatalogLock&) = delete;

    // Tries again when not held; true once held.
    [[nodiscard]] bool tryLock();
    // Tries until held, for at most waitMs; between tries keepWaiting (when
    // given) is called, and returning false ends the wait (an abort).
    [[nodiscard]] bool wait(int waitMs = kCatalogLockWaitMs,
                            const std::function<bool()>& keepWaiting = {});
    [[nodiscard]] bool held() const { return m_fd >= 0; }
    // Another run holds it (as opposed to a file that cannot be made).
    [[nodiscard]] bool busy() const;
    // The lock cannot be made because the catalog's folder is missing or
    // cannot be written: nobody can change a catalog there, and a writer's
    // open finds it missing or read-only and says so.
    [[nodiscard]] bool placeUnwritable() const;
    // The errno of the last failed try.
    [[nodiscard]] int error() const { return m_error; }
    // Why the lock is not held, as a message naming the catalog: "the
    // catalog FILE is busy: kadrix-cli compact (process 1234) is changing
    // it; ...", or the system's reason.
    [[nodiscard]] QString refusal() const;
    // The run that holds the lock as its record names it
    // ("kadrix-cli compact (process 1234)"), or "another run" when it
    // cannot be read.
    [[nodiscard]] QString holder() const;

    // The name this program's runs give in the record, e.g.
    // "kadrix-cli describe"; the application's name when never set.
    static void setRunName(const QString& name);

    // The lock file of a catalog.
    [[nodiscard]] static QString lockPathFor(const QString& catalogPath);

private:
    void release();
    void writeRecord();
    QString m_catalogPath;
    QString m_lockPath;
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace kadrix
