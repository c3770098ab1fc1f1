// The shell completions of kadrix-cli for bash, zsh and fish, made from its
// command table so they offer what the program takes.
#include "app/cli/CliManual.h"

#include "app/cli/CliCommandTable.h"

#include <QSet>

namespace kadrix::cli {

namespace {

// Joins without quoting, so a word that holds a space would become two words in the script. The
// names and choices in the table must be plain shell words.
QString shellWords(const QStringList& words) {
    return words.join(QLatin1Char(' '));
}

// The options with a value (or those without), by name.
QStringList optionNames(const std::vector<OptionSpec>& options, bool withValue) {
    // A null valueName is what marks a flag. Comparing that test with withValue lets one loop
    // serve both halves, and table order is kept within each half.
    QStringList names;
    for (const OptionSpec& o : options) {
        if ((o.valueName != nullptr) == withValue)
            names << QStringLiteral("--") + QLatin1String(o.name);
    }
    return names;
}

// The common options come first, then those of each command in table order. An option that several
// commands take appears once for each of them, so callers that need unique names drop the repeats
// themselves.
std::vector<OptionSpec> everyOption() {
    // This copies the common list; the insertions below grow the copy and leave the shared table
    // as it was.
    std::vector<OptionSpec> all = commonOptions();
    for (const CommandSpec& c : commandTable())
        all.insert(all.end(), c.options.begin(), c.options.end());
    return all;
}

// What a completion offers for an option's value or an argument.
enum class Offer { Nothing, File, Folder, Volume, Command, Choices };

// Maps the placeholder shown in the help to a kind of completion. The match is exact and case
// matters, so a new placeholder offers nothing until it is added here. A fixed set of choices wins
// over whatever the placeholder says.
Offer offerFor(const char* valueName, bool hasChoices) {
    if (hasChoices)
        return Offer::Choices;
    // A flag has a null valueName; it is swapped for an empty text here so that the comparisons
    // below never get a null pointer.
    const QLatin1String v(valueName == nullptr ? "" : valueName);
    // salvage's DAMAGED and NEW are catalog files too.
    if (v == QLatin1String("FILE") || v == QLatin1String("DAMAGED") || v == QLatin1String("NEW"))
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

// The words are separated by spaces because bash's compgen -W, zsh's (a b) action and fish's -a
// all split such a list at spaces. A choice must therefore be a single word. An option without
// choices gives an empty string.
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
    // The wording of the help text decides this: drop or reword "repeatable" in a description and
    // zsh stops offering the option once it has been used. The search is case-sensitive.
    return QLatin1String(o.description).contains(QLatin1String("repeatable"));
}

// Text inside '...' of a shell script.
QString singleQuoted(const QString& text) {
    // Nothing can be escaped inside single quotes in bash or zsh, so each quote closes the string,
    // adds an escaped quote and opens the string again: don't becomes 'don'\''t'.
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// The bash script; the @NAME@ marks are filled in from the command table.
const QString kBashScript =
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

// "own" of each command: the options it takes besides the common ones.
QString bashPerCommand() {
    // Lines are joined without a final newline because the @PERCOMMAND@ mark stands on a line of
    // its own in the bash script, which already ends it.
    QStringList lines;
    for (const CommandSpec& c : commandTable()) {
        // Both halves are needed to get all the command's options; the ones with a value are
        // listed before the flags.
        const QStringList own = optionNames(c.options, true) + optionNames(c.options, false);
        lines << QStringLiteral("        %1) own=\"%2\" ;;")
                     .arg(QLatin1String(c.name), shellWords(own));
    }
    return lines.join('\n');
}

// "kind" of each command's arguments, by their place.
QString bashArguments() {
    QStringList lines;
    for (const CommandSpec& c : commandTable()) {
        // Places count from 0, as the script's n does: n is still 0 while the first word after the
        // command is being completed and goes up by one for each argument already typed. A
        // command's second argument is thus matched by "name:1".
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            lines << QStringLiteral("        %1:%2) kind=%3 ;;")
                         .arg(QLatin1String(c.name))
                         .arg(i)
                         .arg(QLatin1String(c.arguments[i].name));
        }
    }
    return lines.join('\n');
}

// The words of the options that take one of a fixed set: each command's
// own, then the common ones after any command.
QString bashChoices() {
    QStringList lines;
    // The commands' own lines must come before the "*" lines below, since a bash case takes the
    // first pattern that matches. An option that a command defines with its own choices then keeps
    // them, even if a common option has the same name.
    for (const CommandSpec& c : commandTable()) {
        for (const OptionSpec& o : c.options) {
            if (!o.valueChoices.empty())
                lines << QStringLiteral("        %1:--%2) choices=\"%3\" ;;")
                             .arg(QLatin1String(c.name), QLatin1String(o.name), choicesOf(o));
        }
    }
    // The pattern "*:--name" also matches when no command has been typed yet, because cmd is then
    // empty and the text tested is ":--name".
    for (const OptionSpec& o : commonOptions()) {
        if (!o.valueChoices.empty())
            lines << QStringLiteral("        *:--%1) choices=\"%2\" ;;")
                         .arg(QLatin1String(o.name), choicesOf(o));
    }
    return lines.join('\n');
}

// Options with a value, by what their value is; each name once.
struct ValueOptions {
    // No name is in two of these lists, and together they hold the name of each option that takes
    // a value. The bash script relies on that to know which words to skip when it counts
    // arguments.
    QStringList file, volume, other;
};

// Sorts by name alone, without regard to the command. If two commands give the same option
// different placeholders, the first one met decides, and common options are met first. A name that
// takes a value in one command is treated as taking one in all of them.
ValueOptions valueOptions() {
    ValueOptions v;
    QSet<QString> seen;
    for (const OptionSpec& o : everyOption()) {
        const QString name = QStringLiteral("--") + QLatin1String(o.name);
        // Flags are passed over before their name is recorded, so a flag does not hide a later
        // option of the same name that has a value.
        if (o.valueName == nullptr || seen.contains(name))
            continue;
        seen.insert(name);
        // Choices are left out on purpose of this sorting: the bash script tests them in an
        // earlier case and returns there, so here just the placeholder counts.
        const Offer offer = offerFor(o.valueName, false);
        (offer == Offer::File ? v.file : offer == Offer::Volume ? v.volume : v.other) << name;
    }
    return v;
}

// What follows an option with a value: files, volume names or nothing.
QString bashPrevBranches(const ValueOptions& v) {
    // An empty list gives no branch at all, since a case branch without a pattern is a syntax
    // error in bash. Each branch ends in its own newline because the script's "esac" follows the
    // mark on the same line.
    const auto branch = [](const QStringList& options, const char* body) {
        return options.isEmpty() ? QString()
                                 : QStringLiteral("        %1) %2 ;;\n")
                                       .arg(options.join(QLatin1Char('|')), QLatin1String(body));
    };
    // Every body ends in return; without it the script would go on and offer commands or arguments
    // where the option's value belongs. The "$1" and db parts make the volume list come from the
    // program and the catalog of the line being typed.
    return branch(v.file, "_filedir; return") +
           branch(v.volume, "_kadrix_cli_volumes \"$1\" \"${db[@]}\"; return") +
           branch(v.other, "return");
}

// zsh's action for an option's value or an argument.
QString zshAction(Offer offer, const QString& choices) {
    // The choices are used for Offer::Choices alone; other kinds ignore them, so callers may pass
    // an empty string.
    switch (offer) {
        case Offer::File:
            return QStringLiteral("_files");
        case Offer::Folder:
            return QStringLiteral("_files -/");
        case Offer::Volume:
            return QStringLiteral("_kadrix_cli_volumes");
        case Offer::Command:
            return QStringLiteral("_kadrix_cli_commands");
        case Offer::Choices:
            return QStringLiteral("(%1)").arg(choices);
        case Offer::Nothing:
            break;
    }
    // A single space tells _arguments that a value is required but that there are no matches to
    // offer. The option still takes up the next word.
    return QStringLiteral(" ");
}

// One option as _arguments takes it: --name[what it does]:VALUE:action.
QString zshOption(const OptionSpec& o) {
    // Brackets and colons separate the parts of an _arguments spec, so those in the description
    // need a backslash. The backslash itself must be replaced first, or the ones added for the
    // other characters would be doubled: "[a:b]" becomes "\[a\:b\]".
    QString description = QLatin1String(o.description);
    for (const char* special : {"\\", "[", "]", ":"})
        description.replace(QLatin1String(special), QStringLiteral("\\") + QLatin1String(special));
    // The leading "*" lets the option be given more than once; _arguments otherwise stops offering
    // it after its first use.
    QString line = (repeatable(o) ? QStringLiteral("*--") : QStringLiteral("--")) +
                   QLatin1String(o.name) + QLatin1Char('[') + description + QLatin1Char(']');
    // A flag's spec ends at the closing bracket. Adding ":VALUE:action" to it would make zsh take
    // the next word as its value.
    if (o.valueName == nullptr)
        return singleQuoted(line);
    return singleQuoted(line + QLatin1Char(':') + QLatin1String(o.valueName) + QLatin1Char(':') +
                        zshAction(offerFor(o), choicesOf(o)));
}

// Arguments never take a fixed set of words, so they have no choices.
QString zshArgument(size_t index, const ArgumentSpec& a) {
    // _arguments counts places from 1, hence index + 1, unlike the bash and fish scripts. An
    // optional argument gets a second colon: an optional VOLUME in first place gives
    // '1::VOLUME:_kadrix_cli_volumes'.
    return singleQuoted(QStringLiteral("%1%2:%3:%4")
                            .arg(index + 1)
                            .arg(a.optional ? QStringLiteral(":") : QString(),
                                 QLatin1String(a.name), zshAction(offerFor(a.name, false), {})));
}

// The zsh script; the @NAME@ marks are filled in from the command table.
const QString kZshScript = QStringLiteral(R"sh(#compdef kadrix-cli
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

// Built once by zshCompletion and used twice: before the command at the top level, and again in
// each command's branch. The specs come without indentation or line continuation, which differ
// between the two places.
QStringList zshCommonSpecs() {
    QStringList lines;
    for (const OptionSpec& o : commonOptions())
        lines << zshOption(o);
    return lines;
}

// The commands and what each does, for _describe.
QString zshCommandList() {
    QString text;
    for (const CommandSpec& c : commandTable()) {
        QString description = QLatin1String(c.description);
        // _describe splits an entry at its first unescaped colon. Those in the description are
        // escaped before the separating colon is added, which has to stay bare.
        description.replace(QLatin1Char(':'), QStringLiteral("\\:"));
        text += QStringLiteral("    ") +
                singleQuoted(QLatin1String(c.name) + QLatin1Char(':') + description) +
                QLatin1Char('\n');
    }
    return text;
}

// Each command's branch: the common options, its own and its arguments.
QString zshPerCommand(const QStringList& common) {
    QString text;
    for (const CommandSpec& c : commandTable()) {
        // The common options are repeated here because the branch runs its own _arguments call,
        // which knows nothing of the specs given to the outer one. By then words starts at the
        // command, so argument 1 is the first word after it.
        QStringList lines = common;
        for (const OptionSpec& o : c.options)
            lines << zshOption(o);
        for (size_t i = 0; i < c.arguments.size(); ++i)
            lines << zshArgument(i, c.arguments[i]);
        text += QStringLiteral("        %1)\n            _arguments -s \\\n").arg(c.name);
        for (int i = 0; i < lines.size(); ++i) {
            // A backslash continues the line after each spec but the last; one after the last
            // would pull the closing ";;" into the _arguments call's line.
            text += QStringLiteral("                ") + lines[i] +
                    (i + 1 < lines.size() ? QStringLiteral(" \\\n") : QStringLiteral("\n"));
        }
        text += QStringLiteral("            ;;\n");
    }
    return text;
}

QString fishQuoted(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// complete's words for an option's value, or an argument's.
QString fishValue(Offer offer, const QString& choices) {
    // The script turns file completion off for the whole program with "complete -f", so a file
    // value has to turn it on again with -F. The other kinds use -x, which requires a value and
    // keeps files out.
    switch (offer) {
        case Offer::File:
            return QStringLiteral("-r -F");
        case Offer::Folder:
            // The single quotes keep the parentheses as text when the script is loaded; fish runs
            // the command inside them each time it completes, so the folders are current. The
            // volume list below works the same way.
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
    // Without -a there is nothing to offer, but -x is still needed to tell fish that the option
    // takes a value.
    return QStringLiteral("-x");
}

QString fishOption(const OptionSpec& o, const QString& condition) {
    QString line = QStringLiteral("complete -c kadrix-cli");
    // An empty condition leaves out -n, which makes the option available everywhere; the common
    // options use this. A condition is quoted because it holds spaces and must reach -n as one
    // word.
    if (!condition.isEmpty())
        line += QStringLiteral(" -n ") + fishQuoted(condition);
    line += QStringLiteral(" -l ") + QLatin1String(o.name);
    if (o.valueName != nullptr)
        line += QLatin1Char(' ') + fishValue(offerFor(o), choicesOf(o));
    return line + QStringLiteral(" -d ") + fishQuoted(QLatin1String(o.description)) +
           QLatin1Char('\n');
}

// The fish script; the @NAME@ mark is filled in from the command table.
const QString kFishScript =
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

// Every option with a value, each name once, as a case of a switch.
QString fishValueOptions() {
    // Fish separates the patterns of a case by spaces, where bash uses "|". As in the bash script,
    // the words are matched by name whatever the command, so that an option's value is not counted
    // as the command or an argument.
    QStringList names;
    for (const OptionSpec& o : everyOption()) {
        const QString name = QStringLiteral("--") + QLatin1String(o.name);
        if (o.valueName != nullptr && !names.contains(name))
            names << name;
    }
    return names.join(QLatin1Char(' '));
}

// A command, its options once it is typed, and what its arguments offer.
QString fishCommand(const CommandSpec& c) {
    const QString name = QLatin1String(c.name);
    // Both values go into one arg() call, so a "%1" in a description is left as it is and not
    // taken for a place to fill. The command itself is offered until one has been typed.
    QString text =
        QStringLiteral("\ncomplete -c kadrix-cli -n __kadrix_cli_no_command -a %1 -d %2\n")
            .arg(name, fishQuoted(QLatin1String(c.description)));
    for (const OptionSpec& o : c.options)
        text += fishOption(o, QStringLiteral("__fish_seen_subcommand_from ") + name);
    for (size_t i = 0; i < c.arguments.size(); ++i) {
        // Arguments have no choices, so the placeholder alone decides. One that offers nothing
        // needs no line, as the script has already turned files off; an option in the same case
        // does need its line, to be known at all.
        const Offer offer = offerFor(c.arguments[i].name, false);
        if (offer == Offer::Nothing)
            continue;
        // The place counts from 0, as __kadrix_cli_position prints it: for the second argument of
        // a command x the condition is '__kadrix_cli_at x 1', which holds when that function
        // prints "x 1".
        text += QStringLiteral("complete -c kadrix-cli -n %1 %2\n")
                    .arg(fishQuoted(QStringLiteral("__kadrix_cli_at %1 %2").arg(name).arg(i)),
                         fishValue(offer, QString()));
    }
    return text;
}

}  // namespace

QString bashCompletion() {
    const ValueOptions v = valueOptions();
    // Replacing works on a copy, so the constant keeps its marks and each call starts afresh.
    // Marks are filled one after another, and text put in earlier is searched again for later
    // marks; the table's texts must not contain one.
    QString script = kBashScript;
    script.replace(QStringLiteral("@COMMANDS@"), shellWords(commandNames()));
    script.replace(QStringLiteral("@COMMON@"), shellWords(optionNames(commonOptions(), true) +
                                                          optionNames(commonOptions(), false)));
    // The three lists together make one case pattern for skipping values. --db may be among them
    // without harm, since the script tests it in an earlier branch that also remembers the
    // catalog.
    script.replace(QStringLiteral("@VALUEOPTIONS@"), (v.file + v.volume + v.other).join('|'));
    script.replace(QStringLiteral("@CHOICES@"), bashChoices());
    script.replace(QStringLiteral("@PREVBRANCHES@"), bashPrevBranches(v));
    script.replace(QStringLiteral("@PERCOMMAND@"), bashPerCommand());
    script.replace(QStringLiteral("@ARGUMENTS@"), bashArguments());
    return script;
}

QString zshCompletion() {
    const QStringList common = zshCommonSpecs();
    QString commonLines;
    // Each line ends in a continuation, the last one too, because the script's own '1:command:...'
    // spec follows in the same _arguments call.
    for (const QString& line : common)
        commonLines += QStringLiteral("        ") + line + QStringLiteral(" \\\n");
    QString script = kZshScript;
    script.replace(QStringLiteral("@COMMANDS@"), zshCommandList());
    script.replace(QStringLiteral("@COMMON@"), commonLines);
    script.replace(QStringLiteral("@PERCOMMAND@"), zshPerCommand(common));
    return script;
}

QString fishCompletion() {
    QString script = kFishScript;
    // The mark is filled before the table's lines are appended, so descriptions added below are
    // not searched for it.
    script.replace(QStringLiteral("@VALUEOPTIONS@"), fishValueOptions());
    for (const OptionSpec& o : commonOptions())
        script += fishOption(o, QString());
    // These lines call the helper functions defined at the top of the script, such as
    // __kadrix_cli_at, by name when fish completes.
    for (const CommandSpec& c : commandTable())
        script += fishCommand(c);
    return script;
}

}  // namespace kadrix::cli
