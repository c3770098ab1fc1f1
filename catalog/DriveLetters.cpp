#include "catalog/DriveLetters.h"

#include <algorithm>
#include <array>

namespace kadrix {

namespace {

// "/media/x/" and "/media/x" name the same folder.
QString cleanFolder(QString folder) {
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

}  // namespace

DriveLetters DriveLetters::assign(const std::vector<DriveMapping>& configured,
                                  const std::vector<QString>& mountPoints) {
    DriveLetters out;
    std::array<bool, 26> used{};
    auto take = [&](QChar letter, const QString& folder) {
        used[std::size_t(letter.unicode() - 'a')] = true;
        out.drives.push_back({letter, folder});
    };
    take(QLatin1Char('c'), QStringLiteral("/"));
    for (const DriveMapping& m : configured) {
        const QChar l = m.letter.toLower();
        if (l < QLatin1Char('a') || l > QLatin1Char('z') || m.folder.trimmed().isEmpty())
            continue;
        if (used[std::size_t(l.unicode() - 'a')])
            continue;
        take(l, m.folder);
    }
    for (const QString& mount : mountPoints) {
        const QString folder = cleanFolder(mount);
        const bool named = std::any_of(out.drives.begin(), out.drives.end(), [&](const auto& d) {
            return cleanFolder(d.folder) == folder;
        });
        if (named)
            continue;
        QChar next;
        for (char l = 'd'; l <= 'z'; ++l) {
            if (!used[std::size_t(l - 'a')]) {
                next = QLatin1Char(l);
                break;
            }
        }
        if (next.isNull())
            break;  // the letters are all taken
        take(next, folder);
        out.added.push_back({next, folder});
    }
    std::sort(out.drives.begin(), out.drives.end(),
              [](const auto& a, const auto& b) { return a.letter < b.letter; });
    return out;
}

}  // namespace kadrix
