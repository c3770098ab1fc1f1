#include "catalog/DriveSystem.h"

namespace kadrix {

QString DriveInfo::listText() const {
    QString text = QString(letter) + QStringLiteral(": [") + folder + QLatin1Char(']');
    if (!label.isEmpty())
        text += QLatin1Char(' ') + label;
    return text;
}

QString DriveInfo::root() const {
    return QString(letter) + QStringLiteral(":\\");
}

QChar driveLetterOf(const QString& root) {
    if (root.size() < 2 || root[1] != QLatin1Char(':'))
        return {};
    const QChar c = root[0].toLower();
    if (c < QLatin1Char('a') || c > QLatin1Char('z'))
        return {};
    return c;
}

}  // namespace kadrix
