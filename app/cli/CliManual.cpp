// The manual pages kadrix-cli(1) and kadrix(1), in roff.
#include "app/cli/CliManual.h"
#include "store/Version.h"

#include "app/cli/CliCommandTable.h"

#include <QRegularExpression>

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

// A paragraph of its own, as roff sets it.
QString paragraph(const QString& text) {
    return roff(text) + QLatin1Char('\n');
}

// One option: what it does and what its value takes.
QString optionEntry(const OptionSpec& o) {
    QString text = QStringLiteral(".TP\n.B %1\n%2.\n")
                       .arg(roff(optionSynopsis(o)), roff(QLatin1String(o.description)));
    const QString takes = optionTakes(o);
    if (!takes.isEmpty())
        text += QStringLiteral(".br\n") + roff(takes) + QStringLiteral(".\n");
    return text;
}

// A command's options, indented below it.
QString commandOptions(const CommandSpec& c) {
    if (c.options.empty())
        return {};
    QString text = QStringLiteral(".RS\n");
    for (const OptionSpec& o : c.options)
        text += optionEntry(o);
    return text + QStringLiteral(".RE\n");
}

// Every command with its arguments and options, in the table's order, then
// what VOLUME and PATH are.
QString commands() {
    QString text;
    for (const CommandSpec& c : commandTable()) {
        text +=
            QStringLiteral(".TP\n\\fB%1\\fR \\fI%2\\fR\n%3.\n")
                .arg(roff(QLatin1String(c.name)), roff(commandSynopsis(c).join(QLatin1Char(' '))),
                     roff(QLatin1String(c.description))) +
            commandOptions(c);
    }
    return text + QStringLiteral(".PP\n") + paragraph(argumentsNote());
}

// The options every command takes.
QString commonOptionEntries() {
    QString text;
    for (const OptionSpec& o : commonOptions())
        text += optionEntry(o);
    return text;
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

// How catalog treats a folder that carries another volume's marker.
QString markerNote() {
    return QStringLiteral(
        "catalog knows a folder again by the marker file Kadrix.cat in its root (a CD-ROM by "
        "its serial number). A folder whose marker names a catalogued volume that it does not "
        "look like is refused with exit status 1, and the message says which volume it claims "
        "to be and how the two differ: its root entries, its size, its label. It does not look "
        "like that volume when fewer than a quarter of the root entries of the smaller of the "
        "two are in common (none at all for up to four), when the file system's label or UUID "
        "kept for the volume differs, or when the folder the volume was last catalogued from "
        "still holds the same marker. Files added, removed or changed are no reason. With "
        "--replace the folder is catalogued as that volume, its descriptions kept as a "
        "re-catalogue keeps them; with --new-id --name NAME it becomes a volume of its own, "
        "its new id written to its marker (a read-only medium is known by its file system "
        "instead), and the other volume stays as it was.");
}

}  // namespace

QString cliManualPage() {
    return header("KADRIX-CLI", "User Commands") +
           section("NAME", QStringLiteral("kadrix\\-cli \\- the Kadrix Pro catalogue of storage "
                                          "volumes from a terminal\n")) +
           section("SYNOPSIS", QStringLiteral(".B kadrix\\-cli\n") +
                                   paragraph(usageLine().section(QLatin1Char(' '), 1))) +
           section("DESCRIPTION",
                   QStringLiteral("kadrix\\-cli catalogues folders and drives into the catalog "
                                  "database of Kadrix Pro and lists, searches, exports and "
                                  "changes what it holds, with the same rules as the program "
                                  "\\fBkadrix\\fR(1).\n")) +
           section("COMMANDS", commands()) + section("OPTIONS", commonOptionEntries()) +
           section("VOLUME MARKERS", paragraph(markerNote())) +
           section("EXIT STATUS", paragraph(withoutLabel(exitStatusNote()))) +
           section("FILES", paragraph(withoutLabel(filesNote()))) +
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
           section("FILES", paragraph(withoutLabel(filesNote()))) +
           section("SEE ALSO", QStringLiteral("\\fBkadrix\\-cli\\fR(1)\n"));
}

}  // namespace kadrix::cli
