/*
 * Builds the drive list in passes whose order sets the precedence: "/" takes c:, then the
 * configured mappings claim their letters, then mount points still without one get a free or
 * reclaimed letter. The passes share `used`, which marks claimed letters, and `out.drives`, which
 * is sorted only at the end.
 */
#include "catalog/DriveLetters.h"

#include <algorithm>
#include <array>

namespace kadrix {

namespace {

// "/media/x/" and "/media/x" name the same folder.
QString cleanFolder(QString folder) {
    // The size check keeps "/" itself from becoming empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

}  // namespace

DriveLetters DriveLetters::assign(const std::vector<DriveMapping>& configured,
                                  const std::vector<QString>& mountPoints,
                                  const std::vector<QChar>& takeBack) {
    DriveLetters out;
    std::array<bool, 26> used{};
    std::vector<QString> mounts;
    for (const QString& mount : mountPoints)
        mounts.push_back(cleanFolder(mount));
    const auto isMount = [&](const QString& folder) {
        return std::find(mounts.begin(), mounts.end(), cleanFolder(folder)) != mounts.end();
    };
    auto take = [&](QChar letter, const QString& folder) {
        used[std::size_t(letter.unicode() - 'a')] = true;
        out.drives.push_back({letter, folder, isMount(folder)});
    };
    take(QLatin1Char('c'), QStringLiteral("/"));
    for (const DriveMapping& m : configured) {
        const QChar l = m.letter.toLower();
        if (l < QLatin1Char('a') || l > QLatin1Char('z') || m.folder.trimmed().isEmpty())
            continue;
        // The first mapping of a letter wins, and a configured c: never replaces "/".
        if (used[std::size_t(l.unicode() - 'a')])
            continue;
        take(l, m.folder);
    }
    // The first letter of takeBack still held by a folder that is no mount.
    auto letterToTakeBack = [&]() -> std::vector<DriveMapping>::iterator {
        for (const QChar wanted : takeBack) {
            const auto it = std::find_if(out.drives.begin(), out.drives.end(), [&](const auto& d) {
                // c: is never given up, even when "/" is not among the mount points.
                return d.letter == wanted.toLower() && d.letter != QLatin1Char('c') && !d.medium;
            });
            if (it != out.drives.end())
                return it;
        }
        return out.drives.end();
    };
    for (const QString& folder : mounts) {
        // Searches the drives added so far too, so a mount point given twice, as "/media/x" and
        // "/media/x/", gets one letter.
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
        if (next.isNull()) {
            const auto taken = letterToTakeBack();
            if (taken == out.drives.end())
                break;  // every letter stands for a medium
            // Copied before the erase, which invalidates `taken`. With d: to z: all used and x:
            // first in `takeBack` on a plain folder, that folder leaves the list and the new mount
            // becomes x:. The letter stays marked in `used` throughout.
            next = taken->letter;
            out.drives.erase(taken);
        }
        take(next, folder);
        out.added.push_back(out.drives.back());
    }
    std::sort(out.drives.begin(), out.drives.end(),
              [](const auto& a, const auto& b) { return a.letter < b.letter; });
    return out;
}

}  // namespace kadrix
