#pragma once

#include "shell/AppState.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace kadrix::cli {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kInterrupted = 130 };

// A command line that does not fit the command: reported with a pointer to
// --help and exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What every command works with: the program's state after start-up (its
// folders, settings and the catalog database chosen) and the output form.
struct Context {
    AppState& state;
    bool json = false;
    // DatabasePath is the program's own catalog (no --db): made on first write.
    bool ownCatalog = false;
};

// One command's arguments, parsed by a parser that knows only its options.
class Invocation {
public:
    Invocation(QCommandLineParser& parser, QStringList arguments)
        : m_parser(parser), m_arguments(std::move(arguments)) {}

    // The arguments after the command's name.
    [[nodiscard]] const QStringList& arguments() const { return m_arguments; }
    [[nodiscard]] QString argument(int i) const { return m_arguments.value(i); }
    // An option's value as given (a single-value option is given once at most); none
    // when absent.
    [[nodiscard]] std::optional<QString> value(const QString& option) const;
    // Every value of an option given several times, in order.
    [[nodiscard]] QStringList values(const QString& option) const;
    [[nodiscard]] bool isSet(const QString& option) const { return m_parser.isSet(option); }

private:
    QCommandLineParser& m_parser;
    QStringList m_arguments;
};

using Handler = int (*)(const Invocation&, Context&);

struct OptionSpec {
    const char* name;               // without the dashes
    const char* valueName;          // nullptr: a flag
    bool excludesPrevious = false;  // not together with the option before it
    const char* description = "";   // what the option does
    const char* takes = "";         // what its value may be, for help; empty for a flag
    // The option's value list, for options that take one of a fixed set of
    // words: help and the manual list them, and every completion offers them.
    std::vector<const char*> valueChoices = {};
};

struct ArgumentSpec {
    const char* name;
    bool optional = false;
};

// A command line shown in help and the manual, with what it does.
struct ExampleSpec {
    const char* line;  // after "kadrix-cli "
    const char* says;
};

// One row of the command table: the usage text, the argument checks and the
// dispatch are all made from it.
struct CommandSpec {
    const char* name;
    std::vector<ArgumentSpec> arguments;
    std::vector<OptionSpec> options;
    const char* description;
    Handler run;
    bool createsDatabase = false;  // the program's own database is not made first
    std::vector<ExampleSpec> examples = {};
};

}  // namespace kadrix::cli
