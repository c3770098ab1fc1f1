/*
 * Builds JSON by appending straight to one string, with no object tree in between. Keys and values
 * alike first pass through item(), which writes the comma, newline and indentation their place
 * calls for. It works from two pieces of state: a stack with one flag per open container, and a
 * flag saying a key was just written. Begin and end calls must balance, and each key needs one
 * value right after it; nothing here checks either.
 */
#include "app/cli/CliJsonText.h"

#include <array>

namespace kadrix::cli {

namespace {

// The bytes a JSON string cannot hold as they are.
constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[std::size_t(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

}  // namespace

void JsonText::indent(std::size_t depth) {
    if (!m_compact)
        m_text.append(4 * depth, ' ');
}

void JsonText::item() {
    // key() has already written the separator and indentation, so its value continues the same
    // line.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_empty.empty())
        return;
    // In a compact [1,2] the first number finds the flag true and writes no comma; the second
    // finds it false and writes one.
    if (!m_empty.back())
        m_text += m_compact ? "," : ",\n";
    m_empty.back() = false;
    indent(m_empty.size());
}

void JsonText::open(char bracket) {
    item();
    m_text += bracket;
    if (!m_compact)
        m_text += '\n';
    m_empty.push_back(true);
}

void JsonText::close(char bracket) {
    // open() has already ended its line, so only a container with items needs a newline here.
    // Popping first puts the bracket at the parent's depth.
    const bool empty = m_empty.back();
    m_empty.pop_back();
    if (!empty && !m_compact)
        m_text += '\n';
    indent(m_empty.size());
    m_text += bracket;
}

void JsonText::key(std::string_view name) {
    item();
    m_text += '"';
    m_text.append(name);
    m_text.append(m_compact ? std::string_view("\":") : std::string_view("\": "));
    m_afterKey = true;
}

void JsonText::utf8(QByteArrayView bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    item();
    m_text += '"';
    const auto* run = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = run + bytes.size();
    for (const unsigned char* p = run;; ++p) {
        // The bytes up to the next one to escape, nearly always all of them,
        // are copied at once.
        while (p != end && !kEscaped[*p])
            ++p;
        m_text.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        if (p == end)
            break;
        // The loop's own ++p then lands on run as well. For a"b the passes copy a, write \", copy
        // b and stop.
        run = p + 1;
        switch (const unsigned char c = *p) {
            case '"':
                m_text += "\\\"";
                break;
            case '\\':
                m_text += "\\\\";
                break;
            case '\b':
                m_text += "\\b";
                break;
            case '\f':
                m_text += "\\f";
                break;
            case '\n':
                m_text += "\\n";
                break;
            case '\r':
                m_text += "\\r";
                break;
            case '\t':
                m_text += "\\t";
                break;
            default:
                m_text += "\\u00";
                m_text += kHex[c >> 4];
                m_text += kHex[c & 0xf];
        }
    }
    m_text += '"';
}

void JsonText::fromUtf8(QByteArrayView bytes) {
    // QString::fromUtf8 also drops a byte order mark at the start.
    if (bytes.isValidUtf8() && !bytes.startsWith("\xef\xbb\xbf"))
        utf8(bytes);
    else
        string(QString::fromUtf8(bytes));
}

void JsonText::number(std::int64_t value) {
    item();
    m_text += std::to_string(value);
}

void JsonText::boolean(bool value) {
    item();
    m_text += value ? "true" : "false";
}

}  // namespace kadrix::cli
