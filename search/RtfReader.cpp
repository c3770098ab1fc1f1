/*
 * Turns rich text into the contents of a QTextDocument in a single forward pass. readRtf empties
 * the document and runs one Reader, whose loop hands braces, backslashes and plain bytes to their
 * handlers. An opening brace saves the current state and its closing brace restores it, so
 * formatting and destination end with their group. Decoded characters meet in character(), which
 * drops fallbacks and sends the rest to the pending text, the font name or the colour table. Text
 * of equal formatting is gathered and inserted in one piece, and a problem is noted without
 * stopping the pass.
 */
#include "search/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace kadrix {

namespace {

// Deeper groups than this are counted, not stacked: no result of ours nests
// more than three, and hostile input must not grow the stack without end.
constexpr std::size_t kMaxDepth = 256;
// Parameters are held to this; the digits beyond are read and dropped.
constexpr std::int64_t kParamLimit = 1'000'000'000;
// Control words longer than this are no words we know.
constexpr int kMaxWordLength = 32;

// Windows-1252 at 0x80..0x9F; elsewhere it agrees with Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Outside 0x80..0x9F the byte is its own code point, so 0xE9 becomes U+00E9; inside, the byte less
// 0x80 is the table index.
QChar fromCp1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where the text of a group goes.
enum class Destination { Text, FontTable, ColorTable, Skip };

// Destinations that hold no text to show.
bool isSkippedDestination(QByteArrayView word) {
    // Compared whole and with case. A word that is not listed leaves the destination as it was, so
    // its group's text is shown unless \* came before it.
    static constexpr const char* kSkipped[] = {
        "stylesheet",        "info",    "pict",      "object",    "header",
        "headerl",           "headerr", "headerf",   "footer",    "footerl",
        "footerr",           "footerf", "footnote",  "fldinst",   "listtable",
        "listoverridetable", "rsidtbl", "themedata", "datastore", "latentstyles",
        "generator",         "xmlnstbl"};
    return std::any_of(std::begin(kSkipped), std::end(kSkipped),
                       [&](const char* s) { return word == QByteArrayView(s); });
}

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int color = 0;  // 0: the colour table's automatic entry
    int font = -1;  // -1: the document's default font
    int halfPoints = 24;

    // Equality and the order in the format cache both rest on this, so a field left out would let
    // differently formatted text share one format.
    [[nodiscard]] auto key() const {
        return std::tuple(bold, italic, underline, color, font, halfPoints);
    }
    bool operator==(const CharState& other) const { return key() == other.key(); }
    bool operator<(const CharState& other) const { return key() < other.key(); }
};

// Copied whole at each opening brace, so a new group inherits these. What must outlive its group,
// such as the tables, is kept in Reader itself.
struct GroupState {
    CharState chars;
    Destination destination = Destination::Text;
    int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
};

// Good for one run over one input, as position and tables are not reset. It holds a view, so the
// bytes must outlive it.
class Reader {
public:
    Reader(QByteArrayView in, QTextDocument& document) : m_in(in), m_cursor(&document) {}

    RtfReadResult run() {
        if (!m_in.startsWith("{\\rtf"))
            noteProblem(QStringLiteral("not a rich-text document"));
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos++];
            switch (c) {
                case '{':
                    openGroup();
                    break;
                case '}':
                    closeGroup();
                    break;
                case '\\':
                    escape();
                    break;
                // Raw line breaks only lay out the file; they are no text and use up no fallback
                // character.
                case '\r':
                case '\n':
                    break;
                default:
                    plainByte(static_cast<unsigned char>(c));
                    break;
            }
        }
        flush();
        if (!m_stack.empty() || m_overflow > 0)
            noteProblem(QStringLiteral("the text ends inside a group"));
        else if (!m_opened)
            noteProblem(QStringLiteral("no document group"));
        RtfReadResult result;
        result.complete = m_problem.isEmpty();
        result.problem = m_problem;
        return result;
    }

