/*
 * Reads the verification reminder from the settings file and writes it back, using the same
 * section and keys both ways.
 */
#include "settings/VerifyReminder.h"

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

namespace kadrix {

VerifyReminder readVerifyReminder(const QString& iniPath) {
    const IniFile ini(iniPath);
    const QString section = QLatin1String(kEnvironmentSection);
    VerifyReminder r;
    const std::optional<QString> on = ini.read(section, QLatin1String(kVerifyReminderKey));
    // Only the exact text "1" turns it on, blanks around it aside; "01" stays off, unlike in
    // settingsBoolean.
    r.atStart = on && on->trimmed() == QLatin1String("1");
    if (const auto days = ini.read(section, QLatin1String(kVerifyReminderDaysKey))) {
        bool ok = false;
        const int n = days->trimmed().toInt(&ok);
        // Otherwise the 30 from the struct stands: "0", "3651" and "7 days" all read as 30.
        if (ok && n >= VerifyReminder::kMinimumDays && n <= VerifyReminder::kMaximumDays)
            r.days = n;
    }
    return r;
}

bool saveVerifyReminder(const QString& iniPath, const VerifyReminder& reminder) {
    IniFile ini(iniPath);
    return ini.write(QLatin1String(kEnvironmentSection),
                     {{QLatin1String(kVerifyReminderKey),
                       reminder.atStart ? QStringLiteral("1") : QStringLiteral("0")},
                      {QLatin1String(kVerifyReminderDaysKey), QString::number(reminder.days)}});
}

}  // namespace kadrix
