#pragma once

// What the search tests add to the shared catalog fixture: the PATH text the
// import stores.

#include <QByteArray>
#include <QString>

namespace kadrix::test {

// The PATH text the import stores: the path with every backslash doubled,
// then " . . . (" size text ")".
inline QByteArray storedPath(const QString& path, const QString& sizeText) {
    QString doubled = path;
    doubled.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return (doubled + QStringLiteral(" . . . (") + sizeText + QLatin1Char(')')).toUtf8();
}

}  // namespace kadrix::test
