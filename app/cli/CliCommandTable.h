#pragma once

#include "app/cli/CliCommand.h"

#include <QString>

#include <vector>

namespace kadrix::cli {

// The commands in the order the usage text lists them.
[[nodiscard]] const std::vector<CommandSpec>& commandTable();
// The options every command takes.
[[nodiscard]] const std::vector<OptionSpec>& commonOptions();
// The command of that name; null when there is none.
[[nodiscard]] const CommandSpec* findCommand(const QString& name);
// The --help text, made from the table.
[[nodiscard]] QString usageText();
// One command's help: its synopsis, what it does, and each option.
[[nodiscard]] QString commandHelpText(const CommandSpec& command);

}  // namespace kadrix::cli
