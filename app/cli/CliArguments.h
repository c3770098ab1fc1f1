#pragma once

#include "app/cli/CliCommand.h"

#include <QStringList>

#include <optional>

namespace kadrix::cli {

// The command line as QCommandLineParser reads it with every option of every
// command known, so values and arguments part the same way for all of them.
struct CommandLine {
    QStringList arguments;    // as the program was given them
    QString command;          // the first word that is no option
    QStringList commandArgs;  // the words after it
    QStringList optionsGiven;
    bool help = false;
    bool version = false;
    bool json = false;
    bool verbose = false;
    std::optional<QString> database;
};

// Throws UsageError naming the first option that is unknown, takes a value it
// should not, or lacks one.
[[nodiscard]] CommandLine readCommandLine(const QStringList& arguments);

// Checks the line against the command's row (the number of arguments, options
// of other commands, options that exclude each other; throws UsageError),
// parses it with a parser that knows only the command's options and runs it.
[[nodiscard]] int runCommand(const CommandSpec& command, const CommandLine& line, Context& c);

}  // namespace kadrix::cli
