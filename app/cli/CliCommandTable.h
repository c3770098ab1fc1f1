#pragma once

#include "app/cli/CliCommand.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kadrix::cli {

// The commands in the order the usage text lists them.
[[nodiscard]] const std::vector<CommandSpec>& commandTable();
// The options every command takes.
[[nodiscard]] const std::vector<OptionSpec>& commonOptions();
// The command of that name; null when there is none.
[[nodiscard]] const CommandSpec* findCommand(const QString& name);
// The command's words after its name: arguments ([..] when optional) and
// options, exclusive ones in one bracket. The usage text, the manual page and
// the completion are all made from these.
[[nodiscard]] QStringList commandSynopsis(const CommandSpec& command);
// "--name VALUE" or "--flag".
[[nodiscard]] QString optionSynopsis(const OptionSpec& option);

// The paragraphs of the usage text after the tables, each one line.
[[nodiscard]] QString usageLine();       // kadrix-cli [--db FILE] COMMAND ...
[[nodiscard]] QString argumentsNote();   // what VOLUME and PATH name
[[nodiscard]] QString exitStatusNote();  // the exit statuses
[[nodiscard]] QString filesNote();       // the folders read and written

// The --help text, made from the table.
[[nodiscard]] QString usageText();
// The --version text: the program's name and build text.
[[nodiscard]] QString versionText();
// Wraps one paragraph at word boundaries for a terminal.
[[nodiscard]] QString wrapped(const QString& paragraph, int width);
// What an option's value may be ("N: a whole number, 0 or more"), with its
// value list; empty for a flag.
[[nodiscard]] QString optionTakes(const OptionSpec& option);
// An example's whole command line, "kadrix-cli ...".
[[nodiscard]] QString exampleLine(const ExampleSpec& example);
// One command's help: its synopsis, what it does, each option with what its
// value takes, and the examples.
[[nodiscard]] QString commandHelpText(const CommandSpec& command);

}  // namespace kadrix::cli
