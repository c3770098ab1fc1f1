#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kadrix {

// Folders a walk leaves out (docs/excluded-folders.md), by fnmatch(3)
// patterns: "*", "?", "[...]" and "\" as it has them, upper and lower case
// told apart. A pattern without "/" is matched against a folder's name at
// any depth; one with "/" against the folder's path from the medium's root
// ("A/B/cache"; a leading or trailing "/" is dropped, so "/cache" is the
// root's own), where "*" and "?" do not match "/". A left-out folder is neither listed nor walked,
// so nothing beneath it counts in any folder's size.
class FolderExclusion {
public:
    FolderExclusion() = default;
    // Blank patterns (and one that is "/" alone) are dropped.
    explicit FolderExclusion(const QStringList& patterns);

    [[nodiscard]] bool empty() const { return m_names.empty() && m_paths.empty(); }
    // Some pattern needs the folder's path, not only its name.
    [[nodiscard]] bool matchesPaths() const { return !m_paths.empty(); }
    // name: the folder's own name; relativePath: its path from the root,
    // names joined by "/" (read only when matchesPaths()). Both as the
    // system spells them, NUL-terminated.
    [[nodiscard]] bool excludes(const char* name, const char* relativePath) const;

    // The pattern as it is matched; nullopt when it is dropped.
    [[nodiscard]] static std::optional<QString> normalized(const QString& pattern);
    // Why a pattern is refused where one is typed, in words; empty when it
    // may be used. fnmatch(3) reads a "[" that no "]" closes, and a "\" that
    // quotes nothing, as plain characters: whoever typed one most likely
    // meant a set or a quote, so they are refused rather than guessed at.
    [[nodiscard]] static QString problem(const QString& pattern);

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_paths;
};

// The folders a run leaves out: the settings file's patterns, then those
// given for this run alone.
[[nodiscard]] std::shared_ptr<const FolderExclusion> folderExclusionFor(
    const QString& settingsPath, const QStringList& given = {});

// "1 folder left out", "N folders left out"; empty for none.
[[nodiscard]] QString excludedFoldersText(std::int64_t count);

}  // namespace kadrix