private:
    // The first problem is the one kept. run() takes an empty text to mean a complete read.
    void noteProblem(const QString& problem) {
        if (m_problem.isEmpty())
            m_problem = problem;
    }

    void openGroup() {
        m_skipChars = 0;
        m_opened = true;
        if (m_stack.size() >= kMaxDepth) {
            noteProblem(QStringLiteral("groups nested too deeply"));
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_state);
    }

    void closeGroup() {
        m_skipChars = 0;
        // Groups that were counted but not stacked are the innermost ones, so their closing braces
        // must be used up before the stack is popped.
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.empty()) {
            noteProblem(QStringLiteral("a closing brace without its group"));
            return;
        }
        // A font entry may leave out its closing semicolon.
        if (m_state.destination == Destination::FontTable)
            endFontEntry();
        // The pending text needs no flush here, because it carries its own formatting: {\b a}{\b
        // b} is still inserted as one run.
        m_state = m_stack.back();
        m_stack.pop_back();
    }

    void escape() {
        if (m_pos >= m_in.size()) {
            noteProblem(QStringLiteral("the text ends inside a control word"));
            return;
        }
        const char c = m_in[m_pos];
        if (isLetter(c)) {
            controlWord();
            return;
        }
        ++m_pos;
        switch (c) {
            case '\\':
            case '{':
            case '}':
                character(QChar(char16_t(c)));
                break;
            case '\'':
                hexByte();
                break;
            case '~':
                character(QChar(char16_t(0xA0)));
                break;
            case '_':
                character(QChar(char16_t(0x2011)));
                break;
            case '*':
                // Ignorable destination: a reader that does not know it skips it.
                m_state.destination = Destination::Skip;
                break;
            // An escaped line break acts as \par. Of a CR LF pair the LF is left for run(), which
            // ignores it, so just one paragraph starts.
            case '\r':
            case '\n':
                paragraph();
                break;
            default:
                // \- (optional hyphen) and unknown symbols show nothing.
                break;
        }
    }

    void hexByte() {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            const int digit = m_pos < m_in.size() ? hexValue(m_in[m_pos]) : -1;
            // The offending character stays unread, so in \'4} the brace still closes its group.
            if (digit < 0) {
                noteProblem(QStringLiteral("a \\' escape without two hex digits"));
                return;
            }
            value = value * 16 + digit;
            ++m_pos;
        }
        character(fromCp1252(static_cast<unsigned char>(value)));
    }

    void controlWord() {
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]))
            ++m_pos;
        // m_pos is already past the whole word; only the part compared is cut. At 32 letters it
        // equals no known word, as the longest has 17.
        const QByteArrayView word =
            m_in.sliced(start, std::min<qsizetype>(m_pos - start, kMaxWordLength));
        bool hasParam = false;
        bool negative = false;
        std::int64_t param = 0;
        // A minus is a sign only when a digit follows; otherwise it stays in the input as text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() &&
            isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            hasParam = true;
            // Held at each digit, so the product cannot overflow 64 bits and the final value fits
            // an int.
            param = std::min(kParamLimit, param * 10 + (m_in[m_pos] - '0'));
            ++m_pos;
        }
        if (negative)
            param = -param;
        // One blank ends the word and belongs to it.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        apply(word, hasParam, int(param));
    }

    void apply(QByteArrayView word, bool hasParam, int param) {
        CharState& chars = m_state.chars;
        const bool on = !hasParam || param != 0;
        if (word == "u") {
            unicode(param);
            return;
        }
        m_skipChars = 0;
        if (word == "par") {
            paragraph();
        } else if (word == "line") {
            character(QChar::LineSeparator);
        } else if (word == "tab") {
            character(QChar(u'\t'));
        } else if (word == "b") {
            chars.bold = on;
        } else if (word == "i") {
            chars.italic = on;
        } else if (word == "ul") {
            chars.underline = on;
        } else if (word == "ulnone") {
            chars.underline = false;
        } else if (word == "cf") {
            chars.color = std::max(0, param);
        } else if (word == "f") {
            // In the font table \f starts an entry, elsewhere it picks a font. The entry before is
            // stored first, while m_fontNumber still holds its number.
            if (m_state.destination == Destination::FontTable) {
                endFontEntry();
                m_fontNumber = param;
            } else {
                chars.font = param;
            }
        } else if (word == "fs") {
            // In half-points: \fs alone means 24 (12 points), \fs0 is raised to 2, and 3276 is
            // 1638 points.
            chars.halfPoints = std::clamp(hasParam ? param : 24, 2, 3276);
        } else if (word == "plain") {
            chars = CharState{};
        } else if (word == "deff") {
            m_defaultFont = param;
            // Cached formats of text without a font number hold the old default font.
            m_formats.clear();
        } else if (word == "uc") {
            // The upper bound keeps a huge number from swallowing the text that follows.
            m_state.unicodeSkip = std::clamp(param, 0, 16);
        } else if (word == "red" || word == "green" || word == "blue") {
            if (m_state.destination == Destination::ColorTable) {
                const int v = std::clamp(param, 0, 255);
                m_colorSet = true;
                if (word == "red")
                    m_red = v;
                else if (word == "green")
                    m_green = v;
                else
                    m_blue = v;
            }
        } else if (word == "fonttbl") {
            m_state.destination = Destination::FontTable;
        } else if (word == "colortbl") {
            m_state.destination = Destination::ColorTable;
        } else if (isSkippedDestination(word)) {
            m_state.destination = Destination::Skip;
        }
        // \pard and every other word change nothing we show.
    }

    void unicode(int value) {
        // \u takes a signed 16-bit number: negative values are the upper half.
        if (value < 0)
            value += 65536;
        // Numbers still out of range, such as 70000, or -70000 after the shift to -4464, become
        // the replacement character.
        character(value >= 0 && value <= 0xFFFF ? QChar(char16_t(value))
                                                : QChar(QChar::ReplacementCharacter));
        // Set after the call, or character() would count this very character as a fallback and
        // drop it.
        m_skipChars = m_state.unicodeSkip;
    }

    void plainByte(unsigned char byte) {
        if (byte == '\t') {
            character(QChar(u'\t'));
            return;
        }
        if (byte < 0x20)
            return;
        character(fromCp1252(byte));
    }

    // One character of text, in the current group's destination.
    void character(QChar ch) {
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        switch (m_state.destination) {
            case Destination::Text:
                // A line break in a name (written as \u10) must not split
                // the hit's paragraph: it becomes a break inside it.
                if (ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator)
                    ch = QChar::LineSeparator;
                // Compared when text arrives, not when a control word does, so formatting switched
                // on and off with no text between causes no split.
                if (!m_pending.isEmpty() && !(m_pendingChars == m_state.chars))
                    flush();
                m_pendingChars = m_state.chars;
                m_pending.append(ch);
                break;
            case Destination::FontTable:
                if (ch == u';')
                    endFontEntry();
                else
                    m_fontName.append(ch);
                break;
            case Destination::ColorTable:
                // An entry with no component is the automatic colour, kept as an invalid QColor to
                // hold its place: ";\red255;" makes entry 0 automatic and entry 1 red, which \cf1
                // then picks.
                if (ch == u';') {
                    m_colors.push_back(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                    m_colorSet = false;
                    m_red = m_green = m_blue = 0;
                    m_formats.clear();
                }
                break;
            case Destination::Skip:
                break;
        }
    }

    // May run several times for one entry: at the semicolon, the next \f and the closing brace.
    // The name is empty after the first, so the others store nothing. A number seen twice takes
    // the later name.
    void endFontEntry() {
        const QString name = m_fontName.trimmed();
        if (!name.isEmpty()) {
            m_fonts[m_fontNumber] = name;
            m_formats.clear();
        }
        m_fontName.clear();
    }

    void paragraph() {
        if (m_state.destination != Destination::Text)
            return;
        // The gathered text belongs before the break.
        flush();
        m_cursor.insertBlock();
    }

    void flush() {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, format(m_pendingChars));
        m_pending.clear();
    }

    // Builds a format on first use and keeps it. The reference points into m_formats, so it holds
    // only until the cache is next cleared.
    const QTextCharFormat& format(const CharState& chars) {
        auto it = m_formats.find(chars);
        if (it != m_formats.end())
            return it->second;
        QTextCharFormat f;
        const auto font = m_fonts.find(chars.font >= 0 ? chars.font : m_defaultFont);
        if (font != m_fonts.end())
            f.setFontFamilies({font->second});
        f.setFontPointSize(chars.halfPoints / 2.0);
        f.setFontWeight(chars.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(chars.italic);
        f.setFontUnderline(chars.underline);
        // Entry 0, an index past the table and an automatic entry set no foreground at all.
        if (chars.color > 0 && std::size_t(chars.color) < m_colors.size() &&
            m_colors[std::size_t(chars.color)].isValid()) {
            f.setForeground(m_colors[std::size_t(chars.color)]);
        }
        return m_formats.emplace(chars, f).first->second;
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    QTextCursor m_cursor;

    GroupState m_state;
    std::vector<GroupState> m_stack;
    int m_overflow = 0;
    bool m_opened = false;
    int m_skipChars = 0;

    // Text not yet inserted, formatted throughout as m_pendingChars.
    QString m_pending;
    CharState m_pendingChars;
    // Must be cleared whenever m_fonts, m_colors or m_defaultFont changes, since the formats hold
    // what was looked up there.
    std::map<CharState, QTextCharFormat> m_formats;

    std::map<int, QString> m_fonts;
    int m_fontNumber = 0;
    QString m_fontName;
    int m_defaultFont = 0;

    std::vector<QColor> m_colors;
    bool m_colorSet = false;
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;

    QString m_problem;
};

}  // namespace

RtfReadResult readRtf(QByteArrayView rtf, QTextDocument& document) {
    // Emptied before the Reader makes its cursor, which therefore starts in an empty document.
    document.clear();
    // Loading is no edit the user could undo, and the stack would double the work.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    RtfReadResult result = Reader(rtf, document).run();
    document.setUndoRedoEnabled(undo);
    return result;
}

}  // namespace kadrix
