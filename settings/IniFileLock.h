#pragma once

#include <QString>

namespace kadrix {

// An exclusive lock for one read-modify-replace of a settings file: a flock
// on the folder that holds it. The file itself is replaced by every write,
// so a lock on it would not survive the first; the folder is always there
// and gains no lock file. Another process, or another thread, waits until it
// is released; a lock this thread already holds on the same folder is
// shared, so a change built from smaller locked changes holds it across all.
class IniFileLock {
public:
    explicit IniFileLock(const QString& iniPath);
    ~IniFileLock();
    IniFileLock(const IniFileLock&) = delete;
    IniFileLock& operator=(const IniFileLock&) = delete;

private:
    QString m_key;
    bool m_held = false;
};

}  // namespace kadrix
