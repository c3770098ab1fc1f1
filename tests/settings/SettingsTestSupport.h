#pragma once

// File helpers shared by the settings tests.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

namespace kadrix::test {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The file's bytes, or a marker that no real content equals.
inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray("<unreadable>");
    }
    return f.readAll();
}

}  // namespace kadrix::test
