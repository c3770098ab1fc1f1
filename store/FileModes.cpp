/*
 * Works out the permission bits for private files and folders and applies them. privateFileMode()
 * is the shared measure: makePrivate() sets exactly those bits, while narrowToPrivate() only takes
 * bits away. The functions that return bool report a failed system call as false.
 */
#include "store/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace kadrix {

mode_t processUmask() {
    // Linux shows it in /proc; umask() alone cannot read without writing,
    // and another thread could create a file in between.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found)
            return mode_t(value) & 0777;
    }
    // Reached when /proc cannot be opened or shows no Umask line. While 077 stands, a file made by
    // another thread comes out too narrow rather than too wide.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

mode_t privateFileMode() {
    return (S_IRUSR | S_IWUSR) & ~processUmask();
}

bool makePrivate(int fd) {
    return ::fchmod(fd, privateFileMode()) == 0;
}

bool narrowToPrivate(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link is refused here, as folders and devices
    // are.
    if (::lstat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // With umask 022, 0644 becomes 0600, while 0400 stays 0400 and needs no chmod.
    const mode_t narrowed = st.st_mode & 07777 & privateFileMode();
    return narrowed == (st.st_mode & 07777) || ::chmod(p.constData(), narrowed) == 0;
}

bool clearWorldWritable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if ((st.st_mode & S_IWOTH) == 0)
        return true;
    return ::fchmod(fd, st.st_mode & 07777 & ~S_IWOTH) == 0;
}

Outcome makePrivateFolder(const QString& path) {
    if (path.isEmpty())
        return Outcome::failure(QStringLiteral("Cannot create a folder without a name"));
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(folder).isDir())
        return Outcome::success();
    const QString parent = QFileInfo(folder).path();
    // The root is its own parent, which ends the recursion.
    if (parent != folder) {
        if (Outcome made = makePrivateFolder(parent); !made)
            return made;
    }
    // EEXIST may mean that another process made the folder meanwhile; the check below tells a
    // folder from a file.
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return Outcome::failure(QStringLiteral("Cannot create the folder %1: %2")
                                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!QFileInfo(folder).isDir())
        return Outcome::failure(
            QStringLiteral("Cannot create the folder %1: a file has its name").arg(folder));
    return Outcome::success();
}

}  // namespace kadrix
