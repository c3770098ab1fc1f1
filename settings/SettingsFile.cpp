#include "settings/SettingsFile.h"

#include "settings/IniFile.h"
#include "settings/SettingsValue.h"

namespace kadrix {

namespace {

// The main and contents windows side by side, as a pair centred on the screen.
constexpr double kPairWidth = 8750;

std::optional<QString> stored(const IniFile& ini, const char* key) {
    return ini.read(QLatin1String(kEnvironmentSection), QLatin1String(key));
}

std::int16_t readInteger(const IniFile& ini, const char* key, double defaultValue) {
    const std::int16_t fallback = settingsDefaultInteger(defaultValue);
    const std::optional<QString> text = stored(ini, key);
    return text ? settingsInteger(*text).value_or(fallback) : fallback;
}

bool readBoolean(const IniFile& ini, const char* key) {
    return settingsBoolean(stored(ini, key).value_or(QStringLiteral("1")));
}

QString readDrive(const IniFile& ini) {
    return settingsDrive(stored(ini, "Drive").value_or(QStringLiteral("c:")));
}

bool writeValue(IniFile& ini, const char* key, const QString& value) {
    return ini.write(QLatin1String(kEnvironmentSection), QLatin1String(key), value);
}

bool writeInteger(IniFile& ini, const char* key, int value) {
    return writeValue(ini, key, settingsIntegerText(value));
}

}  // namespace

Settings LoadSettings(const QString& iniPath, double screenWidthTwips, double screenHeightTwips) {
    const IniFile ini(iniPath);
    Settings s;
    // This order is part of the contract: the defaults of cLeft and cTop use
    // the main window's width and top read just before.
    s.Startup = readInteger(ini, "Startup", 0);
    s.Drive = readDrive(ini);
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
    contents.left = readInteger(ini, "cLeft", (screenWidthTwips - kPairWidth) / 2 + main.width);
    contents.top = readInteger(ini, "cTop", main.top);
    contents.width = readInteger(ini, "cWidth", 5000);
    contents.height = readInteger(ini, "cHeight", 3000);

    TwipsRect& search = s.window(WindowId::Search);
    search.left = readInteger(ini, "fsLeft", (screenWidthTwips - 7250) / 2);
    search.top = readInteger(ini, "fsTop", (screenHeightTwips - 5220) / 2);
    search.height = readInteger(ini, "fsHeight", 5220);
    search.width = readInteger(ini, "fsWidth", 7250);
    return s;
}

bool SaveWindowPositions(const QString& iniPath, const Settings& settings) {
    IniFile ini(iniPath);
    const TwipsRect& main = settings.window(WindowId::Main);
    const TwipsRect& contents = settings.window(WindowId::Contents);
    const TwipsRect& search = settings.window(WindowId::Search);
    bool ok = true;
    // Every key is tried even after a failure, each write on its own.
    ok = writeInteger(ini, "fLeft", main.left) && ok;
    ok = writeInteger(ini, "fTop", main.top) && ok;
    ok = writeInteger(ini, "fHeight", main.height) && ok;
    ok = writeInteger(ini, "fWidth", main.width) && ok;
    ok = writeInteger(ini, "cLeft", contents.left) && ok;
    ok = writeInteger(ini, "cTop", contents.top) && ok;
    ok = writeInteger(ini, "cHeight", contents.height) && ok;
    ok = writeInteger(ini, "cWidth", contents.width) && ok;
    ok = writeInteger(ini, "fsLeft", search.left) && ok;
    ok = writeInteger(ini, "fsTop", search.top) && ok;
    ok = writeInteger(ini, "fsHeight", search.height) && ok;
    ok = writeInteger(ini, "fsWidth", search.width) && ok;
    return ok;
}

bool savePreferences(const QString& iniPath, const Settings& settings) {
    IniFile ini(iniPath);
    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");
    bool ok = true;
    ok = writeValue(ini, "Drive", settings.Drive) && ok;
    ok = writeInteger(ini, "SortMode", settings.SortMode) && ok;
    ok = writeValue(ini, "AutoCap", settings.AutoCap ? one : zero) && ok;
    ok = writeValue(ini, "AnimatedIcon", settings.AnimatedIcon ? one : zero) && ok;
    ok = writeInteger(ini, "Startup", settings.Startup) && ok;
    return ok;
}

Preferences readPreferences(const QString& iniPath) {
    const IniFile ini(iniPath);
    Preferences p;
    p.Startup = readInteger(ini, "Startup", 0);
    p.Drive = readDrive(ini);
    p.SortMode = readInteger(ini, "SortMode", 0);
    p.AutoCap = readInteger(ini, "AutoCap", 1);
    p.AnimatedIcon = readInteger(ini, "AnimatedIcon", 1);
    return p;
}

}  // namespace kadrix
