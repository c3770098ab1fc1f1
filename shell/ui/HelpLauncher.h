#pragma once

#include <QString>
#include <QStringList>

namespace kadrix {

class Prompter;

// Starts programs without waiting for them; tests stand in their own.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // True when the program was started.
    [[nodiscard]] virtual bool startDetached(const QString& program,
                                             const QStringList& arguments) = 0;
};

// The system's: QProcess::startDetached, an argument list and no shell.
class SystemProgramStarter : public ProgramStarter {
public:
    [[nodiscard]] bool startDetached(const QString& program, const QStringList& arguments) override;
};

// The desktop's default viewer for the help file.
inline constexpr const char* kHelpViewer = "xdg-open";

// The command line as the user would read it: the viewer, one space, the
// help file's full path.
[[nodiscard]] QString helpCommandLine(const QString& helpFile);

// Starts the help viewer on the help file and returns at once. A missing help
// file or a viewer that cannot be started is said in a message naming the file.
// True when the viewer was started.
bool startHelp(const QString& helpFile, ProgramStarter& starter, Prompter& prompter);

}  // namespace kadrix
