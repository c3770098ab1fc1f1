/*
 * Converts names, dates and sizes to the text of a listing and takes the fields of its lines apart
 * again. Names are percent-escaped on the way out, so that no byte of a name can pass for a line
 * end or a field separator. That is what lets separatorColon take the first colon after the
 * drive's as the end of the path; sizeOf and sizeUnknown then work from the index it returns. The
 * functions share no state.
 */
#include "catalog/ListingFormat.h"

#include "shell/TextHelpers.h"
#include "store/Utf8.h"

#include <limits>

namespace kadrix::listing {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

inline void appendPercent(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

inline bool mustEscapeAscii(unsigned char c) {
    // A raw line feed would split the line in LineReader, and a raw '%' before two hex digits
    // would be decoded as an escape.
    return c < 0x20 || c == 0x7F || c == ':' || c == '\\' || c == '%';
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

void appendEscaped(std::string& out, const char* name, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (mustEscapeAscii(c)) {
                appendPercent(out, c);
            } else {
                out += char(c);
            }
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = utf8Sequence(p + i, length - i, cp);
        if (n == 0) {
            // A byte that starts no sequence is escaped alone and the scan resumes at the next
            // one, so the name's exact bytes come back from appendUnescaped.
            appendPercent(out, c);
            ++i;
        } else {
            out.append(name + i, n);
            i += n;
        }
    }
}

QByteArray escaped(QByteArrayView name) {
    std::string out;
    appendEscaped(out, name.data(), std::size_t(name.size()));
    return QByteArray(out.data(), qsizetype(out.size()));
}

void appendUnescaped(std::string& out, QByteArrayView text) {
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype run = 0;  // start of the plain run not yet copied
    // A '%' without two hex digits after it stays as it is: "100%" comes back unchanged.
    for (qsizetype i = 0; i + 2 < n; ++i) {
        if (p[i] != '%')
            continue;
        const int hi = hexValue(p[i + 1]);
        const int lo = hexValue(p[i + 2]);
        if (hi < 0 || lo < 0)
            continue;
        out.append(p + run, std::size_t(i - run));
        out += char((hi << 4) | lo);
        i += 2;
        // Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
        run = i + 1;
    }
    out.append(p + run, std::size_t(n - run));
}

QByteArray unescaped(QByteArrayView text) {
    std::string out;
    out.reserve(std::size_t(text.size()));
    appendUnescaped(out, text);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QString dateText(const QDate& date, const QLocale& locale) {
    const QChar separator = dateSeparator(locale);
    auto two = [](int n) { return QStringLiteral("%1").arg(n % 100, 2, 10, QLatin1Char('0')); };
    return two(date.month()) + separator + two(date.day()) + separator + two(date.year());
}

QByteArray headerLines(const QString& volumeName, const QString& dateText, std::int64_t total,
                       std::int64_t free, std::int64_t used) {
    QByteArray out = escaped(volumeName.toUtf8());
    out += kLineEnd;
    out += dateText.toUtf8();
    out += kLineEnd;
    for (std::int64_t n : {total, free, used}) {
        out += QByteArray::number(qlonglong(n < 0 ? 0 : n));
        out += kLineEnd;
    }
    return out;
}

std::optional<qsizetype> separatorColon(QByteArrayView line) {
    if (line.size() < 3)
        return std::nullopt;
    // Starting at 2 skips the drive's colon: "c:\:0" gives 3. The result is at least 2, which
    // readEntries relies on when it slices the path.
    const qsizetype c = line.indexOf(':', 2);
    if (c < 0)
        return std::nullopt;
    return c;
}

std::optional<std::int64_t> sizeOf(QByteArrayView line, qsizetype colon) {
    qsizetype i = colon + 1;
    const qsizetype end = line.size();
    if (i >= end || line[i] == ':')
        return std::nullopt;
    std::uint64_t n = 0;
    constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < end && line[i] != ':'; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = std::uint64_t(c - '0');
        // Tested before multiplying, so n cannot overflow: after 922337203685477580 a 7 is
        // accepted and an 8 refused.
        if (n > (kMax - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return std::int64_t(n);
}

// Looks only at the field right after the size: true for "c:\a:0:?", false when that field is
// absent.
bool sizeUnknown(QByteArrayView line, qsizetype colon) {
    const qsizetype next = line.indexOf(':', colon + 1);
    if (next < 0)
        return false;
    const QByteArrayView rest = line.sliced(next + 1);
    const qsizetype end = rest.indexOf(':');
    return (end < 0 ? rest : rest.first(end)) == QByteArrayView("?");
}

}  // namespace kadrix::listing
