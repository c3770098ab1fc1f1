#pragma once

#include <QChar>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kadrix {

// How the catalog's texts are compared without regard to case: one fold for
// the column collation's work done in C++, the matcher and the name index.

inline constexpr char32_t kLastCodePoint = 0x10FFFF;

// NOCASE folds the ASCII letters A-Z to a-z and keeps every other byte; the
// Unicode case folding of ASCII is exactly the same.
inline constexpr std::array<unsigned char, 256> kAsciiFold = [] {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] =
            static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}();

[[nodiscard]] constexpr unsigned char asciiFold(unsigned char c) noexcept {
    return kAsciiFold[c];
}

// One code point case-folded (Unicode simple folding); a value above the
// last code point stays as it is.
[[nodiscard]] inline char32_t foldCodePoint(char32_t c) {
    if (c < 0x80)
        return kAsciiFold[c];
    return c > kLastCodePoint ? c : QChar::toCaseFolded(c);
}

// True when no byte has its high bit set.
[[nodiscard]] inline bool allAscii(const unsigned char* s, std::size_t n) noexcept {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    if (n < 8) {
        unsigned char any = 0;
        for (std::size_t i = 0; i < n; ++i)
            any |= s[i];
        return any < 0x80;
    }
    std::uint64_t any = 0;
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&word, s + i, 8);
        any |= word;
    }
    // The last eight bytes, overlapping what the loop read.
    std::memcpy(&word, s + n - 8, 8);
    return ((any | word) & kHighBits) == 0;
}

// Appends utf8 as the matcher compares it: each valid character case-folded,
// in UTF-8. A NUL and each byte outside valid UTF-8 become the byte 0xFF,
// which no literal run holds (so no run is found across or inside them).
void appendFolded(std::string& out, std::string_view utf8);

}  // namespace kadrix
