/*
 * Turns drive letters and root texts into what is shown or stored, and supplies the default label
 * and identity lookups. Both defaults rest on the virtual drives() and folderOf(), so an
 * implementation that provides those gets them without overriding.
 */
#include "catalog/DriveSystem.h"

#include "catalog/TreeCount.h"
#include "shell/TextHelpers.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kadrix {

QString labelText(const QString& label) {
    QString text = label;
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString DriveInfo::listText(const QLocale& locale) const {
    QString text = QString(letter) + QStringLiteral(": [") + folder;
    if (!label.isEmpty())
        text += QStringLiteral(", ") + labelText(label);
    text += QLatin1Char(']');
    if (space.total > 0) {
        text += QStringLiteral("  ") + formatSizeOneDecimal(double(space.free), locale) +
                QStringLiteral(" free of ") + formatSizeOneDecimal(double(space.total), locale);
    }
    return text;
}

QString DriveSystem::volumeLabel(const QString& root) {
    const QChar letter = driveLetterOf(root);
    for (const DriveInfo& drive : drives()) {
        // A root without a valid letter gives a null QChar, which must not match an entry whose
        // letter is null too.
        if (!letter.isNull() && drive.letter == letter)
            return drive.label;
    }
    return {};
}

MediumIdentity DriveSystem::mediumIdentity(const QString& root) {
    MediumIdentity identity;
    const QString folder = folderOf(root);
    struct stat st {};
    // stat follows links, so the device and inode are those of the folder a link leads to. On
    // failure the identity stays empty.
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return identity;
    identity.device = QStringLiteral("%1:%2").arg(::major(st.st_dev)).arg(::minor(st.st_dev));
    identity.inode = std::int64_t(st.st_ino);
    identity.fileSystemRoot = isFileSystemRoot(QFile::encodeName(folder));
    // A folder inside a larger file system gets no label, since the label would name the whole
    // medium.
    if (identity.fileSystemRoot)
        identity.label = volumeLabel(root);
    return identity;
}

QString DriveInfo::root() const {
    return QString(letter) + QStringLiteral(":\\");
}

QChar driveLetterOf(const QString& root) {
    if (root.size() < 2 || root[1] != QLatin1Char(':'))
        return {};
    const QChar c = root[0].toLower();
    // toLower() may return a letter outside ASCII, so the range is checked after it.
    if (c < QLatin1Char('a') || c > QLatin1Char('z'))
        return {};
    return c;
}

}  // namespace kadrix
