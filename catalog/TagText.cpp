/*
 * Turns raw tag bytes into values fit to store: UTF-8 into a single line of bounded length, and a
 * date text into seconds since 1970. The two functions are independent and keep no state. The date
 * reader runs one `ok` flag through its parts and judges it before the calendar check.
 */
#include "catalog/TagText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <algorithm>

namespace kadrix {

namespace {

// Four bytes a character at most: enough bytes for the longest text kept.
constexpr std::size_t kMaxTagBytes = std::size_t(kMaxTagChars) * 4;

bool isBlank(char32_t c) {
    return c == U' ' || c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           QChar::isSpace(c);
}

// Clears `ok` on failure but never sets it, so an earlier failure lasts through later calls.
int digits(std::string_view text, std::size_t at, std::size_t count, bool& ok) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

QString normalisedTagText(std::string_view bytes) {
    const QString decoded =
        QString::fromUtf8(bytes.data(), qsizetype(std::min(bytes.size(), kMaxTagBytes)));
    QString out;
    out.reserve(std::min(decoded.size(), kMaxTagChars));
    qsizetype chars = 0;
    bool pendingBlank = false;
    for (const char32_t c : decoded.toUcs4()) {
        if (isBlank(c)) {
            // Blanks before the first character are dropped; a later run is only noted, so
            // trailing ones are never written.
            pendingBlank = !out.isEmpty();
            continue;
        }
        // A noted blank and its character need two places: with one left the text ends here, not
        // on a blank.
        if (chars + (pendingBlank ? 2 : 1) > kMaxTagChars)
            break;
        if (pendingBlank) {
            out += QLatin1Char(' ');
            ++chars;
            pendingBlank = false;
        }
        out += QString::fromUcs4(&c, 1);
        ++chars;
    }
    return out;
}

std::optional<std::int64_t> exifDateSeconds(std::string_view text) {
    // "YYYY:MM:DD HH:MM:SS": separators at 4, 7, 10, 13 and 16.
    bool ok = text.size() >= 16;
    const auto separator = [&](std::size_t at, std::string_view allowed) {
        ok = ok && at < text.size() && allowed.find(text[at]) != std::string_view::npos;
    };
    const int year = digits(text, 0, 4, ok);
    separator(4, ":-/");
    const int month = digits(text, 5, 2, ok);
    separator(7, ":-/");
    const int day = digits(text, 8, 2, ok);
    separator(10, " T");
    const int hour = digits(text, 11, 2, ok);
    separator(13, ":");
    const int minute = digits(text, 14, 2, ok);
    int second = 0;
    // Seconds are optional: "2021:07:04 12:30" has 16 characters and keeps second 0.
    if (ok && text.size() >= 19 && text[16] == ':')
        second = digits(text, 17, 2, ok);
    if (!ok || year < 1)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The text is read as UTC, so "1970:01:02 00:00:00" gives 86400 whatever the machine's time
    // zone.
    return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
}

}  // namespace kadrix
