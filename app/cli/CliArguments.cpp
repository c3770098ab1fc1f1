#include "app/cli/CliArguments.h"

#include "app/cli/CliCommandTable.h"

#include <QCommandLineOption>

#include <algorithm>

namespace kadrix::cli {

namespace {

// QCommandLineParser reads a word with one leading dash as short options, but
// here every option is long and such a word ("-", "-x") is an argument. It is
// marked with a character no argument can hold and unmarked after parsing.
const QChar kShield(u'\0');

// The short forms users expect, where an option may stand.
constexpr std::pair<const char*, const char*> kShortForms[] = {
    {"-h", "--help"}, {"-r", "--recursive"}, {"-0", "--print0"}};

bool takesValue(const QString& word);

QStringList shielded(const QStringList& arguments) {
    QStringList words = arguments;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString& w = words[i];
        if (w == QLatin1String("--"))
            optionsEnded = true;
        if (!w.startsWith(QLatin1Char('-')) || w.startsWith(QLatin1String("--")))
            continue;
        // Not a short form when it is an option's value or after "--".
        const bool value = takesValue(arguments[i - 1]);
        bool replaced = false;
        for (const auto& [shortForm, longForm] : kShortForms) {
            if (!optionsEnded && !value && w == QLatin1String(shortForm)) {
                w = QLatin1String(longForm);
                replaced = true;
            }
        }
        if (!replaced)
            w.prepend(kShield);
    }
    return words;
}

QString unshielded(QString word) {
    if (word.startsWith(kShield))
        word.remove(0, 1);
    return word;
}

QString dashed(const char* name) {
    return QStringLiteral("--") + QLatin1String(name);
}

// Every option of every command, each once.
std::vector<OptionSpec> allOptions() {
    std::vector<OptionSpec> all = commonOptions();
    for (const CommandSpec& c : commandTable()) {
        for (const OptionSpec& o : c.options) {
            const bool known = std::any_of(all.begin(), all.end(), [&](const OptionSpec& k) {
                return qstrcmp(k.name, o.name) == 0;
            });
            if (!known)
                all.push_back(o);
        }
    }
    return all;
}

const OptionSpec* findOption(const std::vector<OptionSpec>& options, const QString& name) {
    const auto it = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) {
        return name == QLatin1String(o.name);
    });
    return it == options.end() ? nullptr : &*it;
}

void addOptions(QCommandLineParser& parser, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& o : options) {
        QCommandLineOption option(QLatin1String(o.name));
        if (o.valueName != nullptr)
            option.setValueName(QLatin1String(o.valueName));
        parser.addOption(option);
    }
}

// QCommandLineParser reports every option it could not take at once and
// without its value; the message names the first one as it was typed.
QString rejection(const QStringList& arguments, const std::vector<OptionSpec>& options,
                  const QString& parserError) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--"))
            break;
        if (!word.startsWith(QLatin1String("--")))
            continue;
        const int eq = word.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? word.left(eq) : word;
        const OptionSpec* o = findOption(options, key.mid(2));
        if (o != nullptr && o->valueName != nullptr) {
            if (eq < 0 && ++i == arguments.size())
                return QStringLiteral("option %1 needs a value").arg(key);
        } else if (o == nullptr || eq > 0) {
            return QStringLiteral("unknown option %1").arg(word);
        }
    }
    return parserError;
}

// An option word that takes the next word as its value ("--name", not "--name=x").
bool takesValue(const QString& word) {
    if (!word.startsWith(QLatin1String("--")) || word.contains(QLatin1Char('=')))
        return false;
    static const std::vector<OptionSpec> options = allOptions();
    const OptionSpec* o = findOption(options, word.mid(2));
    return o != nullptr && o->valueName != nullptr;
}

[[noreturn]] void usageError(const QString& text) {
    throw UsageError(text.toStdString());
}

