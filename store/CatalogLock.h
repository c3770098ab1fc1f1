#pragma once

#include <QString>

namespace kadrix {

// An exclusive flock on a catalog file for a run that changes it as a whole
// (a catalogue, a compaction), so that two such runs never interleave: two
// catalogues at once would give two new media the same id, a compaction
// would rename its copy over a catalogue's import. A compaction replaces the
// file, so a lock won on a file that was renamed away meanwhile is let go
// and taken again on the file now at the path. The engine's own locks are
// separate; readers never wait.
class CatalogLock {
public:
    // Tries to take the lock once.
    explicit CatalogLock(const QString& path);
    ~CatalogLock();
    CatalogLock(const CatalogLock&) = delete;
    CatalogLock& operator=(const CatalogLock&) = delete;

    // Tries again when not held; true once held.
    [[nodiscard]] bool tryLock();
    [[nodiscard]] bool held() const { return m_fd >= 0; }
    // Another run holds it (as opposed to a file that cannot be opened).
    [[nodiscard]] bool busy() const;
    // The errno of the last failed try.
    [[nodiscard]] int error() const { return m_error; }

private:
    void release();
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace kadrix
