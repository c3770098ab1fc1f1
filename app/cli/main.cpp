// kadrix-cli: the catalogue from a terminal and from scripts. Arguments and
// printing only; every behaviour is a core function the windows call too.
#include "app/cli/CliArguments.h"
#include "app/cli/CliCommandTable.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "settings/IniFile.h"
#include "settings/StartupSettings.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "store/CatalogLock.h"
#include "store/Database.h"
#include "store/SchemaCheck.h"
#include "store/StatementStop.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace kadrix;
using namespace kadrix::cli;

namespace {

void print(const QString& text, std::FILE* stream) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Static: the interrupt handler keeps pointing at its AbortFlag until the process ends.
    static AppState state;
    // Ctrl-C ends the statement running too, whichever command runs it.
    static StopStatementsWhen stopStatements(state.AbortFlag);
    installInterruptHandler(state.AbortFlag);
    QString commandName;
    try {
        const CommandLine line = readCommandLine(app.arguments());
        commandName = line.command;
        setVerbose(line.verbose);
        if (line.version && !line.help) {
            print(versionText(), stdout);
            return kOk;
        }
        if (line.help && findCommand(line.command) != nullptr) {
            print(commandHelpText(*findCommand(line.command)), stdout);
            return kOk;
        }
        if (line.help || line.command.isEmpty()) {
            print(usageText(), line.help ? stdout : stderr);
            return line.help ? kOk : kUsage;
        }
        setProgramFolders(state, QCoreApplication::applicationDirPath());
        loadStartupState(state, 0, 0);
        // A settings file that cannot be read is left alone; say so once.
        if (const QString problem = IniFile(settingsPathOf(state)).readProblem();
            !problem.isEmpty())
            err(problem + QStringLiteral("; the settings' defaults are used."));
        const CommandSpec* command = findCommand(line.command);
        // The program's own catalog is made by the first command that writes
        // to it (openCatalog), so a command that reads makes no file or folder.
        if (line.database) {
            state.DatabasePath = QFileInfo(*line.database).absoluteFilePath();
        } else if (command != nullptr && !command->createsDatabase &&
                   state.DatabasePath.isEmpty()) {
            fail(noDataFolderText() + QStringLiteral("  Or name a catalog with --db FILE."));
            return kFailed;
        }
        if (command == nullptr) {
            fail(QStringLiteral("unknown command \"%1\". Try 'kadrix-cli --help'.")
                     .arg(line.command));
            return kUsage;
        }
        // What a writer that finds the catalog busy is told holds it.
        CatalogLock::setRunName(QStringLiteral("kadrix-cli ") + QLatin1String(command->name));
        const OutputForm form = outputFormOf(line.optionsGiven);
        setOutputForm(form);
        // A catalog of a newer format is only read: said once, before the
        // command runs (check reports it itself).
        if (!command->createsDatabase && qstrcmp(command->name, "check") != 0) {
            if (const QString warning = catalogOpenWarning(state.DatabasePath); !warning.isEmpty())
                err(QStringLiteral("kadrix-cli: warning: ") + warning);
        }
        // Each line of --jsonl is a JSON document: commands of one outcome print it so.
        Context c{state, form == OutputForm::Json || form == OutputForm::JsonLines,
                  !line.database.has_value()};
        const int rc = runCommand(*command, line, c);
        return interrupted() && rc != kOk ? kInterrupted : rc;
    } catch (const UsageError& e) {
        fail(QString::fromStdString(e.what()));
        err(QStringLiteral("Try 'kadrix-cli --help'."));
        return kUsage;
    } catch (const DbError& e) {
        if (interrupted() && stoppedOnRequest(e)) {
            fail(QStringLiteral("%1 aborted.").arg(commandName));
            return kInterrupted;
        }
        // Names the file and says why in plain words, not in the engine's.
        fail(e.message());
        failureDetail(e);
        return kFailed;
    } catch (const std::exception& e) {
        fail(QStringLiteral("%1 (database %2)")
                 .arg(QString::fromStdString(e.what()), state.DatabasePath));
        return kFailed;
    }
}
