// The marker file comes from the medium: whatever it holds, the reader
// returns its first line within the read limit, and a line written is the
// line read back.
#include "catalog/MarkerFile.h"
#include "fuzz/FuzzSupport.h"
#include "store/CatalogSchema.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

using namespace kadrix;

namespace {

QString expectedFirstLine(const QByteArray& bytes) {
    const QByteArray head = bytes.left(MarkerFile::kReadLimit);
    qsizetype end = 0;
    while (end < head.size() && head[end] != '\r' && head[end] != '\n' && head[end] != '\0')
        ++end;
    // Read as an id: bytes that are not UTF-8 are kept, escaped one to one.
    return volumeIdFromBytes(head.left(end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString folder = fuzz::scratchFolder();
    const QString marker = QDir(folder).filePath(MarkerFile::kFileName);
    QFile::remove(marker);
    fuzz::check(fuzz::writeBytes(marker, bytes), "cannot write the marker");
    const std::optional<QString> line = MarkerFile::readFirstLine(folder);
    fuzz::check(line.has_value(), "a regular marker file was not read");
    fuzz::check(*line == expectedFirstLine(bytes), "first line differs", *line);
    // The table name of any id is usable and the same each time.
    const QString table = volumeTableName(line->toLower());
    fuzz::check(table == volumeTableName(line->toLower()), "table name not stable");

    // Write, then read back: every line that holds no line end or NUL and
    // fits the limit with its CR LF comes back as the id of what was written.
    const QString text = QString::fromUtf8(bytes);
    const QByteArray encoded = text.toUtf8();
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QChar(0)) && encoded.size() + 2 <= MarkerFile::kReadLimit) {
        fuzz::check(MarkerFile::write(folder, text), "cannot write the marker line");
        const std::optional<QString> back = MarkerFile::readFirstLine(folder);
        fuzz::check(back && *back == volumeIdFromBytes(encoded), "marker line does not read back",
                    back.value_or(QString()));
    }
    return 0;
}
