#include "search/Pattern.h"

#include "store/TextFold.h"
#include "store/Utf8.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kadrix {

namespace {

// Invalid UTF-8 bytes decode to values above the last code point, so that no
// literal, digit or list ever takes them for a character.
constexpr char32_t kBadByteBase = 0x110000;

bool allAscii(const char16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] >= 0x80) {
            return false;
        }
    }
    return true;
}

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) into case-folded code points; each byte that starts no valid
// sequence becomes one character of its own. Writes at most n values.
std::size_t decodeUtf8(const unsigned char* s, std::size_t n, char32_t* out) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        char32_t cp = 0;
        const std::size_t len = utf8Sequence(s + i, n - i, cp);
        if (len == 0) {
            out[count++] = kBadByteBase + b;
            ++i;
        } else {
            out[count++] = foldCodePoint(cp);
            i += len;
        }
    }
    return count;
}

// UTF-16 to case-folded code points; a lone surrogate stays a character of its own.
std::size_t decodeUtf16(const char16_t* s, std::size_t n, char32_t* out) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        out[count++] = foldCodePoint(c);
    }
    return count;
}

// Most names fit here; longer non-ASCII values take one heap buffer.
constexpr std::size_t kStackChars = 512;

// Decodes n units into a scratch buffer (on the stack when they are few) and
// hands the buffer and its length to match.
template <class Unit, class Decode, class Match>
bool decodedMatch(const Unit* units, std::size_t n, Decode decode, Match match) {
    std::array<char32_t, kStackChars> local;
    std::unique_ptr<char32_t[]> heap;
    char32_t* buffer = local.data();
    if (n > kStackChars) {
        heap = std::make_unique_for_overwrite<char32_t[]>(n);
        buffer = heap.get();
    }
    return match(buffer, decode(units, n, buffer));
}

bool rangesContain(const Pattern::CharSet& set, char32_t c) {
    for (const auto& [lo, hi] : set.ranges) {
        if (c >= lo && c <= hi) {
            return true;
        }
    }
    return false;
}

// A character is in the list when it, or its upper or lower case form, is
// a member: so "[A-Z]" takes "q" and "[à-ÿ]" takes "É".
bool memberIgnoringCase(const Pattern::CharSet& set, char32_t folded) {
    return rangesContain(set, folded) || rangesContain(set, QChar::toUpper(folded)) ||
           rangesContain(set, QChar::toLower(folded));
}

}  // namespace

namespace {

// The pattern's characters as code points; a lone surrogate stays one of its own.
std::vector<char32_t> codePointsOf(QStringView pattern) {
    std::vector<char32_t> cps;
    cps.reserve(static_cast<std::size_t>(pattern.size()));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        char32_t c = pattern[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < pattern.size() &&
            pattern[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(pattern[i], pattern[i + 1]);
            ++i;
        }
        cps.push_back(c);
    }
    return cps;
}

// The members of a list, cps[first] up to the closing bracket at cps[close].
Pattern::CharSet charSetOf(const std::vector<char32_t>& cps, std::size_t first, std::size_t close,
                           bool negated) {
    Pattern::CharSet set;
    set.negated = negated;
    for (std::size_t m = first; m < close;) {
        const char32_t lo = cps[m];
        if (m + 2 < close && cps[m + 1] == U'-') {
            const char32_t hi = cps[m + 2];
            if (lo <= hi) {
                set.ranges.emplace_back(lo, hi);
            }
            m += 3;
        } else {
            const char32_t f = foldCodePoint(lo);
            set.ranges.emplace_back(f, f);
            ++m;
        }
    }
    for (char32_t a = 0; a < 0x80; ++a) {
        if (memberIgnoringCase(set, foldCodePoint(a)) != negated) {
            set.ascii[a >> 6] |= std::uint64_t{1} << (a & 63);
        }
    }
    return set;
}

}  // namespace

