#pragma once

#include "settings/Preferences.h"
#include "shell/Settings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kadrix {

// The one section of Kadrix.ini that holds the settings.
inline constexpr const char* kEnvironmentSection = "Environment";

// Reads the seventeen keys of the settings file in their fixed order, each
// with its default when the file, the section or the key is missing. The
// screen size (in twips) feeds the window defaults. A stored integer that does
// not fit in 16 bits reads as the key's default.
[[nodiscard]] Settings LoadSettings(const QString& iniPath, double screenWidthTwips,
                                    double screenHeightTwips);

// Writes the twelve window-position keys with one replacement of the file.
// True when it succeeded; a failed write leaves every key as it was.
bool SaveWindowPositions(const QString& iniPath, const Settings& settings);

// Writes Drive, SortMode, AutoCap, AnimatedIcon and Startup, in that order,
// with one replacement of the file. A drive text that cannot be stored as one
// line is left out (the others are written) and makes the result false; a
// failed write leaves every key as it was. Without withDrive the key Drive is
// left as it is (no drive was chosen).
bool savePreferences(const QString& iniPath, const Settings& settings, bool withDrive = true);

// The section of folders a catalogue leaves out: every key holds one pattern
// (Pattern1=node_modules, Pattern2=home/*/.cache); names are free but each
// is read once, so they must differ.
inline constexpr const char* kExcludeSection = "Exclude";

// The patterns of the section Exclude in file order, each value whole;
// blank values are left out. None when the file or the section is missing.
[[nodiscard]] QStringList readExcludePatterns(const QString& iniPath);
// Stores the patterns as the section's list, with one replacement of the
// file: the section's keys in file order take them in turn, further ones
// are added as PatternN, and keys left over are emptied (an empty value is
// no pattern), so no pattern of the old list remains. False when the file
// could not be written (it is then as it was) or a pattern cannot be
// stored as one line.
bool saveExcludePatterns(const QString& iniPath, const QStringList& patterns);

// The catalog window's "Hash file contents" box: the key HashContents of the
// section Environment, "1" ticked; off when missing or anything else (the
// hash pass reads every byte of a medium, so it is chosen on purpose).
inline constexpr const char* kHashContentsKey = "HashContents";
[[nodiscard]] bool readHashContents(const QString& iniPath);
// Stores the box's state; false when the file could not be written.
bool saveHashContents(const QString& iniPath, bool on);

// The catalog window's "Look inside archives" box: the key LookInsideArchives
// of the section Environment, "1" ticked; off when missing or anything else
// (a plain catalogue lists an archive as the one file it is).
inline constexpr const char* kLookInsideArchivesKey = "LookInsideArchives";
[[nodiscard]] bool readLookInsideArchives(const QString& iniPath);
// Stores the box's state; false when the file could not be written.
bool saveLookInsideArchives(const QString& iniPath, bool on);

// The catalog window's "Read photo and music details" box: the key
// ReadMediaDetails of the section Environment, "1" ticked; off when missing
// or anything else (a plain catalogue opens no file).
inline constexpr const char* kReadMediaDetailsKey = "ReadMediaDetails";
[[nodiscard]] bool readMediaDetailsSetting(const QString& iniPath);
// Stores the box's state; false when the file could not be written.
bool saveMediaDetailsSetting(const QString& iniPath, bool on);

// The limits of looking inside one archive that the user set (docs/archives.md),
// keys of the section Environment: ArchiveMembers (members), ArchiveNamesMB
// (MiB of member names), ArchiveReadMB (MiB decompressed while listing),
// ArchiveSeconds. Each a whole number above 0; a key missing or holding
// anything else is not set (the limit keeps its default).
struct ArchiveLimitSettings {
    std::optional<std::int64_t> members, namesMB, readMB, seconds;
};
[[nodiscard]] ArchiveLimitSettings readArchiveLimitSettings(const QString& iniPath);

// Reads the five preference keys with their defaults, for the options window.
[[nodiscard]] Preferences readPreferences(const QString& iniPath);

}  // namespace kadrix
