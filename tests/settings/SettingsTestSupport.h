#pragma once

// File helpers shared by the settings tests.
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <QString>
#include <QtTest>

namespace kadrix::test {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QVERIFY(writeFile(path, bytes));
}

// The file's bytes, or a marker that no real content equals.
inline QByteArray readBytes(const QString& path) {
    return readFile(path);
}

}  // namespace kadrix::test
