#include "app/cli/CliManual.h"
#include "store/Version.h"

#include "app/cli/CliCommandTable.h"

#include <QRegularExpression>
#include <QSet>

namespace kadrix::cli {

namespace {

// Text set in roff: backslashes and dashes escaped, and no line may start
// with a control character.
QString roff(const QString& text) {
    QString r = text;
    r.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    r.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    r.replace(QRegularExpression(QStringLiteral("^([.'])"), QRegularExpression::MultilineOption),
              QStringLiteral("\\&\\1"));
    return r;
}

QString buildText() {
    return kBuildText;
}

QString header(const char* name, const char* title) {
    return QStringLiteral(".TH %1 1 \"\" \"Kadrix Pro %2\" \"%3\"\n")
        .arg(QLatin1String(name), roff(buildText()), QLatin1String(title));
}

QString section(const char* name, const QString& body) {
    return QStringLiteral(".SH %1\n").arg(QLatin1String(name)) + body;
}

// "Exit status: 0 success, ..." without its label, for a section of its own.
QString withoutLabel(const QString& paragraph) {
    const int colon = paragraph.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return paragraph;
    QString rest = paragraph.mid(colon + 2);
    rest[0] = rest[0].toUpper();
    return rest;
}

QString shellWords(const QStringList& words) {
    return words.join(QLatin1Char(' '));
}

// Options of the command, or of every command when null, by name.
QStringList optionNames(const std::vector<OptionSpec>& options, bool withValue) {
    QStringList names;
    for (const OptionSpec& o : options) {
        if ((o.valueName != nullptr) == withValue)
            names << QStringLiteral("--") + QLatin1String(o.name);
    }
    return names;
}

std::vector<OptionSpec> everyOption() {
    std::vector<OptionSpec> all = commonOptions();
    for (const CommandSpec& c : commandTable())
        all.insert(all.end(), c.options.begin(), c.options.end());
    return all;
}

}  // namespace

QString cliManualPage() {
    QString commands;
    for (const CommandSpec& c : commandTable()) {
        commands +=
            QStringLiteral(".TP\n\\fB%1\\fR \\fI%2\\fR\n%3.\n")
                .arg(roff(QLatin1String(c.name)), roff(commandSynopsis(c).join(QLatin1Char(' '))),
                     roff(QLatin1String(c.description)));
    }
    commands += QStringLiteral(".PP\n") + roff(argumentsNote()) + QLatin1Char('\n');
    QString options;
    for (const OptionSpec& o : commonOptions()) {
        options += QStringLiteral(".TP\n.B %1\n%2.\n")
                       .arg(roff(optionSynopsis(o)), roff(QLatin1String(o.description)));
    }
    return header("KADRIX-CLI", "User Commands") +
           section("NAME", QStringLiteral("kadrix\\-cli \\- the Kadrix Pro catalogue of storage "
                                          "volumes from a terminal\n")) +
           section("SYNOPSIS", QStringLiteral(".B kadrix\\-cli\n") +
                                   roff(usageLine().section(QLatin1Char(' '), 1)) +
                                   QLatin1Char('\n')) +
           section("DESCRIPTION",
                   QStringLiteral("kadrix\\-cli catalogues folders and drives into the catalog "
                                  "database of Kadrix Pro and lists, searches, exports and "
                                  "changes what it holds, with the same rules as the program "
                                  "\\fBkadrix\\fR(1).\n")) +
           section("COMMANDS", commands) + section("OPTIONS", options) +
           section("EXIT STATUS", roff(withoutLabel(exitStatusNote())) + QLatin1Char('\n')) +
           section("FILES", roff(withoutLabel(filesNote())) + QLatin1Char('\n')) +
           section("SEE ALSO", QStringLiteral("\\fBkadrix\\fR(1)\n"));
}

QString programManualPage() {
    return header("KADRIX", "User Commands") +
           section("NAME", QStringLiteral("kadrix \\- Kadrix Pro, a desktop cataloguer for "
                                          "storage volumes\n")) +
           section("SYNOPSIS", QStringLiteral(".B kadrix\n")) +
           section("DESCRIPTION",
                   QStringLiteral(
                       "Kadrix Pro records every folder and file of a storage volume (a USB "
                       "stick, an SD card, a disk, an optical disc, a network share or any "
                       "folder) in one catalog database, so that what a medium holds can be "
                       "browsed, described and searched without having it at hand. The program "
                       "takes no arguments; \\fBkadrix\\-cli\\fR(1) does the same work from a "
                       "terminal. F1 opens the help file Kadrix.html.\n")) +
           section("FILES", roff(withoutLabel(filesNote())) + QLatin1Char('\n')) +
           section("SEE ALSO", QStringLiteral("\\fBkadrix\\-cli\\fR(1)\n"));
}

QString bashCompletion() {
    const std::vector<OptionSpec> all = everyOption();
    QStringList commands, perCommand, arguments;
    for (const CommandSpec& c : commandTable()) {
        const QString name = QLatin1String(c.name);
        commands << name;
        QStringList own = optionNames(c.options, true) + optionNames(c.options, false);
        perCommand << QStringLiteral("        %1) own=\"%2\" ;;").arg(name, shellWords(own));
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            arguments << QStringLiteral("        %1:%2) kind=%3 ;;")
                             .arg(name)
                             .arg(i)
                             .arg(QLatin1String(c.arguments[i].name));
        }
    }
    // Options with a value, and what their value is.
    QStringList fileOptions, volumeOptions, otherValueOptions;
    QSet<QString> seen;
    for (const OptionSpec& o : all) {
        const QString name = QStringLiteral("--") + QLatin1String(o.name);
        if (o.valueName == nullptr || seen.contains(name))
            continue;
        seen.insert(name);
        const QString value = QLatin1String(o.valueName);
        (value == QLatin1String("FILE")     ? fileOptions
         : value == QLatin1String("VOLUME") ? volumeOptions
                                            : otherValueOptions)
            << name;
    }
    const QString valueOptions = (fileOptions + volumeOptions + otherValueOptions).join('|');
    QString script =
        QStringLiteral(R"sh(# bash completion for kadrix-cli, made from its command table.

# The volume names `kadrix-cli volumes` lists: its first column, as wide as
# the header's NAME column.
_kadrix_cli_volumes() {
    local line header width
    local -a lines
    mapfile -t lines < <("$1" "${@:2}" volumes 2>/dev/null)
    header=${lines[0]}
    [[ $header == NAME* ]] || return
    width=${header%%DATE*}
    width=$(( ${#width} - 2 ))
    for line in "${lines[@]:1}"; do
        line=${line:0:width}
        line=${line%"${line##*[![:space:]]}"}
        [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
}

_kadrix_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="@COMMANDS@"
    local common="@COMMON@"
    local -a db=()
    local cmd="" i n=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --db) db=(--db "${words[i + 1]}"); ((i++)) ;;
            @VALUEOPTIONS@) ((i++)) ;;
            --*) ;;
            *) if [[ -z $cmd ]]; then cmd=${words[i]}; else ((n++)); fi ;;
        esac
    done

    case $prev in
        @FILEOPTIONS@) _filedir; return ;;
        @VOLUMEOPTIONS@) _kadrix_cli_volumes "$1" "${db[@]}"; return ;;
        @OTHEROPTIONS@) return ;;
    esac

    if [[ $cur == -* ]]; then
        local own=""
        case $cmd in
