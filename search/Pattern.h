#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kadrix {

// The search's wildcard pattern: "*" any run of characters, "?" one character,
// "#" one digit, "[list]" / "[!list]" one character in / not in the list
// (ranges such as a-z allowed), letters compared without regard to case
// (non-ASCII letters too); every other character stands for itself.
// Compiled once, matched many times against UTF-8 text. The whole text must match.
//
// Details of the list syntax:
// - "!" negates only right after "["; "-" between two members makes a range,
//   first or last it stands for itself; "*", "?", "#" and "[" are plain members.
// - The first "]" closes the list. "[]" matches the empty text, "[!]" any one character.
// - A range written high to low (such as "z-a") holds no character.
// - A "[" that no "]" closes stands for itself, and the text after it is read as
//   pattern as usual.
// Bytes of a UTF-8 value that are not valid UTF-8 count as one character each,
// matched only by "?" and "*".
class Pattern {
public:
    [[nodiscard]] static Pattern compile(QStringView pattern);
    [[nodiscard]] bool matches(QByteArrayView utf8) const;
    [[nodiscard]] bool matches(QStringView text) const;
    // The runs of plain characters the pattern holds, each case-folded and in
    // UTF-8, longest first: every text the pattern matches holds each of them,
    // folded as the matcher folds it. Empty when the pattern has none (a NUL,
    // a surrogate or a wildcard ends a run).
    [[nodiscard]] std::vector<std::string> literalRuns() const;

    // One pattern element; the matcher's own representation. Every element but
    // AnyRun stands for exactly one character.
    struct Token {
        enum Kind : std::uint8_t { Literal, AnyRun, AnyOne, Digit, Set } kind = Literal;
        char32_t value = 0;  // Literal: the character, case-folded; Set: index into m_sets
    };

    // The members of one "[list]".
    struct CharSet {
        // The answer for each folded ASCII character, negation applied.
        std::uint64_t ascii[2] = {0, 0};
        bool negated = false;
        // Inclusive ranges; a single member is stored case-folded as a range of
        // one, a range keeps the bounds as written.
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };

    // A run of tokens between two "*" (or before the first, after the last).
    struct Segment {
        std::uint32_t first = 0;    // index of its first token
        std::uint32_t length = 0;   // tokens, each one character
        bool literalsOnly = false;  // only ASCII literals: compared through m_needle/m_mask
        static constexpr std::uint32_t kNoAnchor = 0xFFFFFFFF;
        std::uint32_t anchor = kNoAnchor;  // offset of its first ASCII literal
    };

private:
    // The segments, and the needle and mask of each ASCII literal, from the tokens.
    void buildSegments();
    template <typename Char, typename Fold>
    [[nodiscard]] bool run(const Char* text, std::size_t length, Fold fold) const;
    template <typename Char, typename Fold>
    [[nodiscard]] bool segmentAt(const Segment& segment, const Char* text, Fold fold) const;
    [[nodiscard]] bool inSet(const CharSet& set, char32_t folded) const;
    // Decode into case-folded code points first; kept apart from the ASCII path.
    [[nodiscard]] bool matchesNonAscii(const unsigned char* bytes, std::size_t n) const;
    [[nodiscard]] bool matchesNonAscii(const char16_t* units, std::size_t n) const;

    std::vector<Token> m_tokens;
    std::vector<CharSet> m_sets;
    std::vector<Segment> m_segments;  // one more than there are "*" tokens
    // Per token: an ASCII literal in lower case, and 0x20 for a letter (so that
    // (c | mask) == needle takes both cases), for the fast literal compare.
    std::vector<unsigned char> m_needle;
    std::vector<unsigned char> m_mask;
    std::size_t m_minLength = 0;  // characters the pattern needs at least
};

// The literal runs of a pattern (Pattern::literalRuns), none without one.
[[nodiscard]] std::vector<std::string> literalRunsOf(const std::optional<QString>& pattern);

}  // namespace kadrix
