/*
 * Decides which folders a walk skips, by shell-style patterns. Each pattern is stripped to its
 * bare form once, when the set is built, and goes into one of two lists: those tried on a folder's
 * own name and those tried on its path. After that the set is only read. The syntax check for
 * typed patterns stands apart: building a set does not call it.
 */
#include "catalog/FolderExclusion.h"

#include "settings/SettingsFile.h"

#include <QFile>

#include <fnmatch.h>

namespace kadrix {

// Only outer slashes go: "/A/B/" becomes "A/B". Blanks are trimmed before that, so one right after
// a leading slash stays in the pattern.
std::optional<QString> FolderExclusion::normalized(const QString& pattern) {
    QString p = pattern.trimmed();
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty())
        return std::nullopt;
    return p;
}

QString FolderExclusion::problem(const QString& pattern) {
    if (!normalized(pattern))
        return QStringLiteral("it names no folder");
    const QList<uint> chars = pattern.toUcs4();
    const auto at = [&](qsizetype i) { return i < chars.size() ? chars[i] : 0u; };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == u'\\') {
            if (i + 1 == chars.size())
                return QStringLiteral("the \\ at its end quotes nothing");
            // The quoted character is stepped over, so the bracket in "\[" opens no set.
            ++i;
            continue;
        }
        if (chars[i] != u'[')
            continue;
        // fnmatch's set: "!" or "^" first negates it, a "]" right after
        // that is a member, "[:class:]" and "\x" are members too.
        qsizetype k = i + 1;
        if (at(k) == u'!' || at(k) == u'^')
            ++k;
        if (at(k) == u']')
            ++k;
        bool closed = false;
        for (; k < chars.size(); ++k) {
            if (chars[k] == u']') {
                closed = true;
                break;
            }
            if (chars[k] == u'\\') {
                ++k;
            } else if (chars[k] == u'[' && at(k + 1) == u':') {
                // Jump to the "]" of ":]", which must not count as the set's end: in "[[:alpha:]]"
                // k goes from 1 to 9 and the set closes at 10. With no ":]" the "[" is a plain
                // member.
                qsizetype end = k + 2;
                while (end + 1 < chars.size() && !(chars[end] == u':' && chars[end + 1] == u']'))
                    ++end;
                if (end + 1 < chars.size())
                    k = end + 1;
            }
        }
        if (!closed)
            return QStringLiteral("the [ at character %1 has no ] to close it").arg(i + 1);
        i = k;
    }
    return {};
}

// The raw pattern chooses the list, since normalized() has already taken the outer slashes away:
// "cache/" is stored as "cache", yet among the paths.
FolderExclusion::FolderExclusion(const QStringList& patterns) {
    for (const QString& pattern : patterns) {
        const std::optional<QString> p = normalized(pattern);
        if (!p)
            continue;
        // Names on the medium are bytes; the patterns are matched as the
        // system would encode them.
        std::string bytes = QFile::encodeName(*p).toStdString();
        // "/cache" is the root's cache alone: any "/" makes a path pattern.
        (pattern.contains(QLatin1Char('/')) ? m_paths : m_names).push_back(std::move(bytes));
    }
}

// Without FNM_PERIOD a "*" matches a leading dot too, so "*cache" also takes ".cache".
bool FolderExclusion::excludes(const char* name, const char* relativePath) const {
    for (const std::string& p : m_names) {
        if (::fnmatch(p.c_str(), name, 0) == 0)
            return true;
    }
    for (const std::string& p : m_paths) {
        if (::fnmatch(p.c_str(), relativePath, FNM_PATHNAME) == 0)
            return true;
    }
    return false;
}

QString excludedFoldersText(std::int64_t count) {
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 folder left out")
                      : QStringLiteral("%1 folders left out").arg(count);
}

std::shared_ptr<const FolderExclusion> folderExclusionFor(const QString& settingsPath,
                                                          const QStringList& given) {
    return std::make_shared<const FolderExclusion>(readExcludePatterns(settingsPath) + given);
}

}  // namespace kadrix
