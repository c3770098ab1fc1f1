// The search pattern against a plain matcher written straight from the
// pattern rules (tokens, then a table over token and text positions), for
// UTF-8 and UTF-16 text alike.
#include "fuzz/FuzzSupport.h"
#include "search/Pattern.h"

#include <QChar>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace kadrix;

namespace {

// Stands for a byte of UTF-8 text that starts no valid sequence.
constexpr char32_t kBadByte = 0x110000;

// ASCII is folded by hand, 'A' (65) to 'a' (97). Values from kBadByte up lie beyond Unicode and
// are returned unchanged, so they never reach QChar.
char32_t folded(char32_t c) {
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    return c >= kBadByte ? c : QChar::toCaseFolded(c);
}

// One token of the pattern. Only Char uses c, and only List uses negated and ranges.
struct Item {
    enum Kind { Char, Star, One, Digit, List } kind = Char;
    char32_t c = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;

    bool takes(char32_t t) const {
        switch (kind) {
            case Char:
                return folded(t) == folded(c);
            case One:
                return true;
            case Digit:
                return t >= U'0' && t <= U'9';
            case List: {
                // Rejected before the negation is applied, so "[!a]" does not take a bad byte
                // either, while "?" and "*" do.
                if (t >= kBadByte)
                    return false;
                // Range ends are kept as written, so the text character is tried in three forms.
                // For "[A-Z]" and the text 'q', the folded 'q' lies outside the range but the
                // upper form 'Q' lies inside.
                const char32_t f = folded(t);
                bool in = false;
                for (const char32_t form :
                     {f, char32_t(QChar::toUpper(f)), char32_t(QChar::toLower(f))})
                    for (const auto& [lo, hi] : ranges)
                        in = in || (form >= lo && form <= hi);
                // Negation applies to the list as a whole, after all ranges were tried: "[!a-c]"
                // refuses 'B' because its folded form is in a-c.
                return in != negated;
            }
            // referenceMatch handles a star itself, as it may take any number of characters.
            case Star:
                return false;
        }
        return false;
    }
};

// Joins surrogate pairs into one character, so "?" stands for a whole code point. A lone surrogate
// is kept as its own value.
std::vector<char32_t> codePoints(QStringView s) {
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Strict UTF-8; a byte that starts no valid sequence is one character.
std::vector<char32_t> decodeUtf8(const QByteArray& b) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(b.constData());
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        // C0 and C1 could only begin overlong forms, and F5 to FF would lead beyond U+10FFFF.
        // These and stray continuation bytes get length 0, which makes them bad.
        int len = c < 0x80                 ? 1
                  : c >= 0xC2 && c <= 0xDF ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, values above U+10FFFF and encoded surrogates: E0 80 80 gives 0,
        // F4 90 80 80 gives 0x110000 and ED A0 80 gives 0xD800.
        ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            // Only one byte is consumed, so the next byte gets its own chance to start a sequence:
            // E2 28 becomes a bad byte followed by '('.
            out.push_back(kBadByte + c);
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

std::vector<Item> itemsOf(const std::vector<char32_t>& p) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < p.size(); ++i) {
        Item it;
        if (p[i] == U'*') {
            it.kind = Item::Star;
        } else if (p[i] == U'?') {
            it.kind = Item::One;
        } else if (p[i] == U'#') {
            it.kind = Item::Digit;
        } else if (p[i] == U'[') {
            std::size_t first = i + 1;
            const bool negated = first < p.size() && p[first] == U'!';
            if (negated)
                ++first;
            // The first ']' after the optional '!' closes the list, as there is no escape. "[]a]"
            // is therefore an empty list followed by the characters 'a' and ']'.
            std::size_t close = first;
            while (close < p.size() && p[close] != U']')
                ++close;
            // Without a closing bracket the '[' stands for itself and reading goes on right after
            // it: "[ab" gives three Char items.
            if (close == p.size()) {
                it.c = p[i];
                items.push_back(it);
                continue;
            }
            // Puts the loop on the closing bracket, so its ++i continues behind the list.
            i = close;
            // "[]" adds no item and so matches the empty text, while "[!]" takes any one
            // character.
            if (first == close) {
                if (negated) {
                    it.kind = Item::One;
                    items.push_back(it);
                }
                continue;
            }
            it.kind = Item::List;
            it.negated = negated;
            for (std::size_t m = first; m < close;) {
                // A dash makes a range only with a character on both sides inside the list: "[a-]"
                // holds 'a' and '-'. Reversed ends, as in "[z-a]", form a range that contains
                // nothing.
                if (m + 2 < close && p[m + 1] == U'-') {
                    it.ranges.emplace_back(p[m], p[m + 2]);
                    m += 3;
                } else {
                    it.ranges.emplace_back(folded(p[m]), folded(p[m]));
                    ++m;
                }
            }
        } else {
            it.c = p[i];
        }
        items.push_back(it);
    }
    return items;
}

// Keeps one table row and replaces it per item, so the work is bounded by items times text length,
// with no backtracking. For "a*" on "abc" the row goes from 1000 to 0100 to 0111, and the last
// cell says it matches.
bool referenceMatch(const std::vector<Item>& items, const std::vector<char32_t>& text) {
    // can[j]: the items so far match the first j characters.
    std::vector<char> can(text.size() + 1, 0);
    can[0] = 1;
    for (const Item& it : items) {
        std::vector<char> next(text.size() + 1, 0);
        if (it.kind == Item::Star) {
            // Once some prefix is reachable, a star makes each longer one reachable too.
            char reached = 0;
            for (std::size_t j = 0; j <= text.size(); ++j) {
                reached = reached || can[j];
                next[j] = reached;
            }
        } else {
            // Any other item takes exactly one character. next[0] stays 0, as the empty text
            // cannot satisfy it.
            for (std::size_t j = 0; j < text.size(); ++j)
                next[j + 1] = can[j] && it.takes(text[j]);
        }
        can.swap(next);
    }
    // The whole text has to be used up; a match of a mere prefix does not count.
    return can[text.size()] != 0;
}

}  // namespace

// The input: the pattern, a NUL, then the text (bytes as they are).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bounds the size of the reference table.
    if (size > 600)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data), qsizetype(size));
    // Only the first NUL separates, so later ones belong to the text. Without one, the whole input
    // is the pattern and the text is empty.
    const qsizetype nul = all.indexOf('\0');
    const QString patternText = QString::fromUtf8(nul < 0 ? all : all.left(nul));
    const QByteArray text = nul < 0 ? QByteArray() : all.mid(nul + 1);
    const Pattern pattern = Pattern::compile(patternText);
    const std::vector<Item> items = itemsOf(codePoints(patternText));

    const bool expected = referenceMatch(items, decodeUtf8(text));
    fuzz::check(pattern.matches(QByteArrayView(text)) == expected, "UTF-8 match differs",
                patternText + QStringLiteral(" / ") + QString::fromUtf8(text));
    const QString asText = QString::fromUtf8(text);
    // Invalid bytes become U+FFFD in a QString and a leading byte-order mark is dropped. The
    // UTF-16 text would then differ from the bytes that the expected result was worked out for, so
    // it is compared only when the round trip is exact.
    if (asText.toUtf8() == text) {
        fuzz::check(pattern.matches(QStringView(asText)) == expected, "UTF-16 match differs",
                    patternText + QStringLiteral(" / ") + asText);
    }
    return 0;
}
