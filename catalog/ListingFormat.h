#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kadrix {

// The listing file that passes a drive's tree from the walker to the import
// (docs/listing-format.md): five header lines, the root line, one line per
// folder or file in depth-first pre-order, CRLF line ends, UTF-8.
namespace listing {

inline constexpr char kLineEnd[] = "\r\n";
// Folder sizes are written as fixed-width placeholders and patched when the
// folder's subtree is complete, so they always carry this many digits.
inline constexpr int kFolderSizeWidth = 20;
// Follows the size of an entry whose size could not be read in full (a file
// that could not be examined, a folder with something unreadable beneath
// it); the digits before it are the bytes that could be counted. Readers
// that know no marker ignore it as a further field.
inline constexpr std::string_view kUnknownMarker = ":?";
// A folder placeholder holds the marker too, so fewer digits remain.
inline constexpr std::int64_t kMaxUnknownFolderSize = 999'999'999'999'999'999;

// Appends a file or folder name with every byte that the line format cannot
// carry as it is (":", "\", "%", control characters, bytes that are not part
// of valid UTF-8) written as "%XX" (two upper-case hex digits).
void appendEscaped(std::string& out, const char* name, std::size_t length);
[[nodiscard]] QByteArray escaped(QByteArrayView name);
// Undoes appendEscaped. A "%" not followed by two hex digits stays as it is.
[[nodiscard]] QByteArray unescaped(QByteArrayView text);
void appendUnescaped(std::string& out, QByteArrayView text);

// "mm/dd/yy" with the date separator of the locale's short date format.
[[nodiscard]] QString dateText(const QDate& date, const QLocale& locale = QLocale());

// The five header lines: the volume's name (escaped, so a line break in it
// cannot split the header), the date text, total, free and used bytes.
[[nodiscard]] QByteArray headerLines(const QString& volumeName, const QString& dateText,
                                     std::int64_t total, std::int64_t free, std::int64_t used);

// The position of the separator colon of a listing line: its first ":" at or
// after character 3 (index 2); nullopt when there is none.
[[nodiscard]] std::optional<qsizetype> separatorColon(QByteArrayView line);

// The size field as a 64-bit number: the digits after the separator colon up
// to the next ":" or the end. nullopt when it is empty, holds anything but
// digits, or does not fit.
[[nodiscard]] std::optional<std::int64_t> sizeOf(QByteArrayView line, qsizetype colon);
// True when the field after the size is the unknown marker's "?".
[[nodiscard]] bool sizeUnknown(QByteArrayView line, qsizetype colon);

}  // namespace listing
}  // namespace kadrix
