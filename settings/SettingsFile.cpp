/*
 * Translates between the settings structs and the text of the ini file. Loading fetches one key at
 * a time through IniFile, converts its text and puts a default in where the key is missing; as
 * IniFile reads the file again on each call, a load is not one snapshot if another process writes
 * meanwhile. Saving goes the other way: the entries are gathered in a list first and handed to a
 * single IniFile::write, so they reach the file together. The exclude patterns use a section of
 * their own, whose existing key names are reused on saving.
 */
#include "settings/SettingsFile.h"

#include <algorithm>

#include "settings/IniFile.h"
#include "settings/SettingsValue.h"

namespace kadrix {

namespace {

// The main and contents windows side by side, as a pair centred on the screen.
constexpr double kPairWidth = 8750;

// A key written as "key=" gives an empty text, not nullopt, so a default that callers supply with
// value_or covers missing keys alone.
std::optional<QString> stored(const IniFile& ini, const char* key) {
    return ini.read(QLatin1String(kEnvironmentSection), QLatin1String(key));
}

// The default, which may be a fraction after halving a screen size, is converted to 16 bits first;
// it then serves both a missing key and a text that settingsInteger turns down.
std::int16_t readInteger(const IniFile& ini, const char* key, double defaultValue) {
    const std::int16_t fallback = settingsDefaultInteger(defaultValue);
    const std::optional<QString> text = stored(ini, key);
    return text ? settingsInteger(*text).value_or(fallback) : fallback;
}

// A missing key takes the same path as a stored "1", so the default needs no case of its own.
bool readBoolean(const IniFile& ini, const char* key) {
    return settingsBoolean(stored(ini, key).value_or(QStringLiteral("1")));
}

QString readDrive(const IniFile& ini) {
    return settingsDrive(stored(ini, "Drive").value_or(QStringLiteral("c:")));
}

using Entries = QList<std::pair<QString, QString>>;

void addInteger(Entries& entries, const char* key, int value) {
    entries.append({QLatin1String(key), settingsIntegerText(value)});
}

// The names come in the order left, top, height, width, which is also the order new keys get in
// the file. All four are plain strings, so swapped arguments would still compile.
void addRect(Entries& entries, const char* left, const char* top, const char* height,
             const char* width, const TwipsRect& r) {
    addInteger(entries, left, r.left);
    addInteger(entries, top, r.top);
    addInteger(entries, height, r.height);
    addInteger(entries, width, r.width);
}

}  // namespace

Settings LoadSettings(const QString& iniPath, double screenWidthTwips, double screenHeightTwips) {
    const IniFile ini(iniPath);
    Settings s;
    // This order is part of the contract: the defaults of cLeft and cTop use
    // the main window's width and top read just before.
    s.Startup = readInteger(ini, "Startup", 0);
    s.Drive = readDrive(ini);
    // Asked separately because readDrive has already put "c:" in for a missing key, which looks
    // the same as a stored "c:".
    s.DriveStored = stored(ini, "Drive").has_value();
    s.SortMode = readInteger(ini, "SortMode", 0);
    s.AutoCap = readBoolean(ini, "AutoCap");
    s.AnimatedIcon = readBoolean(ini, "AnimatedIcon");

    TwipsRect& main = s.window(WindowId::Main);
    main.left = readInteger(ini, "fLeft", (screenWidthTwips - kPairWidth) / 2);
    main.top = readInteger(ini, "fTop", (screenHeightTwips - 3000) / 2);
    main.width = readInteger(ini, "fWidth", 3750);
    main.height = readInteger(ini, "fHeight", 3000);

    TwipsRect& contents = s.window(WindowId::Contents);
    // Built from the centred pair position and the width actually read, not from main.left. On a
    // screen 15360 twips wide the pair starts at (15360 - 8750) / 2 = 3305, so with the default
    // width 3750 this gives 7055, even when fLeft holds another value.
    contents.left = readInteger(ini, "cLeft", (screenWidthTwips - kPairWidth) / 2 + main.width);
    contents.top = readInteger(ini, "cTop", main.top);
    contents.width = readInteger(ini, "cWidth", 5000);
    contents.height = readInteger(ini, "cHeight", 3000);

    TwipsRect& search = s.window(WindowId::Search);
    // Centred by itself, independent of the other two windows: 15360 twips of width give (15360 -
    // 7250) / 2 = 4055.
    search.left = readInteger(ini, "fsLeft", (screenWidthTwips - 7250) / 2);
    search.top = readInteger(ini, "fsTop", (screenHeightTwips - 5220) / 2);
    search.height = readInteger(ini, "fsHeight", 5220);
    search.width = readInteger(ini, "fsWidth", 7250);
    return s;
}

bool SaveWindowPositions(const QString& iniPath, const Settings& settings) {
    // One replacement of the file for all twelve keys, so that a failed write
    // never leaves one window half moved.
    Entries entries;
    addRect(entries, "fLeft", "fTop", "fHeight", "fWidth", settings.window(WindowId::Main));
    addRect(entries, "cLeft", "cTop", "cHeight", "cWidth", settings.window(WindowId::Contents));
    addRect(entries, "fsLeft", "fsTop", "fsHeight", "fsWidth", settings.window(WindowId::Search));
    IniFile ini(iniPath);
    return ini.write(QLatin1String(kEnvironmentSection), entries);
}

bool savePreferences(const QString& iniPath, const Settings& settings, bool withDrive) {
    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");
    Entries entries;
    // Without a chosen drive the key is not among the entries at all, so the write leaves its line
    // untouched; an empty value would overwrite it.
    if (withDrive)
        entries.append({QStringLiteral("Drive"), settings.Drive});
    addInteger(entries, "SortMode", settings.SortMode);
    entries.append({QStringLiteral("AutoCap"), settings.AutoCap ? one : zero});
    entries.append({QStringLiteral("AnimatedIcon"), settings.AnimatedIcon ? one : zero});
    addInteger(entries, "Startup", settings.Startup);
    IniFile ini(iniPath);
    return ini.write(QLatin1String(kEnvironmentSection), entries);
}

Preferences readPreferences(const QString& iniPath) {
    const IniFile ini(iniPath);
    Preferences p;
    p.Startup = readInteger(ini, "Startup", 0);
    p.Drive = readDrive(ini);
    p.DriveStored = stored(ini, "Drive").has_value();
    p.SortMode = readInteger(ini, "SortMode", 0);
    // Read as a number, unlike in LoadSettings, so that a third state is not folded into on or
    // off.
    p.AutoCap = readInteger(ini, "AutoCap", 1);
    p.AnimatedIcon = readInteger(ini, "AnimatedIcon", 1);
    return p;
}

QStringList readExcludePatterns(const QString& iniPath) {
    const IniFile ini(iniPath);
    const QString section = QLatin1String(kExcludeSection);
    QStringList patterns;
    for (const QString& key : ini.keys(section)) {
        // Read whole, since read() would cut a long folder pattern at 127 characters and it would
        // then match something else.
        const std::optional<QString> value = ini.readWhole(section, key);
        if (value && !value->trimmed().isEmpty())
            patterns << value->trimmed();
    }
    return patterns;
}

// Pairs patterns with the section's keys by position. With keys Pattern1 and Pattern3 and the
// patterns a, b, c, d, the entries are Pattern1=a, Pattern3=b, Pattern2=c, Pattern4=d; new keys go
// after the section's existing ones, so reading gives a, b, c, d again. With two empty lists there
// is nothing to write and the result is true.
bool saveExcludePatterns(const QString& iniPath, const QStringList& patterns) {
    IniFile ini(iniPath);
    const QString section = QLatin1String(kExcludeSection);
    const QStringList keys = ini.keys(section);
    QList<std::pair<QString, QString>> entries;
    int next = 1;
    // The counter lives outside the lambda: keys is not extended with the names handed out, so
    // only the advancing number keeps two new keys of one save apart.
    const auto freeKey = [&] {
        QString key;
        do {
            key = QStringLiteral("Pattern%1").arg(next++);
        } while (keys.contains(key, Qt::CaseInsensitive));
        return key;
    };
    // Runs to the longer list: surplus patterns get free keys, surplus keys get an empty value,
    // which readExcludePatterns skips.
    for (qsizetype i = 0; i < std::max(keys.size(), patterns.size()); ++i) {
        const QString value = i < patterns.size() ? patterns[i] : QString();
        entries.append({i < keys.size() ? keys[i] : freeKey(), value});
    }
    return ini.write(section, entries);
}

bool readHashContents(const QString& iniPath) {
    const IniFile ini(iniPath);
    const std::optional<QString> value =
        ini.read(QLatin1String(kEnvironmentSection), QLatin1String(kHashContentsKey));
    return value && value->trimmed() == QLatin1String("1");
}

bool saveHashContents(const QString& iniPath, bool on) {
    IniFile ini(iniPath);
    return ini.write(QLatin1String(kEnvironmentSection), QLatin1String(kHashContentsKey),
                     on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool readLookInsideArchives(const QString& iniPath) {
    const IniFile ini(iniPath);
    const std::optional<QString> value =
        ini.read(QLatin1String(kEnvironmentSection), QLatin1String(kLookInsideArchivesKey));
    return value && value->trimmed() == QLatin1String("1");
}

bool saveLookInsideArchives(const QString& iniPath, bool on) {
    IniFile ini(iniPath);
    return ini.write(QLatin1String(kEnvironmentSection), QLatin1String(kLookInsideArchivesKey),
                     on ? QStringLiteral("1") : QStringLiteral("0"));
}

ArchiveLimitSettings readArchiveLimitSettings(const QString& iniPath) {
    const IniFile ini(iniPath);
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const std::optional<QString> value =
            ini.read(QLatin1String(kEnvironmentSection), QLatin1String(key));
        bool ok = false;
        // ok stays false for a missing key, and toLongLong clears it for text, a fraction or a
        // number beyond 64 bits; "0" and "-5" parse but fail the test below.
        const qlonglong n = value ? value->trimmed().toLongLong(&ok) : 0;
        if (!ok || n < 1)
            return std::nullopt;
        return std::int64_t(n);
    };
    // Filled by position in the order members, namesMB, readMB, seconds; the fields share one
    // type, so a changed order would go unnoticed by the compiler. The MB values stay in MiB here.
    return {number("ArchiveMembers"), number("ArchiveNamesMB"), number("ArchiveReadMB"),
            number("ArchiveSeconds")};
}

bool readMediaDetailsSetting(const QString& iniPath) {
    const IniFile ini(iniPath);
    const std::optional<QString> value =
        ini.read(QLatin1String(kEnvironmentSection), QLatin1String(kReadMediaDetailsKey));
    return value && value->trimmed() == QLatin1String("1");
}

bool saveMediaDetailsSetting(const QString& iniPath, bool on) {
    IniFile ini(iniPath);
    return ini.write(QLatin1String(kEnvironmentSection), QLatin1String(kReadMediaDetailsKey),
                     on ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace kadrix
