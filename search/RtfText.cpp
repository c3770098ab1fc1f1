#include "search/RtfText.h"

#include <QString>

#include <cstdint>

namespace kadrix {

namespace {

QByteArray escape(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x20 && u < 0x7f) {
            if (u == '{' || u == '}' || u == '\\')
                out += '\\';
            out += char(u);
        } else {
            // \u takes a signed 16-bit number; a character beyond the BMP is
            // written as its two surrogates, each with its own fallback.
            out += "\\u";
            out += QByteArray::number(int(std::int16_t(u)));
            out += '?';
        }
    }
    return out;
}

}  // namespace

QByteArray rtfText(QStringView text) {
    return escape(text);
}

QByteArray rtfTextFromUtf8(QByteArrayView utf8) {
    return escape(QString::fromUtf8(utf8));
}

}  // namespace kadrix
