/*
 * Reads and writes whole files in one call, with failures turned into a plain return value.
 */
#include "tests/support/TestFiles.h"

#include <QFile>

namespace kadrix::test {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray databaseContent(const QString& path) {
    QByteArray bytes = readFile(path);
    // Both counters lie inside the 100-byte SQLite header, so a shorter or foreign file comes back
    // exactly as read.
    if (bytes.startsWith("SQLite format 3") && bytes.size() >= 100) {
        bytes.replace(24, 4, QByteArray(4, '\0'));
        bytes.replace(92, 4, QByteArray(4, '\0'));
    }
    return bytes;
}

}  // namespace kadrix::test
