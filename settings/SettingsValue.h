#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

// Conversions of settings-file values. Every value, stored or default, goes
// through the same conversion, so a default of 425.5 reads as 426.

// The leading number (leading blanks skipped, optional sign, digits, optional
// decimal fraction) rounded to the nearest integer, a half to the even
// neighbour; text that does not begin with a number reads as 0. nullopt when
// the result does not fit in 16 bits.
[[nodiscard]] std::optional<std::int16_t> settingsInteger(const QString& text);

// True exactly when the leading number equals 1 ("1", "01", "1.0", "+1").
[[nodiscard]] bool settingsBoolean(const QString& text);

// Blanks around the text dropped, the first two characters kept, case as stored.
[[nodiscard]] QString settingsDrive(const QString& text);

// A number as the file stores it: decimal, no blanks, "-" when negative.
[[nodiscard]] QString settingsIntegerText(int value);

// A default computed as a number, through its decimal text and the integer
// conversion. Beyond the 16-bit range (huge screens) it is clamped to it.
[[nodiscard]] std::int16_t settingsDefaultInteger(double value);

}  // namespace kadrix
