/*
 * Builds case-folded byte text for matching: pure ASCII goes through a table lookup into space
 * reserved at once, anything else is decoded, folded and encoded again code point by code point.
 */
#include "store/TextFold.h"

#include "store/Utf8.h"

namespace kadrix {

void appendFolded(std::string& out, std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    if (allAscii(s, n)) {
        const std::size_t at = out.size();
        out.resize(at + n);
        for (std::size_t i = 0; i < n; ++i)
            out[at + i] = s[i] == 0 ? char(0xFF) : char(kAsciiFold[s[i]]);
        return;
    }
    for (std::size_t i = 0; i < n;) {
        char32_t cp = 0;
        const std::size_t len = utf8Sequence(s + i, n - i, cp);
        // Moves on by a single byte, so a valid character right after a broken lead byte is still
        // read: E2 41 gives FF 61.
        if (len == 0 || cp == 0) {
            out += char(0xFF);
            ++i;
            continue;
        }
        appendUtf8(out, foldCodePoint(cp));
        i += len;
    }
}

}  // namespace kadrix
