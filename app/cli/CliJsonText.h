#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kadrix::cli {

// JSON text written as it goes, byte for byte as QJsonDocument writes the
// same values (indented or compact), for outputs too large to build as
// objects first. The caller gives an object's keys in ascending order, the
// order a QJsonObject keeps them in. The text gathers in text() until the
// caller takes it.
class JsonText {
public:
    explicit JsonText(bool compact) : m_compact(compact) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A key of the object open: plain ASCII, as every key of ours is.
    void key(std::string_view name);
    // A string of valid UTF-8 bytes.
    void utf8(QByteArrayView bytes);
    // Bytes as QString::fromUtf8 reads them (what is no UTF-8 becomes U+FFFD,
    // a leading byte order mark goes).
    void fromUtf8(QByteArrayView bytes);
    void string(const QString& text) { utf8(text.toUtf8()); }
    void number(std::int64_t value);
    void boolean(bool value);

    [[nodiscard]] std::string& text() noexcept { return m_text; }

private:
    void item();  // what stands before a value in an array or a key
    void open(char bracket);
    void close(char bracket);
    void indent(std::size_t depth);

    bool m_compact;
    bool m_afterKey = false;
    // Per container open: nothing in it yet (a byte each, read faster than a bit).
    std::vector<char> m_empty;
    std::string m_text;  // appends far cheaper than QByteArray's, per key and value
};

}  // namespace kadrix::cli
