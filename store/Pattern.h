#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace kadrix {

// The search's wildcard pattern: "*" any run of characters, "?" one character,
// "#" one digit, "[list]" / "[!list]" one character in / not in the list
// (ranges such as a-z allowed), letters compared without regard to case
// (non-ASCII letters too); every other character stands for itself.
// Compiled once, matched many times against UTF-8 text.
class Pattern {
public:
    [[nodiscard]] static Pattern compile(QStringView pattern);
    [[nodiscard]] bool matches(QByteArrayView utf8) const;
    [[nodiscard]] bool matches(QStringView text) const;

    // One pattern element; the matcher's own representation.
    struct Token {
        enum Kind { Literal, AnyRun, AnyOne, Digit, Set } kind = Literal;
        char32_t ch = 0;  // Literal: the character, case-folded
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;  // Set: inclusive, case-folded
    };

private:
    std::vector<Token> m_tokens;
};

// Name of the SQL function registered on every connection:
// kadrix_match(pattern, value) is 1 when value matches, 0 otherwise, null for a null value.
inline constexpr const char* kMatchFunction = "kadrix_match";

}  // namespace kadrix
