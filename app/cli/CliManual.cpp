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

// A command's options, indented below it: what each does and what its value
// takes.
QString commandOptions(const CommandSpec& c) {
    if (c.options.empty())
        return {};
    QString text = QStringLiteral(".RS\n");
    for (const OptionSpec& o : c.options) {
        text += QStringLiteral(".TP\n.B %1\n%2.\n")
                    .arg(roff(optionSynopsis(o)), roff(QLatin1String(o.description)));
        const QString takes = optionTakes(o);
        if (!takes.isEmpty())
            text += QStringLiteral(".br\n") + roff(takes) + QStringLiteral(".\n");
    }
    return text + QStringLiteral(".RE\n");
}

// Every command's examples, in the table's order. The command line is a text
// line, not a request's argument, so its quotes are shown as typed.
QString examples() {
    QString text;
    for (const CommandSpec& c : commandTable()) {
        for (const ExampleSpec& e : c.examples) {
            text += QStringLiteral(".TP\n\\fB%1\\fR\n%2.\n")
                        .arg(roff(exampleLine(e)), roff(QLatin1String(e.says)));
        }
    }
    return text;
}

}  // namespace

QString cliManualPage() {
    QString commands;
    for (const CommandSpec& c : commandTable()) {
        commands +=
            QStringLiteral(".TP\n\\fB%1\\fR \\fI%2\\fR\n%3.\n")
                .arg(roff(QLatin1String(c.name)), roff(commandSynopsis(c).join(QLatin1Char(' '))),
                     roff(QLatin1String(c.description))) +
            commandOptions(c);
    }
    commands += QStringLiteral(".PP\n") + roff(argumentsNote()) + QLatin1Char('\n');
    QString options;
    for (const OptionSpec& o : commonOptions()) {
        options += QStringLiteral(".TP\n.B %1\n%2.\n")
                       .arg(roff(optionSynopsis(o)), roff(QLatin1String(o.description)));
        const QString takes = optionTakes(o);
        if (!takes.isEmpty())
            options += QStringLiteral(".br\n") + roff(takes) + QStringLiteral(".\n");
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
           section("EXAMPLES", examples()) +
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

namespace {

// What a completion offers for an option's value or an argument.
enum class Offer { Nothing, File, Folder, Volume, Command, Choices };

Offer offerFor(const char* valueName, bool hasChoices) {
    if (hasChoices)
        return Offer::Choices;
    const QLatin1String v(valueName == nullptr ? "" : valueName);
    if (v == QLatin1String("FILE"))
        return Offer::File;
    if (v == QLatin1String("FOLDER"))
        return Offer::Folder;
    if (v == QLatin1String("VOLUME"))
        return Offer::Volume;
    if (v == QLatin1String("COMMAND"))
        return Offer::Command;
    return Offer::Nothing;
}

Offer offerFor(const OptionSpec& o) {
    return offerFor(o.valueName, !o.valueChoices.empty());
}

QString choicesOf(const OptionSpec& o) {
    QStringList words;
    for (const char* c : o.valueChoices)
        words << QLatin1String(c);
    return shellWords(words);
}

QStringList commandNames() {
    QStringList names;
    for (const CommandSpec& c : commandTable())
        names << QLatin1String(c.name);
    return names;
}

// Repeatable options say so in their description.
bool repeatable(const OptionSpec& o) {
    return QLatin1String(o.description).contains(QLatin1String("repeatable"));
}

// Text inside '...' of a shell script.
QString singleQuoted(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

}  // namespace

QString bashCompletion() {
    const std::vector<OptionSpec> all = everyOption();
    QStringList perCommand, arguments, choices;
    for (const CommandSpec& c : commandTable()) {
        const QString name = QLatin1String(c.name);
        QStringList own = optionNames(c.options, true) + optionNames(c.options, false);
        perCommand << QStringLiteral("        %1) own=\"%2\" ;;").arg(name, shellWords(own));
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            arguments << QStringLiteral("        %1:%2) kind=%3 ;;")
                             .arg(name)
                             .arg(i)
                             .arg(QLatin1String(c.arguments[i].name));
        }
        for (const OptionSpec& o : c.options) {
            if (!o.valueChoices.empty())
                choices << QStringLiteral("        %1:--%2) choices=\"%3\" ;;")
                               .arg(name, QLatin1String(o.name), choicesOf(o));
        }
    }
    for (const OptionSpec& o : commonOptions()) {
        if (!o.valueChoices.empty())
            choices << QStringLiteral("        *:--%1) choices=\"%2\" ;;")
                           .arg(QLatin1String(o.name), choicesOf(o));
    }
    // Options with a value, by what their value is.
    QStringList fileOptions, volumeOptions, otherValueOptions;
    QSet<QString> seen;
    for (const OptionSpec& o : all) {
        const QString name = QStringLiteral("--") + QLatin1String(o.name);
        if (o.valueName == nullptr || seen.contains(name))
            continue;
        seen.insert(name);
        const Offer offer = offerFor(o.valueName, false);
        (offer == Offer::File     ? fileOptions
         : offer == Offer::Volume ? volumeOptions
                                  : otherValueOptions)
            << name;
    }
    const auto branch = [](const QStringList& options, const char* body) {
        return options.isEmpty() ? QString()
                                 : QStringLiteral("        %1) %2 ;;\n")
                                       .arg(options.join(QLatin1Char('|')), QLatin1String(body));
    };
    const QString valueOptions = (fileOptions + volumeOptions + otherValueOptions).join('|');
    QString script =
        QStringLiteral(R"sh(# bash completion for kadrix-cli, made from its command table.

# The word typed so far as the program will get it: quotes and backslashes
# taken away, a leading ~/ made the home folder. Sets text, and quote to the
# quote still open (' or ") or to nothing.
_kadrix_cli_dequote() {
    local word=$1 c i
    text="" quote=""
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else text+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=""
            elif [[ $c == '\' && ${word:i+1:1} == [\"\\\$\`] ]]; then
                text+=${word:i+1:1}
                ((i += 1))
            else
                text+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            text+=${word:i+1:1}
            ((i += 1))
        else
            text+=$c
        fi
    done
    [[ $word == "~/"* ]] && text=$HOME${text:1}
    return 0
}

# The volume names `kadrix-cli volumes` lists that start with the word typed
# (its first column, as wide as the header's NAME column), quoted for where
# the word is typed: with backslashes, or inside the quote the user opened
# (the shell closes it).
_kadrix_cli_volumes() {
    local line header width text quote
    local -a lines
    _kadrix_cli_dequote "$cur"
    mapfile -t lines < <("$@" volumes 2>/dev/null)
    # Widths in characters whatever the user's locale.
    local LC_ALL=C.UTF-8
    header=${lines[0]}
    [[ $header == NAME* ]] || return
    width=${header%%DATE*}
    width=$((${#width} - 2))
    for line in "${lines[@]:1}"; do
        line=${line:0:width}
        line=${line%"${line##*[![:space:]]}"}
        # Names are found in any case, as the program finds them.
        [[ -n $line && ${line,,} == "${text,,}"* ]] || continue
        case $quote in
            "'") COMPREPLY+=("${line//\'/\'\\\'\'}") ;;
            '"')
                line=${line//\\/\\\\}
                line=${line//\"/\\\"}
                line=${line//\$/\\\$}
                COMPREPLY+=("${line//\`/\\\`}")
                ;;
            *) COMPREPLY+=("$(printf '%q' "$line")") ;;
        esac
    done
}

_kadrix_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="@COMMANDS@"
    local common="@COMMON@"
    local -a db=()
    local cmd="" i n=0 text quote
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --db)
                _kadrix_cli_dequote "${words[i + 1]}"
                db=(--db "$text")
                ((i += 1))
                ;;
            @VALUEOPTIONS@) ((i += 1)) ;;
            --* | -[a-zA-Z0-9]) ;;
            *) if [[ -z $cmd ]]; then cmd=${words[i]}; else ((n += 1)); fi ;;
        esac
    done

    # Options that take one of a fixed set of words.
    local choices=""
    case $cmd:$prev in
@CHOICES@
    esac
    if [[ -n $choices ]]; then
        COMPREPLY=($(compgen -W "$choices" -- "$cur"))
        return
    fi
    case $prev in
@PREVBRANCHES@    esac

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
        COMMAND) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    esac
} &&
    complete -F _kadrix_cli kadrix-cli
)sh");
    script.replace(QStringLiteral("@COMMANDS@"), shellWords(commandNames()));
    script.replace(QStringLiteral("@COMMON@"), shellWords(optionNames(commonOptions(), true) +
                                                          optionNames(commonOptions(), false)));
    script.replace(QStringLiteral("@VALUEOPTIONS@"), valueOptions);
    script.replace(QStringLiteral("@CHOICES@"), choices.join('\n'));
    script.replace(QStringLiteral("@PREVBRANCHES@"),
                   branch(fileOptions, "_filedir; return") +
                       branch(volumeOptions, "_kadrix_cli_volumes \"$1\" \"${db[@]}\"; return") +
                       branch(otherValueOptions, "return"));
    script.replace(QStringLiteral("@PERCOMMAND@"), perCommand.join('\n'));
    script.replace(QStringLiteral("@ARGUMENTS@"), arguments.join('\n'));
    return script;
}

namespace {

// One option as _arguments takes it: --name[what it does]:VALUE:action.
QString zshOption(const OptionSpec& o) {
    QString description = QLatin1String(o.description);
    for (const char* special : {"\\", "[", "]", ":"})
        description.replace(QLatin1String(special), QStringLiteral("\\") + QLatin1String(special));
    QString spec = (repeatable(o) ? QStringLiteral("*--") : QStringLiteral("--")) +
                   QLatin1String(o.name) + QLatin1Char('[') + description + QLatin1Char(']');
    if (o.valueName == nullptr)
        return singleQuoted(spec);
    QString action;
    switch (offerFor(o)) {
        case Offer::File:
            action = QStringLiteral("_files");
            break;
        case Offer::Folder:
            action = QStringLiteral("_files -/");
            break;
        case Offer::Volume:
            action = QStringLiteral("_kadrix_cli_volumes");
            break;
        case Offer::Command:
            action = QStringLiteral("_kadrix_cli_commands");
            break;
        case Offer::Choices:
            action = QStringLiteral("(%1)").arg(choicesOf(o));
            break;
        case Offer::Nothing:
            action = QStringLiteral(" ");
            break;
    }
    return singleQuoted(spec + QLatin1Char(':') + QLatin1String(o.valueName) + QLatin1Char(':') +
                        action);
}

QString zshArgument(size_t index, const ArgumentSpec& a) {
    QString action;
    switch (offerFor(a.name, false)) {
        case Offer::File:
            action = QStringLiteral("_files");
            break;
        case Offer::Folder:
            action = QStringLiteral("_files -/");
            break;
        case Offer::Volume:
            action = QStringLiteral("_kadrix_cli_volumes");
            break;
        case Offer::Command:
            action = QStringLiteral("_kadrix_cli_commands");
            break;
        case Offer::Choices:
        case Offer::Nothing:
            action = QStringLiteral(" ");
            break;
    }
    return singleQuoted(
        QStringLiteral("%1%2:%3:%4")
            .arg(index + 1)
            .arg(a.optional ? QStringLiteral(":") : QString(), QLatin1String(a.name), action));
}

QString fishQuoted(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// complete's words for an option's value, or an argument's.
QString fishValue(Offer offer, const QString& choices) {
    switch (offer) {
        case Offer::File:
            return QStringLiteral("-r -F");
        case Offer::Folder:
            return QStringLiteral("-x -a '(__fish_complete_directories)'");
        case Offer::Volume:
            return QStringLiteral("-x -a '(__kadrix_cli_volumes)'");
        case Offer::Command:
            return QStringLiteral("-x -a ") + fishQuoted(shellWords(commandNames()));
        case Offer::Choices:
            return QStringLiteral("-x -a ") + fishQuoted(choices);
        case Offer::Nothing:
            break;
    }
    return QStringLiteral("-x");
}

QString fishOption(const OptionSpec& o, const QString& condition) {
    QString line = QStringLiteral("complete -c kadrix-cli");
    if (!condition.isEmpty())
        line += QStringLiteral(" -n ") + fishQuoted(condition);
    line += QStringLiteral(" -l ") + QLatin1String(o.name);
    if (o.valueName != nullptr)
        line += QLatin1Char(' ') + fishValue(offerFor(o), choicesOf(o));
    return line + QStringLiteral(" -d ") + fishQuoted(QLatin1String(o.description)) +
           QLatin1Char('\n');
}

}  // namespace

QString zshCompletion() {
    QStringList common;
    for (const OptionSpec& o : commonOptions())
        common << zshOption(o);
    QString commands;
    for (const CommandSpec& c : commandTable()) {
        QString description = QLatin1String(c.description);
        description.replace(QLatin1Char(':'), QStringLiteral("\\:"));
        commands += QStringLiteral("    ") +
                    singleQuoted(QLatin1String(c.name) + QLatin1Char(':') + description) +
                    QLatin1Char('\n');
    }
    QString perCommand;
    for (const CommandSpec& c : commandTable()) {
        QStringList specs = common;
        for (const OptionSpec& o : c.options)
            specs << zshOption(o);
        for (size_t i = 0; i < c.arguments.size(); ++i)
            specs << zshArgument(i, c.arguments[i]);
        perCommand += QStringLiteral("        %1)\n            _arguments -s \\\n").arg(c.name);
        for (int i = 0; i < specs.size(); ++i) {
            perCommand += QStringLiteral("                ") + specs[i] +
                          (i + 1 < specs.size() ? QStringLiteral(" \\\n") : QStringLiteral("\n"));
        }
        perCommand += QStringLiteral("            ;;\n");
    }
    QString script = QStringLiteral(R"sh(#compdef kadrix-cli
# zsh completion for kadrix-cli, made from its command table.

_kadrix_cli_commands() {
    local -a commands=(
@COMMANDS@    )
    _describe -t commands command commands
}

# The volume names `kadrix-cli volumes` lists: its first column, as wide as
# the header's NAME column; zsh quotes them where they are put.
_kadrix_cli_volumes() {
    setopt localoptions extendedglob
    local -a lines names
    local header width line
    lines=("${(@f)$($_kadrix_cli_program $_kadrix_cli_db volumes 2>/dev/null)}")
    header=$lines[1]
    [[ $header == NAME* ]] || return 1
    width=${header%%DATE*}
    width=$((${#width} - 2))
    for line in "${(@)lines[2,-1]}"; do
        line=${line[1,width]}
        line=${line%%[[:space:]]#}
        [[ -n $line ]] && names+=("$line")
    done
    local expl
    _wanted volumes expl volume compadd -a names
}

_kadrix_cli() {
    local curcontext=$curcontext state line ret=1
    typeset -A opt_args
    # The program and the catalog of this command line, for the volume names.
    local _kadrix_cli_program=${(Q)words[1]}
    local -a _kadrix_cli_db
    local at=${words[(I)--db]}
    ((at > 0)) && _kadrix_cli_db=(--db "${(Q)words[at + 1]}")

    _arguments -C \
@COMMON@        '1:command:_kadrix_cli_commands' \
        '*::argument:->argument' && ret=0
    if [[ $state == argument ]]; then
        curcontext=${curcontext%:*:*}:kadrix-cli-$words[1]:
        case $words[1] in
@PERCOMMAND@        esac
    fi
    return ret
}

_kadrix_cli "$@"
)sh");
    QString commonLines;
    for (const QString& spec : common)
        commonLines += QStringLiteral("        ") + spec + QStringLiteral(" \\\n");
    script.replace(QStringLiteral("@COMMANDS@"), commands);
    script.replace(QStringLiteral("@COMMON@"), commonLines);
    script.replace(QStringLiteral("@PERCOMMAND@"), perCommand);
    return script;
}

QString fishCompletion() {
    QStringList valueOptions;
    for (const OptionSpec& o : everyOption()) {
        const QString name = QStringLiteral("--") + QLatin1String(o.name);
        if (o.valueName != nullptr && !valueOptions.contains(name))
            valueOptions << name;
    }
    QString script =
        QStringLiteral(R"sh(# fish completion for kadrix-cli, made from its command table.

# The command of the command line and how many of its arguments come before
# the word being completed: "COMMAND N", or "" before the command.
function __kadrix_cli_position
    set -l words (commandline -opc)
    set -e words[1]
    set -l cmd ''
    set -l n 0
    set -l skip 0
    for w in $words
        if test $skip = 1
            set skip 0
            continue
        end
        switch $w
            case @VALUEOPTIONS@
                set skip 1
            case '--*' '-?'
            case '*'
                if test -z "$cmd"
                    set cmd $w
                else
                    set n (math $n + 1)
                end
        end
    end
    if test -n "$cmd"
        echo "$cmd $n"
    end
end

function __kadrix_cli_at -a command n
    test (__kadrix_cli_position) = "$command $n"
end

function __kadrix_cli_no_command
    test -z (__kadrix_cli_position)
end

# The volume names `kadrix-cli volumes` lists: its first column, as wide as
# the header's NAME column; fish quotes them where they are put.
function __kadrix_cli_volumes
    set -l words (commandline -opc)
    set -l db
    set -l at (contains -i -- --db $words)
    and set db --db $words[(math $at + 1)]
    set -l lines ($words[1] $db volumes 2>/dev/null)
    string match -q 'NAME*' -- $lines[1]; or return
    set -l width (math (string length -- (string replace -r 'DATE.*' '' -- $lines[1])) - 2)
    for line in $lines[2..-1]
        string sub -l $width -- $line | string trim -r
    end
end

complete -c kadrix-cli -f
)sh");
    script.replace(QStringLiteral("@VALUEOPTIONS@"), valueOptions.join(QLatin1Char(' ')));
    for (const OptionSpec& o : commonOptions())
        script += fishOption(o, QString());
    for (const CommandSpec& c : commandTable()) {
        const QString name = QLatin1String(c.name);
        script +=
            QStringLiteral("\ncomplete -c kadrix-cli -n __kadrix_cli_no_command -a %1 -d %2\n")
                .arg(name, fishQuoted(QLatin1String(c.description)));
        for (const OptionSpec& o : c.options)
            script += fishOption(o, QStringLiteral("__fish_seen_subcommand_from ") + name);
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            const Offer offer = offerFor(c.arguments[i].name, false);
            if (offer == Offer::Nothing)
                continue;
            script += QStringLiteral("complete -c kadrix-cli -n %1 %2\n")
                          .arg(fishQuoted(QStringLiteral("__kadrix_cli_at %1 %2").arg(name).arg(i)),
                               fishValue(offer, QString()));
        }
    }
    return script;
}

}  // namespace kadrix::cli
