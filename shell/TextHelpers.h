#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>

#include <cstdint>

namespace kadrix {

// Size text of a byte count: "0 bytes", "1,023 bytes", "1.21k", "1.02mb",
// "2.10gb" (divisors 1,024 / 1,024,000 / 1,024,000,000; two decimals, half
// away from zero; the locale's separators). Holds for every 64-bit value.
[[nodiscard]] QString FormatSize(std::int64_t bytes, const QLocale& locale = QLocale());

// The FILESIZE of an entry whose size could not be read (a file that could
// not be examined, a folder with something unreadable beneath it).
inline constexpr std::int64_t kUnknownSize = -1;
// An entry's size text: "unknown" for kUnknownSize, else FormatSize.
[[nodiscard]] QString FormatEntrySize(std::int64_t bytes, const QLocale& locale = QLocale());

// FormatSize and FormatEntrySize for many values, as UTF-8: the locale's
// separators are looked up once (an export writes a size per line).
class SizeTextWriter {
public:
    explicit SizeTextWriter(const QLocale& locale = QLocale());
    void appendSize(QByteArray& out, std::int64_t bytes) const;
    void appendEntrySize(QByteArray& out, std::int64_t bytes) const;

private:
    QByteArray m_separator;
    QByteArray m_point;
};

// The one-decimal variant of the volume list's free space and the statistics
// line: "0.0k", "1.4mb", "2.1gb" (no byte unit; below 1,024 still in k).
[[nodiscard]] QString formatSizeOneDecimal(double bytes, const QLocale& locale = QLocale());

// "#,##0": a count in groups of three digits with the locale's group
// separator, whatever the locale's own grouping sizes; negative with "-".
[[nodiscard]] QString groupedNumber(std::int64_t n, const QLocale& locale = QLocale());

// The date separator of the locale's short date format ("/" in "M/d/yy", "."
// in "dd.MM.yy"); the slash when that format has none between numeric fields
// (the C locale's "d MMM yyyy").
[[nodiscard]] QChar dateSeparator(const QLocale& locale = QLocale());

// The database file's name without folder and without its last four
// characters (".mdb"); "/" and "\" both end the folder part.
[[nodiscard]] QString DatabaseBaseName(const QString& path);

}  // namespace kadrix
