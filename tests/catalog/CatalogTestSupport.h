#pragma once

// Helpers of the catalog tests: mounts, folders that resist removal, listing
// files and a dump of a whole catalog; the shared stand-ins come along.

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kadrix::test {

// Detaches a mount made by a test when it goes out of scope.
class MountGuard {
public:
    explicit MountGuard(QByteArray target) : m_target(std::move(target)) {}
    MountGuard(const MountGuard&) = delete;
    MountGuard& operator=(const MountGuard&) = delete;
    ~MountGuard() {
        if (mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    bool mounted = false;

private:
    QByteArray m_target;
};

// Removes everything inside a folder, relative to descriptors, so that names
// that are not UTF-8 and trees deeper than PATH_MAX go too.
inline void removeContentsAt(int dirFd) {
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
            ::fchmodat(::dirfd(d), n.c_str(), 0755, 0);
            const int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0)
                removeContentsAt(sub);
            ::unlinkat(::dirfd(d), n.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(d), n.c_str(), 0);
        }
    }
    ::closedir(d);
}

inline void removeContents(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
        removeContentsAt(fd);
}

// Runs fn in a child process as the user nobody (root reads every folder
// whatever its mode) and gives its exit code; 99 when the switch is not
// possible here, -1 when the child did not exit.
inline int runAsNobody(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(99);
        _exit(fn());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The lines of a listing file, without their CR LF.
inline QList<QByteArray> listingLines(const QString& path) {
    QList<QByteArray> lines = readFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines;
}

// A listing file of the header for "Test" and then the given lines.
inline QByteArray listingOf(const QList<QByteArray>& lines, const QByteArray& root = "c:\\:0") {
    QByteArray out = "Test\r\n11/01/96\r\n1000\r\n250\r\n750\r\n" + root + "\r\n";
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

// Everything a catalog holds, as text, to prove that something left it alone.
inline QString catalogDump(const QString& path) {
    Database db = Database::open(path);
    QString out;
    QStringList tables;
    for (Statement s = db.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE "
                                               "name NOT LIKE 'sqlite_%' ORDER BY name"));
         !s.atEnd(); s.next()) {
        out += s.toString(0) + QLatin1Char(' ') + s.toString(1) + QLatin1Char(' ') + s.toString(2) +
               QLatin1Char('\n');
        if (s.toString(0) == QLatin1String("table"))
            tables << s.toString(1);
    }
    for (const QString& t : tables) {
        Statement s =
            db.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoteIdentifier(t)));
        for (; !s.atEnd(); s.next()) {
            QStringList cols;
            for (int i = 0; i < s.columnCount(); ++i) {
                cols << (s.isNull(i) ? QStringLiteral("<null>")
                                     : QString::fromLatin1(s.toBytes(i).toHex()));
            }
            out += t + QLatin1String(": ") + cols.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

}  // namespace kadrix::test