@PERCOMMAND@
        esac
        COMPREPLY=($(compgen -W "$common $own" -- "$cur"))
        return
    fi
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    local kind=""
    case $cmd:$n in
@ARGUMENTS@
    esac
    case $kind in
        FOLDER) _filedir -d ;;
        FILE) _filedir ;;
        VOLUME) _kadrix_cli_volumes "$1" "${db[@]}" ;;
    esac
} &&
    complete -F _kadrix_cli kadrix-cli
)sh");
    script.replace(QStringLiteral("@COMMANDS@"), shellWords(commands));
    script.replace(QStringLiteral("@COMMON@"), shellWords(optionNames(commonOptions(), true) +
                                                          optionNames(commonOptions(), false)));
    script.replace(QStringLiteral("@VALUEOPTIONS@"), valueOptions);
    script.replace(QStringLiteral("@FILEOPTIONS@"), fileOptions.join('|'));
    script.replace(QStringLiteral("@VOLUMEOPTIONS@"), volumeOptions.join('|'));
    script.replace(QStringLiteral("@OTHEROPTIONS@"), otherValueOptions.join('|'));
    script.replace(QStringLiteral("@PERCOMMAND@"), perCommand.join('\n'));
    script.replace(QStringLiteral("@ARGUMENTS@"), arguments.join('\n'));
    return script;
}

}  // namespace kadrix::cli
