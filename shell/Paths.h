#pragma once

#include <QString>

namespace kadrix {

// File names the program uses, relative to its folders.
inline constexpr const char* kDatabaseFile = "Kadrix.mdb";
inline constexpr const char* kSettingsFile = "Kadrix.ini";
inline constexpr const char* kListingFile = "kadrix.tmp";
inline constexpr const char* kTemplateFile = "dist.tpl";
inline constexpr const char* kSearchResultFile = "search.txt";
inline constexpr const char* kHeaderFile = "header.rtf";
inline constexpr const char* kHelpFile = "Kadrix.html";

// The folder for files the program writes: the program folder when it is
// writable, else the user's data folder (created when missing).
[[nodiscard]] QString dataFolderFor(const QString& programFolder);

// Joins a folder and a file name with the platform separator.
[[nodiscard]] QString inFolder(const QString& folder, const char* fileName);

}  // namespace kadrix
