#include "catalog/FolderExclusion.h"

#include "settings/SettingsFile.h"

#include <QFile>

#include <fnmatch.h>

namespace kadrix {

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
