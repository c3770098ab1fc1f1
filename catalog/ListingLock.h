#pragma once

#include "catalog/FileDescriptor.h"

#include <QString>

#include <optional>

namespace kadrix {

// A command-line run's own listing file, "kadrix-XXXXXX.tmp" in the program's
// data folder, locked (flock) for as long as this object lives and removed
// with it. A run that was killed leaves its listing unlocked, so the next run
// recognises it as stale and removes it.
class ListingLock {
public:
    // Removes the stale listings in `folder`, then makes a new, locked one.
    // nullopt with `error` set (the folder and the system's reason) on failure.
    [[nodiscard]] static std::optional<ListingLock> create(const QString& folder, QString& error);

    ListingLock(ListingLock&& other) noexcept;
    ListingLock& operator=(ListingLock&&) = delete;
    ListingLock(const ListingLock&) = delete;
    ListingLock& operator=(const ListingLock&) = delete;
    ~ListingLock();

    [[nodiscard]] const QString& path() const { return m_path; }

    // The listings in `folder` that no run holds, removed; how many.
    static int removeStale(const QString& folder);

private:
    ListingLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    FileDescriptor m_fd;
};

}  // namespace kadrix
