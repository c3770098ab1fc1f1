/*
 * Turns the text of settings values into 16-bit integers, booleans and drive names, and numbers
 * back into text. Integers and booleans share one parser, which splits the leading number into
 * sign, integer digits and fraction digits; the integer conversion then rounds on those digits,
 * while the boolean compares them. Computed defaults are first printed as decimal text and sent
 * through the same integer conversion, so they round exactly like stored values.
 */
#include "settings/SettingsValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kadrix {

namespace {

// A line feed is not in the set, so it ends the skipping like any other character.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The leading number in exact decimal form, so that rounding and the test for
// 1 never suffer from binary fractions (2.5000000000000001 is not a tie).
struct LeadingNumber {
    // Kept apart from the digits, so rounding works on the magnitude alone and is symmetric: 2.5
    // gives 2 and -2.5 gives -2.
    bool negative = false;
    QString integerDigits;   // leading zeros removed
    QString fractionDigits;  // trailing zeros removed
};

std::optional<LeadingNumber> leadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    LeadingNumber number;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        number.negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool anyDigit = false;
    while (i < text.size() && isDigit(text[i])) {
        // A zero is dropped only while no other digit has been kept: "007" leaves "7", "100" stays
        // whole and "0" leaves an empty string, which later counts as magnitude 0.
        if (!number.integerDigits.isEmpty() || text[i] != QLatin1Char('0')) {
            number.integerDigits += text[i];
        }
        anyDigit = true;
        ++i;
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            number.fractionDigits += text[i];
            anyDigit = true;
            ++i;
        }
    }
    // One digit on either side of the point is enough, so "5." and ".5" are numbers; "-", "." and
    // empty text are not.
    if (!anyDigit) {
        return std::nullopt;
    }
    // Without this "2.50" would keep two fraction digits and no longer pass for a tie.
    while (number.fractionDigits.endsWith(QLatin1Char('0'))) {
        number.fractionDigits.chop(1);
    }
    return number;
}

}  // namespace

std::optional<std::int16_t> settingsInteger(const QString& text) {
    const std::optional<LeadingNumber> number = leadingNumber(text);
    if (!number) {
        return std::int16_t(0);
    }
    // Six digits already leave the 16-bit range; stop before any overflow.
    if (number->integerDigits.size() > 6) {
        return std::nullopt;
    }
    std::int32_t magnitude = 0;
    for (QChar c : number->integerDigits) {
        magnitude = magnitude * 10 + (c.unicode() - '0');
    }
    const QString& fraction = number->fractionDigits;
    if (!fraction.isEmpty()) {
        const QChar first = fraction.front();
        const bool tie = first == QLatin1Char('5') && fraction.size() == 1;
        // Above half rounds up, an exact half only from an odd magnitude: 425.5 becomes 426, 424.5
        // stays 424, and 424.51 becomes 425.
        if (first > QLatin1Char('5') || (first == QLatin1Char('5') && !tie) ||
            (tie && magnitude % 2 == 1)) {
            ++magnitude;
        }
    }
    const std::int32_t value = number->negative ? -magnitude : magnitude;
    // Tested after rounding and with the sign applied: 32767.5 rounds to 32768 and is refused,
    // while -32768.5 rounds to -32768 and fits.
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return std::int16_t(value);
}

bool settingsBoolean(const QString& text) {
    const std::optional<LeadingNumber> number = leadingNumber(text);
    // Text after the number is ignored, so "1x" is true, while "-1", "1.5" and "2" are false.
    return number && !number->negative && number->integerDigits == QLatin1String("1") &&
           number->fractionDigits.isEmpty();
}

QString settingsDrive(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from])) {
        ++from;
    }
    while (to > from && isBlank(text[to - 1])) {
        --to;
    }
    // Two characters, not two UTF-16 units: never split a surrogate pair.
    qsizetype end = from;
    for (int n = 0; n < 2 && end < to; ++n) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < to && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.mid(from, end - from);
}

QString settingsIntegerText(int value) {
    return QString::number(value);
}

std::int16_t settingsDefaultInteger(double value) {
    // Infinities give 0 too, not the nearest limit.
    if (!std::isfinite(value)) {
        return 0;
    }
    const double clamped = std::clamp(value, double(std::numeric_limits<std::int16_t>::min()),
                                      double(std::numeric_limits<std::int16_t>::max()));
    // Fixed-point text: an exponent form such as "1e-05" would read as 1.
    const std::optional<std::int16_t> converted = settingsInteger(QString::number(clamped, 'f', 6));
    return converted.value_or(clamped > 0 ? std::numeric_limits<std::int16_t>::max()
                                          : std::numeric_limits<std::int16_t>::min());
}

}  // namespace kadrix