Pattern Pattern::compile(QStringView pattern) {
    Pattern result;
    const std::vector<char32_t> cps = codePointsOf(pattern);
    const std::size_t n = cps.size();
    auto push = [&result](Token::Kind kind, char32_t value = 0) {
        result.m_tokens.push_back(Token{kind, value});
    };
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = cps[i];
        if (c == U'*') {
            // A run of stars is one star; fewer tokens, same language.
            if (result.m_tokens.empty() || result.m_tokens.back().kind != Token::AnyRun) {
                push(Token::AnyRun);
            }
            continue;
        }
        if (c == U'?') {
            push(Token::AnyOne);
            continue;
        }
        if (c == U'#') {
            push(Token::Digit);
            continue;
        }
        if (c == U'[') {
            std::size_t first = i + 1;
            bool negated = false;
            if (first < n && cps[first] == U'!') {
                negated = true;
                ++first;
            }
            std::size_t close = first;
            while (close < n && cps[close] != U']') {
                ++close;
            }
            if (close < n) {
                i = close;
                if (first == close) {
                    // "[]" is the empty text; "[!]" excludes nothing.
                    if (negated) {
                        push(Token::AnyOne);
                    }
                    continue;
                }
                push(Token::Set, static_cast<char32_t>(result.m_sets.size()));
                result.m_sets.push_back(charSetOf(cps, first, close, negated));
                continue;
            }
            // No closing bracket: the "[" is an ordinary character.
        }
        push(Token::Literal, foldCodePoint(c));
    }
    result.buildSegments();
    return result;
}

void Pattern::buildSegments() {
    m_needle.assign(m_tokens.size(), 0);
    m_mask.assign(m_tokens.size(), 0);
    Segment current;
    current.literalsOnly = true;
    for (std::size_t k = 0; k < m_tokens.size(); ++k) {
        const Token& t = m_tokens[k];
        if (t.kind == Token::AnyRun) {
            m_segments.push_back(current);
            current = Segment{static_cast<std::uint32_t>(k + 1), 0, true};
            continue;
        }
        if (t.kind == Token::Literal && t.value < 0x80 && current.anchor == Segment::kNoAnchor) {
            current.anchor = current.length;
        }
        ++current.length;
        ++m_minLength;
        if (t.kind == Token::Literal && t.value < 0x80) {
            const bool letter = t.value >= U'a' && t.value <= U'z';
            m_needle[k] = static_cast<unsigned char>(t.value);
            m_mask[k] = letter ? 0x20 : 0;
        } else {
            current.literalsOnly = false;
        }
    }
    m_segments.push_back(current);
}

