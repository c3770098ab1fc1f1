#pragma once

// Stand-ins shared by the catalog tests: a prompter that answers from a
// script and records what was shown, a progress that records every call and
// can raise the abort flag at a chosen moment, a drive system of any type.

#include "catalog/DriveSystem.h"
#include "shell/Progress.h"
#include "shell/Prompter.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

class ScriptedPrompter : public Prompter {
public:
    struct Input {
        QString prompt, title, defaultText;
    };
    QStringList messages;
    QList<Input> inputs;
    std::optional<QString> answer;  // nullopt: the default text is accepted

    void message(const QString& text, const QString& title = kAppTitle) override {
        messages << text;
        titles << title;
    }
    bool yesNo(const QString& text, const QString& = kAppTitle) override {
        messages << text;
        return true;
    }
    QString input(const QString& prompt, const QString& title, const QString& def) override {
        inputs << Input{prompt, title, def};
        return answer ? *answer : def;
    }
    QString openFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString saveFile(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    QStringList titles;
};

class RecordingProgress : public Progress {
public:
    QStringList captions;
    std::int64_t minimum = -1, maximum = -1;
    QList<std::int64_t> values;
    int pumps = 0;
    int abortTests = 0;
    int clears = 0;
    std::atomic<std::int64_t> lastWalked{-1};
    std::atomic<bool> abortFlag{false};
    // Runs at each pumpEvents, with the number of pumps so far: the place
    // where a click on an abort button would arrive.
    std::function<void(RecordingProgress&)> onPump;

    void setCaption(const QString& c) override { captions << c; }
    void setRange(std::int64_t mn, std::int64_t mx) override {
        minimum = mn;
        maximum = mx;
    }
    void setValue(std::int64_t v) override { values << v; }
    void pumpEvents(int count) override {
        if (count <= 0)
            return;
        ++pumps;
        if (onPump)
            onPump(*this);
    }
    [[nodiscard]] bool abortRequested() const override {
        ++const_cast<RecordingProgress*>(this)->abortTests;
        return abortFlag.load();
    }
    void clearAbort() override {
        ++clears;
        abortFlag = false;
    }
    void walked(std::int64_t entries) override { lastWalked = entries; }
};

// A drive of any type, standing for a folder of the test's own.
class FakeDriveSystem : public DriveSystem {
public:
    struct Drive {
        QString folder;
        int type = kDriveFixed;
        DiskSpace space{1000000, 250000};
        std::optional<std::uint32_t> serial;
        int serialFailures = 0;  // attempts that fail before the serial comes
    };
    QMap<QChar, Drive> map;
    int serialCalls = 0;
    int typeCalls = 0;

    std::vector<DriveInfo> drives() override {
        std::vector<DriveInfo> out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.push_back({it.key(), it->folder, {}});
        return out;
    }
    QString folderOf(const QString& root) override {
        const QChar l = driveLetterOf(root);
        return map.contains(l) ? map[l].folder : QString();
    }
    int driveType(const QString& root) override {
        ++typeCalls;
        const QChar l = driveLetterOf(root);
        return map.contains(l) ? map[l].type : kDriveNoRoot;
    }
    DiskSpace diskSpace(const QString& root) override {
        const QChar l = driveLetterOf(root);
        return map.contains(l) ? map[l].space : DiskSpace{};
    }
    std::optional<std::uint32_t> volumeSerial(const QString& root) override {
        ++serialCalls;
        const QChar l = driveLetterOf(root);
        if (!map.contains(l))
            return std::nullopt;
        Drive& d = map[l];
        if (d.serialFailures > 0) {
            --d.serialFailures;
            return std::nullopt;
        }
        return d.serial;
    }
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

// An empty catalog database made with the program's own schema.
inline void makeCatalog(const QString& path) {
    Database db = Database::create(path);
    createCatalogSchema(db);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
