#include "app/cli/CliCommandTable.h"
#include "store/Version.h"

#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"

#include <algorithm>
#include <cstdio>

namespace kadrix::cli {

namespace {

// Descriptions start in this column; a synopsis that leaves less than two
// blanks before it puts the description on a line of its own.
constexpr int kDescriptionColumn = 27;
constexpr int kLineWidth = 79;
constexpr int kOptionColumn = 12;

QString commandUsage(const CommandSpec& c) {
    const QString indent(2 + int(qstrlen(c.name)) + 1, QLatin1Char(' '));
    QStringList lines{QStringLiteral("  ") + QLatin1String(c.name)};
    for (const QString& word : commandSynopsis(c)) {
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

QString optionSynopsis(const OptionSpec& o) {
    QString text = QStringLiteral("--") + QLatin1String(o.name);
    if (o.valueName != nullptr)
        text += QLatin1Char(' ') + QLatin1String(o.valueName);
    return text;
}

QStringList commandSynopsis(const CommandSpec& c) {
    QStringList words;
    for (const ArgumentSpec& a : c.arguments) {
        const QString name = QLatin1String(a.name);
        words << (a.optional ? QStringLiteral("[%1]").arg(name) : name);
    }
    for (const OptionSpec& o : c.options) {
        if (o.excludesPrevious && !words.isEmpty()) {
            words.last().insert(words.last().size() - 1, QStringLiteral(" | ") + optionSynopsis(o));
        } else {
            words << QStringLiteral("[%1]").arg(optionSynopsis(o));
        }
    }
    return words;
}

const OptionSpec kExcludeOption{"exclude", "GLOB", false,
                                "leave out folders of this name (of this path from the root "
                                "when it holds a /); repeatable, beside the section Exclude of "
                                "Kadrix.ini"};

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = {
        {"catalog",
         {{"FOLDER"}},
         {{"name", "NAME"},
          {"keep-descriptions", nullptr},
          {"drop-descriptions", nullptr, true},
          {"new-id", nullptr},
          {"no-follow", nullptr, false, "descriptions of moved files stay in Description Temp"},
          {"verbose", nullptr},
          kExcludeOption},
         "catalogue a drive root or any folder",
         runCatalog},
        {"diff",
         {{"FOLDER"}},
         {kExcludeOption},
         "what changed on a medium since its catalogue",
         runDiff},
        {"volumes", {}, {}, "the catalogued volumes, in the program's order", runVolumes},
        {"tree",
         {{"VOLUME"}, {"PATH", true}},
         {{"depth", "N", false, "N levels below the folder (default 1; 0: the folder alone)"},
          {"recursive", nullptr, true, "every level below the folder (also -r)"},
          {"sort", "MODE", false, "name-az, name-za, size-az, size-za, extension-az, extension-za"},
          {"bytes", nullptr, false, "sizes as plain numbers of bytes"}},
         "the entries of one folder (the root by default)",
         onVolume<runTree, CatalogUse::Read>},
        {"search",
         {},
         {{"name", "TEXT", false, "files whose name without its extension holds TEXT"},
          {"ext", "TEXT", false, "files whose extension holds TEXT"},
          {"desc", "TEXT", false, "files and folders whose description holds TEXT"},
          {"max-mb", "N", false, "files and folders of at most N mb (1 mb = 1,024,000 bytes)"},
          {"min-mb", "N", true, "files and folders of at least N mb"},
          {"glob", "PATTERN", false,
           "whole names with extension, files and folders: * ? # [...] [!...]"},
          {"regex", "EXPR", false, "whole names a regular expression finds (any case)"},
          {"case", nullptr, false, "--regex tells upper from lower case"},
          {"files", nullptr, false, "files alone"},
          {"folders", nullptr, true, "folders alone"},
          {"newer", "DATE", false,
           "changed at or after DATE (YYYY-MM-DD or ISO 8601 time; UTC unless it says)"},
          {"older", "DATE", false,
           "changed before DATE; volumes catalogued without dates match neither"},
          {"volume", "VOLUME", false, "search this volume alone"},
          {"rtf", "FILE", false, "also write the result as rich text to FILE"}},
         "find files and folders in every volume (or one)",
         runSearch},
        {"duplicates",
         {},
         {{"min-mb", "N", false, "files of at least N mb (1 mb = 1,024,000 bytes)"},
          {"volume", "VOLUME", false, "compare these volumes alone (repeatable)"}},
         "files of the same name, extension and size, largest waste first",
         runDuplicates},
        {"export",
         {{"VOLUME"}, {"FILE"}},
         {},
         "write a volume's listing to a text file",
         onVolume<runExport, CatalogUse::Read>},
        {"describe",
         {{"VOLUME"}, {"PATH"}, {"TEXT"}},
         {},
         "set the description of an entry (empty TEXT removes it)",
         onVolume<runDescribe, CatalogUse::Write>},
        {"orphans",
         {{"VOLUME", true}, {"OLDPATH", true}, {"NEWPATH", true}},
         {{"attach", nullptr, false,
           "put the description that waits for OLDPATH on the entry NEWPATH (one without a "
           "description), e.g. orphans Photos --attach /old/a.jpg /2023/a.jpg"},
          {"discard", nullptr, true,
           "drop the descriptions that wait for OLDPATH, or all of VOLUME's without it, e.g. "
           "orphans Photos --discard /2023/a.jpg"}},
         "descriptions a re-catalogue left waiting (volume, old path, text, since)",
         runOrphans},
        {"rename",
         {{"VOLUME"}, {"NEWNAME"}},
         {},
         "give a volume a new name",
         onVolume<runRename, CatalogUse::Write>},
        {"delete",
         {{"VOLUME"}},
         {},
         "remove a volume's catalogue",
         onVolume<runDelete, CatalogUse::Write>},
        {"compact", {}, {}, "compact the catalog database", runCompact},
        {"help",
         {{"COMMAND", true}},
         {},
         "this text, or one command's arguments and options",
         runHelp,
         true},
        {"new",
         {{"FILE"}},
         {{"force", nullptr, false, "replace an existing FILE; it is kept as FILE.bak"}},
         "create an empty catalog database",
         runNew,
         true},
    };
    return table;
}

const std::vector<OptionSpec>& commonOptions() {
    static const std::vector<OptionSpec> options = {
        {"db", "FILE", false, "the catalog database (default: the program's own)"},
        {"json", nullptr, false, "print one JSON document on standard output"},
        {"help", nullptr, false, "this text (-h too); after a command, that command's help"},
        {"version", nullptr, false, "the program's version"},
        {"verbose", nullptr, false,
         "on a failure, also the database engine's own words (for a fault report)"},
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

QString usageLine() {
    return QStringLiteral("kadrix-cli [--db FILE] COMMAND [ARGUMENTS] [--json]");
}

QString argumentsNote() {
    return QStringLiteral(
        "VOLUME is a volume's name or its table name. PATH names an entry below the volume's "
        "root, with \"/\" or \"\\\" between the names.");
}

QString exitStatusNote() {
    return QStringLiteral(
        "Exit status: 0 success, 1 failure, 2 bad usage, 130 interrupted; diff, as diff(1) "
        "does: 0 nothing changed, 1 something changed, 2 trouble.");
}

QString filesNote() {
    return QStringLiteral(
        "Files: the catalog database Kadrix.mdb and the settings Kadrix.ini lie beside the "
        "program when the template dist.tpl is delivered there and the folder is writable; "
        "otherwise, and always for an installed copy, in the user's data folder "
        "$XDG_DATA_HOME/kadrix (by default ~/.local/share/kadrix), the same folder the "
        "program kadrix uses. The template dist.tpl and the search result header header.rtf "
        "are read from beside the program, or else from the installed share folder "
        "(PREFIX/share/kadrix beside PREFIX/bin).");
}

QString wrapped(const QString& paragraph, int width) {
    QStringList lines{QString()};
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > width)
            lines << QString();
        if (!lines.last().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString commandHelpText(const CommandSpec& c) {
    QString text = QStringLiteral("Usage: kadrix-cli [--db FILE]\n") + commandUsage(c);
    if (!c.options.empty()) {
        text += QStringLiteral("\nOptions:\n");
        int width = 0;
        for (const OptionSpec& o : c.options)
            width = std::max(width, int(optionSynopsis(o).size()));
        for (const OptionSpec& o : c.options) {
            text += QStringLiteral("  ") + optionSynopsis(o).leftJustified(width + 2) +
                    QLatin1String(o.description) + QLatin1Char('\n');
        }
    }
    return text;
}

QString usageText() {
    QString text = QStringLiteral("Usage: ") + usageLine() + QStringLiteral("\n\nCommands:\n");
    for (const CommandSpec& c : commandTable())
        text += commandUsage(c);
    text +=
        QLatin1Char('\n') + wrapped(argumentsNote(), kLineWidth) + QStringLiteral("\nOptions:\n");
    for (const OptionSpec& o : commonOptions()) {
        text += QStringLiteral("  ") + optionSynopsis(o).leftJustified(kOptionColumn) +
                QLatin1String(o.description) + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "'kadrix-cli help COMMAND' or 'kadrix-cli COMMAND --help' tells a command's options.\n");
    text += wrapped(exitStatusNote(), kLineWidth);
    text += QLatin1Char('\n') + wrapped(filesNote(), kLineWidth);
    return text;
}

QString versionText() {
    return QStringLiteral("kadrix-cli (Kadrix Pro) %1\n").arg(kBuildText);
}

int runHelp(const Invocation& a, Context&) {
    if (a.arguments().isEmpty()) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return kOk;
    }
    const CommandSpec* command = findCommand(a.argument(0));
    if (command == nullptr) {
        fail(
            QStringLiteral("no command \"%1\". Try 'kadrix-cli --help'.").arg(safe(a.argument(0))));
        return kUsage;
    }
    std::fputs(commandHelpText(*command).toLocal8Bit().constData(), stdout);
    return kOk;
}

}  // namespace kadrix::cli
