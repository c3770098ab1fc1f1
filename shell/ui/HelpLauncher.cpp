#include "shell/ui/HelpLauncher.h"

#include "shell/Prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kadrix {

bool SystemProgramStarter::startDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

QString helpCommandLine(const QString& helpFile) {
    return QLatin1String(kHelpViewer) + QLatin1Char(' ') + QDir::toNativeSeparators(helpFile);
}

bool startHelp(const QString& helpFile, ProgramStarter& starter, Prompter& prompter) {
    const QString file = QDir::toNativeSeparators(helpFile);
    if (!QFileInfo(helpFile).isFile()) {
        prompter.message(QStringLiteral("The help file %1 is missing.").arg(file));
        return false;
    }
    // The path goes as one argument, never through a shell: a folder name
    // with blanks or quotes stays one path.
    if (!starter.startDetached(QLatin1String(kHelpViewer), {helpFile})) {
        prompter.message(QStringLiteral("The help viewer %1 could not be started.  "
                                        "The help file is %2")
                             .arg(QLatin1String(kHelpViewer), file));
        return false;
    }
    return true;
}

}  // namespace kadrix