// Options of other commands, reported in a fixed order: those with a value
// first, each group by name.
void checkOptions(const CommandSpec& command, const CommandLine& line,
                  const std::vector<OptionSpec>& options) {
    QStringList withValue, flags;
    for (const QString& name : line.optionsGiven) {
        if (findOption(commonOptions(), name) || findOption(command.options, name))
            continue;
        const OptionSpec* o = findOption(options, name);
        (o != nullptr && o->valueName != nullptr ? withValue : flags) << name;
    }
    withValue.sort();
    flags.sort();
    const QStringList foreign = withValue + flags;
    if (!foreign.isEmpty()) {
        usageError(QStringLiteral("--%1 does not apply to %2")
                       .arg(foreign.first(), QLatin1String(command.name)));
    }
    for (size_t i = 1; i < command.options.size(); ++i) {
        const OptionSpec& o = command.options[i];
        const OptionSpec& previous = command.options[i - 1];
        if (o.excludesPrevious && line.optionsGiven.contains(QLatin1String(o.name)) &&
            line.optionsGiven.contains(QLatin1String(previous.name))) {
            usageError(QStringLiteral("%1 and %2 exclude each other")
                           .arg(dashed(previous.name), dashed(o.name)));
        }
    }
}

// Options that gather a list; any other option with a value takes one.
constexpr const char* kRepeatable[] = {"exclude", "volume"};

bool repeatable(const OptionSpec& o) {
    return std::any_of(std::begin(kRepeatable), std::end(kRepeatable),
                       [&](const char* name) { return qstrcmp(name, o.name) == 0; });
}

// A second value of a single-value option would silently replace the first.
void checkRepeats(const QCommandLineParser& parser, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& o : options) {
        if (o.valueName != nullptr && !repeatable(o) &&
            parser.values(QLatin1String(o.name)).size() > 1) {
            usageError(QStringLiteral("%1 given more than once").arg(dashed(o.name)));
        }
    }
}

// An empty PATH would name the root; the root is "/" when it is meant.
void checkPaths(const CommandSpec& command, const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size() && i < qsizetype(command.arguments.size()); ++i) {
        if (qstrcmp(command.arguments[std::size_t(i)].name, "PATH") == 0 && arguments[i].isEmpty())
            usageError(QStringLiteral("PATH is empty (the volume's root is \"/\")"));
    }
}

}  // namespace

std::optional<QString> Invocation::value(const QString& option) const {
    if (!m_parser.isSet(option))
        return std::nullopt;
    return unshielded(m_parser.value(option));
}

QStringList Invocation::values(const QString& option) const {
    QStringList out;
    for (const QString& v : m_parser.values(option))
        out << unshielded(v);
    return out;
}

CommandLine readCommandLine(const QStringList& arguments) {
    const std::vector<OptionSpec> options = allOptions();
    QCommandLineParser parser;
    addOptions(parser, options);
    if (!parser.parse(shielded(arguments)))
        usageError(rejection(arguments, options, parser.errorText()));
    CommandLine line;
    line.arguments = arguments;
    for (const QString& word : parser.positionalArguments())
        line.commandArgs << unshielded(word);
    if (!line.commandArgs.isEmpty())
        line.command = line.commandArgs.takeFirst();
    line.optionsGiven = parser.optionNames();
    line.help = parser.isSet(QStringLiteral("help"));
    line.version = parser.isSet(QStringLiteral("version"));
    line.json = parser.isSet(QStringLiteral("json"));
    line.verbose = parser.isSet(QStringLiteral("verbose"));
    if (parser.isSet(QStringLiteral("db")))
        line.database = unshielded(parser.value(QStringLiteral("db")));
    return line;
}

int runCommand(const CommandSpec& command, const CommandLine& line, Context& c) {
    const auto required = std::count_if(command.arguments.begin(), command.arguments.end(),
                                        [](const ArgumentSpec& a) { return !a.optional; });
    const auto given = line.commandArgs.size();
    if (given < required || given > qsizetype(command.arguments.size()))
        usageError(QStringLiteral("wrong number of arguments for %1").arg(line.command));
    checkOptions(command, line, allOptions());

    // A command may list a common option as its own too (catalog's --verbose).
    std::vector<OptionSpec> own = commonOptions();
    for (const OptionSpec& o : command.options) {
        if (findOption(own, QLatin1String(o.name)) == nullptr)
            own.push_back(o);
    }
    QCommandLineParser parser;
    addOptions(parser, own);
    // With only the command's options on the line this parse parts values
    // and arguments as the first one did; failing here is a fault of ours.
    if (!parser.parse(shielded(line.arguments)))
        usageError(parser.errorText());
    checkRepeats(parser, own);
    checkPaths(command, line.commandArgs);
    return command.run(Invocation(parser, line.commandArgs), c);
}

}  // namespace kadrix::cli
