#include "shell/TextHelpers.h"

#include <algorithm>
#include <cmath>

namespace kadrix {

namespace {

constexpr std::uint64_t kKilo = 1024;
constexpr std::uint64_t kMega = 1024000;
constexpr std::uint64_t kGiga = 1024000000;

// "#,##0": ASCII digits in groups of three with the locale's separator. The
// pattern fixes groups of three, so the locale's own grouping sizes (and the
// "C" locale's habit of omitting the separator) do not apply.
void appendGroupedDigits(QByteArray& out, std::uint64_t value, QByteArrayView separator) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        if (i > 0 && i % 3 == 0)
            out += separator;
    }
}

QString groupedDigits(std::uint64_t value, const QLocale& locale) {
    QByteArray out;
    appendGroupedDigits(out, value, locale.groupSeparator().toUtf8());
    return QString::fromUtf8(out);
}

// magnitude / divisor with `decimals` places, half away from zero, computed
// in integers: a double quotient such as 5e12 / 1,024,000,000 = 4882.8125 is
// an exact half that binary rounding would send down, and beyond 2^53 bytes a
// double no longer holds every digit.
void appendQuotient(QByteArray& out, bool negative, std::uint64_t magnitude, std::uint64_t divisor,
                    int decimals, QByteArrayView separator, QByteArrayView point) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    std::uint64_t whole = magnitude / divisor;
    const std::uint64_t rest = magnitude % divisor;  // < divisor <= 1,024,000,000
    std::uint64_t fraction = (rest * scale * 2 + divisor) / (divisor * 2);
    if (fraction == scale) {
        ++whole;
        fraction = 0;
    }
    // A value that rounds to zero shows no sign.
    if (negative && (whole != 0 || fraction != 0)) {
        out += '-';
    }
    appendGroupedDigits(out, whole, separator);
    if (decimals > 0) {
        out += point;
        for (std::uint64_t d = scale / 10; d > 0; d /= 10)
            out += char('0' + (fraction / d) % 10);
    }
}

QString formatQuotient(bool negative, std::uint64_t magnitude, std::uint64_t divisor, int decimals,
                       const QLocale& locale) {
    QByteArray out;
    appendQuotient(out, negative, magnitude, divisor, decimals, locale.groupSeparator().toUtf8(),
                   locale.decimalPoint().toUtf8());
    return QString::fromUtf8(out);
}

std::uint64_t magnitudeOf(std::int64_t n) {
    // Negating in unsigned arithmetic keeps INT64_MIN defined.
    return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

}  // namespace

SizeTextWriter::SizeTextWriter(const QLocale& locale)
    : m_separator(locale.groupSeparator().toUtf8()), m_point(locale.decimalPoint().toUtf8()) {}

void SizeTextWriter::appendSize(QByteArray& out, std::int64_t bytes) const {
    if (bytes >= static_cast<std::int64_t>(kGiga)) {
        appendQuotient(out, false, magnitudeOf(bytes), kGiga, 2, m_separator, m_point);
        out += "gb";
    } else if (bytes >= static_cast<std::int64_t>(kMega)) {
        appendQuotient(out, false, magnitudeOf(bytes), kMega, 2, m_separator, m_point);
        out += "mb";
    } else if (bytes >= static_cast<std::int64_t>(kKilo)) {
        appendQuotient(out, false, magnitudeOf(bytes), kKilo, 2, m_separator, m_point);
        out += 'k';
    } else {
        // Negative counts fall here too: they are below every threshold.
        appendQuotient(out, bytes < 0, magnitudeOf(bytes), 1, 0, m_separator, m_point);
        out += " bytes";
    }
}

void SizeTextWriter::appendEntrySize(QByteArray& out, std::int64_t bytes) const {
    if (bytes == kUnknownSize) {
        out += "unknown";
    } else {
        appendSize(out, bytes);
    }
}

QString FormatSize(std::int64_t bytes, const QLocale& locale) {
    QByteArray out;
    SizeTextWriter(locale).appendSize(out, bytes);
    return QString::fromUtf8(out);
}

QString FormatEntrySize(std::int64_t bytes, const QLocale& locale) {
    return bytes == kUnknownSize ? QStringLiteral("unknown") : FormatSize(bytes, locale);
}

QString formatSizeOneDecimal(double bytes, const QLocale& locale) {
    std::uint64_t divisor = kKilo;
    QLatin1String unit("k");
    if (bytes >= static_cast<double>(kGiga)) {
        divisor = kGiga;
        unit = QLatin1String("gb");
    } else if (bytes >= static_cast<double>(kMega)) {
        divisor = kMega;
        unit = QLatin1String("mb");
    }
    const double magnitude = std::fabs(bytes);
    // 2^64 as a double; every value below it converts to an unsigned 64-bit integer.
    constexpr double kLimit = 18446744073709551616.0;
    if (std::isfinite(bytes) && magnitude < kLimit && std::floor(magnitude) == magnitude) {
        // Byte counts are whole numbers: round exactly.
        return formatQuotient(bytes < 0, static_cast<std::uint64_t>(magnitude), divisor, 1,
                              locale) +
               unit;
    }
    if (!std::isfinite(bytes)) {
        return locale.toString(bytes) + unit;
    }
    // Fractional or huge values, which no byte count is: round the double quotient.
    const double tenths = std::round(magnitude / static_cast<double>(divisor) * 10.0);
    const double whole = std::floor(tenths / 10.0);
    const auto digit = static_cast<int>(tenths - whole * 10.0);
    QString out;
    if (bytes < 0 && tenths != 0.0) {
        out += QLatin1Char('-');
    }
    QString wholeText;
    if (whole < kLimit) {
        wholeText = groupedDigits(static_cast<std::uint64_t>(whole), locale);
    } else {
        wholeText = QString::number(whole, 'f', 0);
    }
    return out + wholeText + locale.decimalPoint() + QString::number(digit) + unit;
}

QString groupedNumber(std::int64_t n, const QLocale& locale) {
    const QString digits = groupedDigits(magnitudeOf(n), locale);
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString DatabaseBaseName(const QString& path) {
    const qsizetype b =
        std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QStringView name = QStringView(path).sliced(b + 1);
    if (name.size() < 4) {
        return {};
    }
    return name.chopped(4).toString();
}

QChar dateSeparator(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1String("MMM")))
        return QLatin1Char('/');
    qsizetype i = 0;
    while (i < format.size() && format[i].isLetter())
        ++i;
    if (i > 0 && i < format.size() && !format[i].isSpace() && format[i] != QLatin1Char('\'')) {
        return format[i];
    }
    return QLatin1Char('/');
}

}  // namespace kadrix