std::vector<std::string> Pattern::literalRuns() const {
    std::vector<std::string> runs;
    std::string run;
    auto end = [&] {
        if (!run.empty())
            runs.push_back(std::move(run));
        run.clear();
    };
    for (const Token& t : m_tokens) {
        const char32_t c = t.value;
        if (t.kind != Token::Literal || c == 0 || c > kLastCodePoint ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            end();
            continue;
        }
        appendUtf8(run, c);
    }
    end();
    std::stable_sort(runs.begin(), runs.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    return runs;
}

bool Pattern::inSet(const CharSet& set, char32_t folded) const {
    if (folded < 0x80) {
        return (set.ascii[folded >> 6] >> (folded & 63)) & 1;
    }
    if (folded > kLastCodePoint) {
        return false;  // an invalid byte is in no list, nor outside one
    }
    return memberIgnoringCase(set, folded) != set.negated;
}

template <typename Char, typename Fold>
bool Pattern::segmentAt(const Segment& segment, const Char* text, Fold foldChar) const {
    if (segment.literalsOnly) {
        // Text characters here are ASCII, or folded code points: a lower-case
        // needle letter with mask 0x20 takes exactly its two cases.
        const unsigned char* needle = m_needle.data() + segment.first;
        const unsigned char* mask = m_mask.data() + segment.first;
        for (std::uint32_t k = 0; k < segment.length; ++k) {
            if ((static_cast<char32_t>(text[k]) | mask[k]) != needle[k]) {
                return false;
            }
        }
        return true;
    }
    const Token* tokens = m_tokens.data() + segment.first;
    for (std::uint32_t k = 0; k < segment.length; ++k) {
        const char32_t c = foldChar(text[k]);
        const Token& token = tokens[k];
        switch (token.kind) {
            case Token::Literal:
                if (c != token.value) {
                    return false;
                }
                break;
            case Token::AnyOne:
                break;
            case Token::Digit:
                if (c < U'0' || c > U'9') {
                    return false;
                }
                break;
            case Token::Set: {
                const CharSet& set = m_sets[token.value];
                const bool in =
                    c < 0x80 ? ((set.ascii[c >> 6] >> (c & 63)) & 1) != 0 : inSet(set, c);
                if (!in) {
                    return false;
                }
                break;
            }
            case Token::AnyRun:
                return false;  // never inside a segment
        }
    }
    return true;
}

// Every token but "*" takes exactly one character, so the pattern is fixed
// runs of characters between stars. The first run must match at the start, the
// last at the end, and each run between takes its leftmost place after the one
// before: leaving more room for the runs that follow never loses a match. Time
// is at most text length x pattern length, never exponential.
template <typename Char, typename Fold>
bool Pattern::run(const Char* text, std::size_t length, Fold foldChar) const {
    if (m_segments.empty()) {
        return length == 0;  // a default-constructed pattern is the empty pattern
    }
    if (length < m_minLength) {
        return false;
    }
    const Segment& head = m_segments.front();
    if (m_segments.size() == 1) {
        return length == head.length && segmentAt(head, text, foldChar);
    }
    const Segment& tail = m_segments.back();
    if (!segmentAt(head, text, foldChar) ||
        !segmentAt(tail, text + (length - tail.length), foldChar)) {
        return false;
    }
    std::size_t pos = head.length;
    const std::size_t end = length - tail.length;
    for (std::size_t s = 1; s + 1 < m_segments.size(); ++s) {
        const Segment& middle = m_segments[s];
        if (pos + middle.length > end) {
            return false;
        }
        const std::size_t last = end - middle.length;  // last place the run may start
        if (middle.literalsOnly) {
            // The common case ("*" + typed text + "*"): a case-blind substring search.
            const unsigned char* needle = m_needle.data() + middle.first;
            const unsigned char* mask = m_mask.data() + middle.first;
            const char32_t first = needle[0];
            const char32_t firstMask = mask[0];
            for (;; ++pos) {
                if (pos > last) {
                    return false;
                }
                if ((static_cast<char32_t>(text[pos]) | firstMask) != first) {
                    continue;
                }
                std::uint32_t k = 1;
                while (k < middle.length &&
                       (static_cast<char32_t>(text[pos + k]) | mask[k]) == needle[k]) {
                    ++k;
                }
                if (k == middle.length) {
                    break;
                }
            }
        } else {
            // Try only the places where the run's first ASCII literal, if any, fits.
            const std::uint32_t anchor = middle.anchor;
            const bool anchored = anchor < middle.length;
            const char32_t want = anchored ? m_needle[middle.first + anchor] : 0;
            const char32_t wantMask = anchored ? m_mask[middle.first + anchor] : 0;
            for (;; ++pos) {
                if (pos > last) {
                    return false;
                }
                if (anchored && (static_cast<char32_t>(text[pos + anchor]) | wantMask) != want) {
                    continue;
                }
                if (segmentAt(middle, text + pos, foldChar)) {
                    break;
                }
            }
        }
        pos += middle.length;
    }
    return true;
}

bool Pattern::matches(QByteArrayView utf8) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto n = static_cast<std::size_t>(utf8.size());
    if (allAscii(bytes, n)) {
        return run(bytes, n, [](unsigned char c) { return char32_t(kAsciiFold[c]); });
    }
    return matchesNonAscii(bytes, n);
}

bool Pattern::matchesNonAscii(const unsigned char* bytes, std::size_t n) const {
    return decodedMatch(bytes, n, decodeUtf8, [this](const char32_t* buffer, std::size_t count) {
        return run(buffer, count, [](char32_t c) { return c; });
    });
}

bool Pattern::matches(QStringView text) const {
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const auto n = static_cast<std::size_t>(text.size());
    if (allAscii(units, n)) {
        return run(units, n, [](char16_t c) { return char32_t(kAsciiFold[c]); });
    }
    return matchesNonAscii(units, n);
}

bool Pattern::matchesNonAscii(const char16_t* units, std::size_t n) const {
    return decodedMatch(units, n, decodeUtf16, [this](const char32_t* buffer, std::size_t count) {
        return run(buffer, count, [](char32_t c) { return c; });
    });
}

std::vector<std::string> literalRunsOf(const std::optional<QString>& pattern) {
    return pattern ? Pattern::compile(*pattern).literalRuns() : std::vector<std::string>();
}

}  // namespace kadrix
