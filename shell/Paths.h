#pragma once

#include "store/Outcome.h"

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

// The two folders a program in a given folder works with.
struct ProgramFolders {
    QString delivered;  // the template, the header and the help file are read here
    QString data;       // the database, the settings and the scratch files go here
};

// The folders for a program whose executable lies in programFolder (the
// program and kadrix-cli apply the same rule):
// - delivered files beside the program (the build folder, a portable copy):
//   they are read there, and the program's own files are written there too
//   when the folder is writable, else in the user's data folder;
// - else the installed layout, delivered files in <prefix>/share/kadrix beside
//   <prefix>/bin: they are read there and the program's own files always go to
//   the user's data folder, so nothing but the installed files is ever under
//   the prefix, whoever runs it;
// - else (nothing delivered anywhere) as the first case, so the missing
//   template is reported beside the program.
// Nothing is created here: the data folder is made by the first write into
// it (makeDataFolder). data is empty when the user's data folder is wanted
// and there is none (userDataFolder).
[[nodiscard]] ProgramFolders programFoldersFor(const QString& programFolder);

// The user's data folder, shared by the program and kadrix-cli:
// $XDG_DATA_HOME/kadrix, by default ~/.local/share/kadrix. Empty when
// neither variable names an absolute folder.
[[nodiscard]] QString userDataFolder();

// Why there is no data folder, for a message.
[[nodiscard]] QString noDataFolderText();

// Makes the data folder (0700, and each missing folder above it) before the
// first file is written into it; refused with noDataFolderText() when there
// is none.
[[nodiscard]] Outcome makeDataFolder(const QString& dataFolder);

// True when this process may create files in the folder (the system's own
// access check, so it follows the effective user).
[[nodiscard]] bool isWritableFolder(const QString& folder);

// Joins a folder and a file name with the platform separator.
[[nodiscard]] QString inFolder(const QString& folder, const char* fileName);

}  // namespace kadrix
