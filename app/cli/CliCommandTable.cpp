#include "app/cli/CliCommandTable.h"

#include "app/cli/CliCommands.h"

#include <algorithm>

namespace kadrix::cli {

namespace {

// Descriptions start in this column; a synopsis that leaves less than two
// blanks before it puts the description on a line of its own.
constexpr int kDescriptionColumn = 27;
constexpr int kLineWidth = 79;
constexpr int kOptionColumn = 12;

QString optionText(const OptionSpec& o) {
    QString text = QStringLiteral("--") + QLatin1String(o.name);
    if (o.valueName != nullptr)
        text += QLatin1Char(' ') + QLatin1String(o.valueName);
    return text;
}

// The command's words for the usage text: its name, its arguments ([..]
// when optional) and its options, exclusive ones in one bracket.
QStringList synopsisWords(const CommandSpec& c) {
    QStringList words;
    for (const ArgumentSpec& a : c.arguments) {
        const QString name = QLatin1String(a.name);
        words << (a.optional ? QStringLiteral("[%1]").arg(name) : name);
    }
    for (const OptionSpec& o : c.options) {
        if (o.excludesPrevious && !words.isEmpty()) {
            words.last().insert(words.last().size() - 1, QStringLiteral(" | ") + optionText(o));
        } else {
            words << QStringLiteral("[%1]").arg(optionText(o));
        }
    }
    return words;
}

QString commandUsage(const CommandSpec& c) {
    const QString indent(2 + int(qstrlen(c.name)) + 1, QLatin1Char(' '));
    QStringList lines{QStringLiteral("  ") + QLatin1String(c.name)};
    for (const QString& word : synopsisWords(c)) {
        if (lines.last().size() + 1 + word.size() > kLineWidth) {
            lines << indent + word;
        } else {
            lines.last() += QLatin1Char(' ') + word;
        }
    }
    const QString description = QLatin1String(c.description);
    if (lines.last().size() + 2 <= kDescriptionColumn) {
        lines.last() = lines.last().leftJustified(kDescriptionColumn) + description;
    } else {
        lines << QString(kDescriptionColumn, QLatin1Char(' ')) + description;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {"catalog",
         {{"FOLDER"}},
         {{"name", "NAME"}, {"keep-descriptions", nullptr}, {"verbose", nullptr}},
         "catalogue a drive root or any folder",
         runCatalog},
        {"volumes", {}, {}, "the catalogued volumes, in the program's order", runVolumes},
        {"tree",
         {{"VOLUME"}, {"PATH", true}},
         {},
         "the entries of one folder (the root by default)",
         onVolume<runTree>},
        {"search",
         {},
         {{"name", "TEXT"},
          {"ext", "TEXT"},
          {"desc", "TEXT"},
          {"max-mb", "N"},
          {"min-mb", "N", true},
          {"volume", "VOLUME"},
          {"rtf", "FILE"}},
         "find files and folders in every volume (or one)",
         runSearch},
        {"export",
         {{"VOLUME"}, {"FILE"}},
         {},
         "write a volume's listing to a text file",
         onVolume<runExport>},
        {"describe",
         {{"VOLUME"}, {"PATH"}, {"TEXT"}},
         {},
         "set the description of an entry (empty TEXT removes it)",
         onVolume<runDescribe>},
        {"rename", {{"VOLUME"}, {"NEWNAME"}}, {}, "give a volume a new name", onVolume<runRename>},
        {"delete", {{"VOLUME"}}, {}, "remove a volume's catalogue", onVolume<runDelete>},
        {"compact", {}, {}, "compact the catalog database", runCompact},
        {"new", {{"FILE"}}, {}, "create an empty catalog database", runNew, true},
    };
    return table;
}

const std::vector<OptionSpec>& commonOptions() {
    static const std::vector<OptionSpec> options = {
        {"db", "FILE", false, "the catalog database (default: the program's own)"},
        {"json", nullptr, false, "print one JSON document on standard output"},
        {"help", nullptr, false, "this text"},
    };
    return options;
}

const CommandSpec* findCommand(const QString& name) {
    const auto& table = commandTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) {
        return name == QLatin1String(c.name);
    });
    return it == table.end() ? nullptr : &*it;
}

QString usageText() {
    QString text = QStringLiteral(
        "Usage: kadrix-cli [--db FILE] COMMAND [ARGUMENTS] [--json]\n"
        "\n"
        "Commands:\n");
    for (const CommandSpec& c : commandTable())
        text += commandUsage(c);
    text += QStringLiteral(
        "\n"
        "VOLUME is a volume's name or its table name. PATH names an entry below the\n"
        "volume's root, with \"/\" or \"\\\" between the names.\n"
        "\n"
        "Options:\n");
    for (const OptionSpec& o : commonOptions()) {
        text += QStringLiteral("  ") + optionText(o).leftJustified(kOptionColumn) +
                QLatin1String(o.description) + QLatin1Char('\n');
    }
    text += QStringLiteral("Exit status: 0 success, 1 failure, 2 bad usage, 130 interrupted.\n");
    return text;
}

}  // namespace kadrix::cli
