#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kadrix {

// The longest text a photo's or a song's field keeps, in characters.
inline constexpr qsizetype kMaxTagChars = 200;

// A field's text from a medium, as the catalog keeps it: the bytes read as
// UTF-8 (what is not valid UTF-8 becomes U+FFFD), every control character
// (line breaks, tabs, NUL padding, C1 controls) and every run of blanks one
// blank, no blank at either end, at most kMaxTagChars characters (never half
// a character). Only the first bytes of a huge value are looked at.
[[nodiscard]] QString normalisedTagText(std::string_view bytes);

// An EXIF date and time ("YYYY:MM:DD HH:MM:SS", the seconds optional, "-"
// or "/" between the date's parts allowed) as whole seconds since 1970, the
// clock's reading taken as UTC; nothing for any other text or an impossible
// date (a camera without a set clock writes "0000:00:00 00:00:00").
[[nodiscard]] std::optional<std::int64_t> exifDateSeconds(std::string_view text);

}  // namespace kadrix
