#pragma once

#include <QString>

namespace kadrix {

// The reminder the program gives at start of the volumes due for a
// verification (not verified for `days` or never, as kadrix-cli verify --due
// lists them): the keys VerifyReminder ("1" on; off when missing or anything
// else, since a list at every start is chosen on purpose) and
// VerifyReminderDays of the section Environment.
struct VerifyReminder {
    bool atStart = false;
    int days = 30;
    static constexpr int kMinimumDays = 1;
    static constexpr int kMaximumDays = 3650;
};
inline constexpr const char* kVerifyReminderKey = "VerifyReminder";
inline constexpr const char* kVerifyReminderDaysKey = "VerifyReminderDays";

// A days value that is no whole number in the range reads as the default.
[[nodiscard]] VerifyReminder readVerifyReminder(const QString& iniPath);
// Both keys with one replacement of the file; false when it could not be written.
bool saveVerifyReminder(const QString& iniPath, const VerifyReminder& reminder);

}  // namespace kadrix
