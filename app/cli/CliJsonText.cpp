#include "app/cli/CliJsonText.h"

namespace kadrix::cli {

void JsonText::indent(std::size_t depth) {
    if (!m_compact)
        m_text.append(4 * depth, ' ');
}

void JsonText::item() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_empty.empty())
        return;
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
    m_text += m_compact ? "\":" : "\": ";
    m_afterKey = true;
}

void JsonText::utf8(QByteArrayView bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    item();
    m_text += '"';
    const char* run = bytes.data();  // the bytes since the last escape, copied at once
    const char* const end = bytes.data() + bytes.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_text.append(run, std::size_t(p - run));
        run = p + 1;
        switch (c) {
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
    m_text.append(run, std::size_t(end - run));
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
