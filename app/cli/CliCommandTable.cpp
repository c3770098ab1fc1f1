/*
 * Holds the table that gives each command its arguments, options, examples and handler, and makes
 * the help out of it. findCommand() turns a typed name into a row, whose run pointer is the
 * handler to call. optionSynopsis() and commandSynopsis() produce the bracketed notation that both
 * usageText() and commandHelpText() print, so a changed row shows in both. wrapped() breaks the
 * longer prose to the line width. The tables are built on first use and not changed afterwards, so
 * references and pointers into them stay good while the program runs. runHelp() is itself the
 * handler of a row and reads the same table.
 */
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
// The longest line the wrapping allows, counted in characters without the line break. A single
// word wider than this is still printed whole.
constexpr int kLineWidth = 79;
// The width the common options are padded to in usageText(), not counting the two blanks before
// them. The longest now, such as "--db FILE", has 9 characters and leaves three blanks; one of 12
// or more would run into its description.
constexpr int kOptionColumn = 12;

// Gives one command's entry for the help: name, synopsis and description, ended by a newline. The
// synopsis is broken only between the words of commandSynopsis(), so a bracketed group such as
// "[--name NAME]" is not torn apart.
QString commandUsage(const CommandSpec& c) {
    // Further lines start under the first word after the name: two blanks, the name and one blank,
    // which makes 7 for "tree".
    const QString indent(2 + int(qstrlen(c.name)) + 1, QLatin1Char(' '));
    QStringList lines{QStringLiteral("  ") + QLatin1String(c.name)};
    for (const QString& word : commandSynopsis(c)) {
        // The 1 is the blank that would join the word to the line. A line of exactly 79 characters
        // is still accepted.
        if (lines.last().size() + 1 + word.size() > kLineWidth) {
            lines << indent + word;
        } else {
            lines.last() += QLatin1Char(' ') + word;
        }
    }
    const QString description = QLatin1String(c.description);
    // Only the last synopsis line counts here, since the description follows it. "  check
    // [--quick]" has 17 characters, and 19 fits into 27, so the description goes beside it; "
    // describe VOLUME PATH TEXT" has 27, and 29 does not fit, so it goes below.
    if (lines.last().size() + 2 <= kDescriptionColumn) {
        lines.last() = lines.last().leftJustified(kDescriptionColumn) + description;
    } else {
        lines << QString(kDescriptionColumn, QLatin1Char(' ')) + description;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

// Gives "--name NAME" for an option with a value and "--hash" for a flag, without brackets.
// commandHelpText() measures its column by this text, so the width and the printed option cannot
// disagree.
QString optionSynopsis(const OptionSpec& o) {
    QString text = QStringLiteral("--") + QLatin1String(o.name);
    if (o.valueName != nullptr)
        text += QLatin1Char(' ') + QLatin1String(o.valueName);
    return text;
}

// Returns the arguments first and then the options, each a word that commandUsage() keeps in one
// piece. Options that exclude each other share one word, so the list can be shorter than the
// arguments and options together.
QStringList commandSynopsis(const CommandSpec& c) {
    QStringList words;
    for (const ArgumentSpec& a : c.arguments) {
        const QString name = QLatin1String(a.name);
        words << (a.optional ? QStringLiteral("[%1]").arg(name) : name);
    }
    for (const OptionSpec& o : c.options) {
        // The emptiness check keeps last() from being called on an empty list. The flag has a
        // meaning only after another option: on a command's first option it would reach into the
        // last argument's word instead.
        if (o.excludesPrevious && !words.isEmpty()) {
            // Inserts before the closing bracket of the word already there: "[--hash]" becomes
            // "[--hash | --rehash]". A third option with the flag would join the same group in the
            // same way.
            words.last().insert(words.last().size() - 1, QStringLiteral(" | ") + optionSynopsis(o));
        } else {
            words << QStringLiteral("[%1]").arg(optionSynopsis(o));
        }
    }
    return words;
}

// Shared by catalog, verify and diff, so the three give the same text for it. The rows hold
// copies, taken when the table is built.
const OptionSpec kExcludeOption{"exclude", "GLOB", false,
                                "leave out folders of this name (of this path from the root "
                                "when it holds a /); repeatable, beside the section Exclude of "
                                "Kadrix.ini",
                                "a folder name or a path from the root, with the wildcards * and "
                                "? (quote it, so the shell leaves it alone)"};

// Shared by catalog and verify. The range from 1 to 64 is only help text here; nothing in the
// table enforces it, so the wording has to be kept in step with the code that reads the value.
const OptionSpec kReadersOption{"readers", "N", false,
                                "files read at once for their hashes (default: one on a "
                                "rotating or optical disk, 4 elsewhere)",
                                "a whole number from 1 to 64"};

// Built at the first call and the same object at each later one. It copies the two option
// constants above, so it should not be called while another file's globals are still being set up,
// when those constants may not be ready.
const std::vector<CommandSpec>& commandTable() {
    // The rows are filled by position, so their values must follow the order of the fields in
    // CommandSpec, and the false before the examples has to be written out to reach them. The
    // order of the options counts too: excludesPrevious binds an option to the one just before it,
    // as with attach and discard, so an option put between them would change which two exclude
    // each other. The order of the rows is the order of the command list in the help.
    static const std::vector<CommandSpec> table = {
        {"catalog",
         {{"FOLDER"}},
         {{"name", "NAME", false, "the volume's name at its first catalogue",
           "any text; a volume already in the catalog keeps its name"},
          {"keep-descriptions", nullptr, false,
           "catalogued again: keep the descriptions (the default)"},
          {"drop-descriptions", nullptr, true, "catalogued again: drop the descriptions"},
          {"new-id", nullptr, false,
           "a volume of its own with a fresh id (written to its marker), even where the "
           "folder carries another volume's marker"},
          {"replace", nullptr, true,
           "a folder whose marker names a volume it does not look like: catalogue it as that "
           "volume, replacing its catalogue (descriptions kept as a re-catalogue keeps them)"},
          {"no-follow", nullptr, false, "descriptions of moved files stay in Description Temp"},
          {"verbose", nullptr, false, "also the folders that could not be read"},
          {"hash", nullptr, false,
           "also store each file's content hash (XXH3-128), reusing a stored one where size, "
           "date and inode are unchanged"},
          {"rehash", nullptr, true, "the same, every file read anew"},
          {"archives", nullptr, false,
           "also list the members of zip, 7z, tar, iso, cpio and rar files below them, from "
           "their headers (nothing is extracted)"},
          {"metadata", nullptr, false,
           "also read photo details (date taken, camera, size, GPS) and music tags (title, "
           "artist, album, year, duration)"},
          kReadersOption,
          kExcludeOption},
         "catalogue a drive root or any folder",
         runCatalog,
         false,
         {{"catalog /media/me/PHOTOS --name \"Holiday photos\"", "first catalogue of a medium"},
          {"catalog /media/me/PHOTOS --drop-descriptions", "again, without the descriptions"},
          {"catalog ~/work --exclude node_modules", "leave folders of that name out"},
          {"catalog /media/me/STICK2 --new-id --name \"Second stick\"",
           "a copy that carries another volume's marker, as a volume of its own"},
          {"catalog /media/me/PHOTOS --hash", "with content hashes, for verify and manifest"},
          {"catalog /media/me/BACKUP --archives", "with what the archives on it hold"},
          {"catalog /media/me/PHOTOS --metadata", "with the photos' and songs' details"}}},
        {"verify",
         {{"VOLUME", true}, {"FOLDER", true}},
         {{"max-minutes", "N", false,
           "read contents for N minutes at most; the next run goes on with the files checked "
           "longest ago",
           "a number of minutes above 0"},
          kReadersOption,
          kExcludeOption,
          {"due", "DAYS", false,
           "without VOLUME and FOLDER: the volumes never verified or last verified more than "
           "DAYS days ago, never verified first",
           "a number of days, 0 or more"}},
         "check a medium against its catalogue: damaged, modified, missing, new, unreadable, "
         "moved files",
         runVerify,
         false,
         {{"verify \"Holiday photos\" /media/me/PHOTOS", "re-read every hashed file"},
          {"verify Photos /media/me/PHOTOS --max-minutes 30",
           "a part of it, longest unchecked "
           "first"},
          {"verify --due 90", "the volumes to verify again, for a reminder from cron"}}},
        {"history",
         {{"VOLUME"}},
         {},
         "the volume's verifications, newest first: date, how it ended, files, problems",
         onVolume<runHistory, CatalogUse::Read>,
         false,
         {{"history Photos", "every verification of the volume"},
          {"--json history Photos", "the same as a JSON document"}}},
        {"where",
         {{"FOLDER"}},
         {},
         "whether the files under a local folder are held on catalogued volumes, by content; "
         "exit 1 when some file is held nowhere",
         runWhere,
         false,
         {{"where /media/me/CARD/DCIM",
           "before formatting a camera card: which files no disk holds"},
          {"--json where ~/Pictures/2024", "each file with the volumes and paths holding it"}}},
        {"at-risk",
         {},
         {{"copies", "N", false, "files held on fewer than N volumes (default 2)",
           "a whole number from 1 to 1000"},
          {"volume", "VOLUME", false, "the files of this volume alone",
           "a volume's name (as 'kadrix-cli volumes' lists it) or its table name"}},
         "files without enough copies on other volumes, by content; never hashed ones apart "
         "as unknown",
         runAtRisk,
         false,
         {{"at-risk", "files on one volume alone, with totals per volume"},
          {"at-risk --copies 3 --volume Photos", "the volume's files held on fewer than three"}}},
        {"manifest",
         {{"VOLUME"}},
         {},
         "the volume's stored hashes as xxhsum -H2 lines, for xxhsum -c on the medium",
         onVolume<runManifest, CatalogUse::Read>,
         false,
         {{"manifest Photos",
           "the lines; saved to a file, cd /media/me/PHOTOS && xxhsum -c FILE checks the "
           "medium"}}},
        {"diff",
         {{"FOLDER"}},
         {kExcludeOption,
          {"print0", nullptr, false, "the bare paths, each ended by a NUL byte (also -0)"}},
         "what changed on a medium since its catalogue",
         runDiff,
         false,
         {{"diff /media/me/PHOTOS", "what changed since its catalogue; writes nothing"}}},
        {"volumes",
         {},
         {},
         "the catalogued volumes, in the program's order",
         runVolumes,
         false,
         {{"volumes", "the volume list"}, {"--json volumes", "the same as a JSON document"}}},
        {"update",
         {},
         {},
         "catalogue every connected catalogued volume again, descriptions kept; absent ones "
         "are left as they are",
         runUpdate,
         false,
         {{"update", "re-catalogue the media at hand that changed"},
          {"--json update", "the summary as a JSON document"}}},
        {"tree",
         {{"VOLUME"}, {"PATH", true}},
         {{"depth", "N", false, "N levels below the folder (default 1; 0: the folder alone)",
           "a whole number, 0 or more"},
          {"recursive", nullptr, true, "every level below the folder (also -r)"},
          {"sort",
           "MODE",
           false,
           "the order of each folder's entries (default: the program's)",
           "",
           {"name-az", "name-za", "size-az", "size-za", "extension-az", "extension-za"}},
          {"bytes", nullptr, false, "sizes as plain numbers of bytes"},
          {"print0", nullptr, false, "the bare paths, each ended by a NUL byte (also -0)"}},
         "the entries of one folder (the root by default)",
         onVolume<runTree, CatalogUse::Read>,
         false,
         {{"tree \"Holiday photos\" 2024/June", "one folder's entries"},
          {"tree \"Holiday photos\" -r --sort size-za --bytes", "every level, largest first"}}},
        {"search",
         {},
         {{"name", "TEXT", false, "files whose name without its extension holds TEXT",
           "any part of a name, upper and lower case alike"},
          {"ext", "TEXT", false, "files whose extension holds TEXT",
           "any part of an extension, without the dot (jpg)"},
          {"desc", "TEXT", false, "files and folders whose description holds TEXT",
           "any part of a description"},
          {"max-mb", "N", false, "files and folders of at most N mb (1 mb = 1,024,000 bytes)",
           "a number of megabytes, 0 or more; a fraction as the locale writes it"},
          {"min-mb", "N", true, "files and folders of at least N mb",
           "a number of megabytes, 0 or more; a fraction as the locale writes it"},
          {"min-size", "SIZE", false, "files and folders of at least SIZE",
           "bytes, or a number with k, M, G or T (1k = 1024 bytes): 1k, 1.5M, 2G"},
          {"max-size", "SIZE", false, "files and folders of at most SIZE", "as --min-size"},
          {"glob", "PATTERN", false,
           "whole names with extension, files and folders: * ? # [...] [!...]",
           "* any text, ? one character, # one digit, [abc] one of them, [!abc] none of them; "
           "quote it, so the shell leaves it alone"},
          {"regex", "EXPR", false, "whole names a regular expression finds (any case)",
           "a Perl-style regular expression; quote it"},
          {"case", nullptr, false, "--regex tells upper from lower case"},
          {"files", nullptr, false, "files alone"},
          {"folders", nullptr, true, "folders alone"},
          {"newer", "DATE", false,
           "changed at or after DATE (YYYY-MM-DD or ISO 8601 time; UTC unless it says)",
           "2024-06-01, 2024-06-01T12:00:00 or 2024-06-01T12:00:00+02:00"},
          {"older", "DATE", false,
           "changed before DATE; volumes catalogued without dates match neither", "as --newer"},
          {"meta", "TEXT", false,
           "photos and songs whose details hold TEXT in any field (camera, title, artist, ...)",
           "any part of a field, upper and lower case alike; volumes catalogued without "
           "--metadata have none"},
          {"taken-after", "DATE", false, "photos taken at or after DATE, by the camera's clock",
           "as --newer"},
          {"taken-before", "DATE", false, "photos taken before DATE, by the camera's clock",
           "as --newer"},
          {"volume", "VOLUME", false, "search this volume alone (repeatable: these volumes)",
           "a volume's name (as 'kadrix-cli volumes' lists it) or its table name"},
          {"rtf", "FILE", false, "also write the result as rich text to FILE",
           "a file name; an existing file is replaced"},
          {"sort",
           "MODE",
           false,
           "each volume's hits by name or path (A-Z), size (largest first) or date (newest "
           "first); --rtf keeps the listing order",
           "",
           {"name", "size", "date", "path"}},
          {"limit", "N", false,
           "the first N hits of all volumes (in the --sort order); --rtf keeps them all",
           "a whole number, 1 or more"},
          {"print0", nullptr, false, "the bare paths, each ended by a NUL byte (also -0)"}},
         "find files and folders in every volume (or one)",
         runSearch,
         false,
         {{"search --name beach --ext jpg --min-mb 2", "the search window's criteria"},
          {"search --glob \"*.jpg\" --files", "whole names, with wildcards"},
          {"search --regex '^img_00[0-9]+\\.' --case", "whole names, regular expression"},
          {"search --ext jpg --newer 2024-06-01 --older 2024-07-01T12:00:00Z",
           "changed in a span of time"},
          {"search --desc invoice --volume \"Work disk\" --rtf result.rtf",
           "one volume, the result also as rich text"},
          {"search --meta \"EOS 80D\" --taken-after 2024-06-01 --json",
           "photos by camera and date, with their details"}}},
        {"duplicates",
         {},
         {{"min-mb", "N", false, "files of at least N mb (1 mb = 1,024,000 bytes)",
           "a number of megabytes, 0 or more"},
          {"volume", "VOLUME", false, "compare these volumes alone (repeatable)",
           "a volume's name (as 'kadrix-cli volumes' lists it) or its table name"},
          {"print0", nullptr, false, "the bare paths, each ended by a NUL byte (also -0)"},
          {"content", nullptr, false,
           "files of equal content hash and size instead, whatever their names and dates "
           "(the volumes catalogued with --hash)"}},
         "files of the same name, extension and size, largest waste first",
         runDuplicates,
         false,
         {{"duplicates --min-mb 10", "copies of 10 mb and more, most waste first"},
          {"duplicates --volume A --volume B", "copies across two volumes alone"},
          {"duplicates --content", "copies by content, renamed or redated ones too"}}},
        {"export",
         {{"VOLUME"}, {"FILE"}},
         {},
         "write a volume's listing to a text file",
         onVolume<runExport, CatalogUse::Read>,
         false,
         {{"export \"Holiday photos\" photos.txt", "the listing as a text file"},
          {"export \"Holiday photos\" -", "the listing on standard output"}}},
        {"describe",
         {{"VOLUME"}, {"PATH"}, {"TEXT"}},
         {},
         "set the description of an entry (empty TEXT removes it)",
         onVolume<runDescribe, CatalogUse::Write>,
         false,
         {{"describe \"Holiday photos\" 2024/June/img_0042.jpg \"Mum's birthday\"",
           "describe one file"},
          {"describe \"Holiday photos\" 2024/June/img_0042.jpg \"\"", "remove its description"}}},
        {"orphans",
         {{"VOLUME", true}, {"OLDPATH", true}, {"NEWPATH", true}},
         {{"attach", nullptr, false,
           "put the description that waits for OLDPATH on the entry NEWPATH (one without a "
           "description)"},
          {"discard", nullptr, true,
           "drop the descriptions that wait for OLDPATH, or all of VOLUME's without it"}},
         "descriptions a re-catalogue left waiting (volume, old path, text, since)",
         runOrphans,
         false,
         {{"orphans", "every description left waiting, in every volume"},
          {"orphans Photos --attach /old/a.jpg /2023/a.jpg", "put one on the entry it belongs to"},
          {"orphans Photos --discard /2023/a.jpg", "drop the ones waiting for that path"},
          {"orphans Photos --discard", "drop all of the volume's"}}},
        {"rename",
         {{"VOLUME"}, {"NEWNAME"}},
         {},
         "give a volume a new name; a name another volume has is refused (exit 1)",
         onVolume<runRename, CatalogUse::Read>,
         false,
         {{"rename \"Holiday photos\" \"Photos 2024\"", "a new name"}}},
        {"delete",
         {{"VOLUME"}},
         {},
         "remove a volume's catalogue",
         onVolume<runDelete, CatalogUse::Read>,
         false,
         {{"--db other.mdb delete \"Photos 2024\"", "frees its drive letter when it is the last"}}},
        {"compact",
         {},
         {},
         "compact the catalog database",
         runCompact,
         false,
         {{"--db archive.mdb compact", "compact another catalog"}}},
        {"check",
         {},
         {{"quick", nullptr, false,
           "the engine's quick check: no comparison of the indexes with their tables"}},
         "damage, objects of strangers and orphan rows of the catalog",
         runCheck,
         false,
         {{"--db archive.mdb check", "check another catalog"},
          {"check --json", "the findings as a JSON document"}}},
        {"salvage",
         {{"DAMAGED"}, {"NEW"}},
         {},
         "copy what can be read of a damaged catalog into a new catalog NEW",
         runSalvage,
         true,
         {{"salvage archive.mdb rescued.mdb",
           "every readable volume and description into rescued.mdb"}}},
        {"help",
         {{"COMMAND", true}},
         {},
         "this text, or one command's arguments and options",
         runHelp,
         true,
         {{"help search", "the options of search (or: search --help)"}}},
        {"new",
         {{"FILE"}},
         {{"force", nullptr, false,
           "replace an existing catalog FILE, kept as FILE.bak (then FILE.1.bak, FILE.2.bak, "
           "...); a folder or any other file is refused (exit 2)"}},
         "create an empty catalog database",
         runNew,
         true,
         {{"new archive.mdb", "an empty catalog"},
          {"new archive.mdb --force",
           "replace it; the old one is kept as archive.mdb.bak (or .1.bak, ...)"}}},
    };
    return table;
}

// Listed by usageText() alone; a command's own help page shows just the options of its row. The
// name "verbose" stands here and in the row of catalog, with a different meaning in each.
const std::vector<OptionSpec>& commonOptions() {
    static const std::vector<OptionSpec> options = {
        {"db", "FILE", false, "the catalog database (default: the program's own)",
         "a catalog database file, as 'kadrix-cli new' makes it"},
        {"json", nullptr, false, "print one JSON document on standard output"},
        {"jsonl", nullptr, false, "JSON one object per line: each hit, entry, group or change"},
        {"help", nullptr, false, "this text (-h too); after a command, that command's help"},
        {"version", nullptr, false, "the program's version"},
        {"verbose", nullptr, false,
         "on a failure, also the database engine's own words (for a fault report)"},
    };
    return options;
}

// The name must match exactly, upper and lower case included. No match gives nullptr, which the
// caller has to check before using the row; otherwise the pointer leads into the static table, so
// it needs no freeing and must not be deleted.
const CommandSpec* findCommand(const QString& name) {
    const auto& table = commandTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) {
        return name == QLatin1String(c.name);
    });
    return it == table.end() ? nullptr : &*it;
}

// Without the word "Usage:", which usageText() puts before it, so the bare line can be used
// elsewhere too.
QString usageLine() {
    return QStringLiteral("kadrix-cli [--db FILE] COMMAND [ARGUMENTS] [--json]");
}

// One paragraph without line breaks, as wrapped() expects. The general help shows it once, and a
// command's page only when one of its arguments is VOLUME or PATH.
QString argumentsNote() {
    return QStringLiteral(
        "VOLUME is a volume's name or its table name. PATH names an entry below the volume's "
        "root, with \"/\" or \"\\\" between the names.");
}

// The first four numbers are the values of the enum Exit. The same number means different things
// for some commands: 1 is a failure in general, but for search it says that nothing was found, and
// for diff that something changed. A change to what a handler returns has to be carried over here
// by hand.
QString exitStatusNote() {
    return QStringLiteral(
        "Exit status: 0 success, 1 failure, 2 bad usage, 130 interrupted; diff, as diff(1) "
        "does: 0 nothing changed, 1 something changed, 2 trouble; search, as grep(1) does: "
        "0 found, 1 nothing found, 2 trouble; verify: 0 intact, 1 something differs, 2 trouble; "
        "where: 0 every file held elsewhere, 1 some file held nowhere, 2 trouble; "
        "check: 0 clean, 1 something found, 2 trouble.");
}

// Prose only: nothing in these functions looks at the folders it names, so it must be kept in step
// by hand with the code that chooses them.
QString filesNote() {
    return QStringLiteral(
        "Files: the catalog database Kadrix.mdb and the settings Kadrix.ini lie beside the "
        "program when the template dist.tpl is delivered there and the folder is writable; "
        "otherwise, and always for an installed copy, in the user's data folder "
        "$XDG_DATA_HOME/kadrix (by default ~/.local/share/kadrix), the same folder the "
        "program kadrix uses. The template dist.tpl and the search result header header.rtf "
        "are read from beside the program, or else from the installed share folder "
        "(PREFIX/share/kadrix beside PREFIX/bin). The data folder is made, 0700, by the first "
        "command that writes there (a command that only reads makes nothing); catalogs and "
        "the settings are made 0600, exports and results after the umask, never writable by "
        "others.");
}

// Fills each line with as many words as fit and ends the text with a newline. With a width of 10,
// "aaaa bbbbb cc" gives "aaaa bbbbb", which is exactly 10, and then "cc". Only blanks separate
// words and runs of them shrink to one; a line break inside the paragraph would be counted as part
// of a word, so the texts given to it carry none.
QString wrapped(const QString& paragraph, int width) {
    QStringList lines{QString()};
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The check for an empty line keeps a first word wider than the whole width from leaving a
        // blank line above it. Such a word stands alone and sticks out, since words are not cut.
        if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > width)
            lines << QString();
        if (!lines.last().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Tells what the value of an option may be, opened by the value's name: "N: a whole number from 1
// to 64". A flag takes no value and gives an empty string, by which commandHelpText() knows to
// print nothing.
QString optionTakes(const OptionSpec& o) {
    if (o.valueName == nullptr)
        return {};
    QString text = QLatin1String(o.takes);
    // A fixed set of words is spelled out from valueChoices, so the help follows the list itself.
    // The sort option of search has no other text and gives "MODE: one of name, size, date, path";
    // where both are present, "; " stands between them.
    if (!o.valueChoices.empty()) {
        QStringList choices;
        for (const char* choice : o.valueChoices)
            choices << QLatin1String(choice);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QStringLiteral("one of ") + choices.join(QStringLiteral(", "));
    }
    return QLatin1String(o.valueName) + QStringLiteral(": ") + text;
}

// The table keeps its examples without the program's name, so that name is added in this one
// place.
QString exampleLine(const ExampleSpec& e) {
    return QStringLiteral("kadrix-cli ") + QLatin1String(e.line);
}

// Puts the page together in a fixed order: usage, the note on VOLUME and PATH, options, examples.
// A part with nothing to show is left out with its heading, so a command without options has no
// empty "Options:" block.
QString commandHelpText(const CommandSpec& c) {
    QString text = QStringLiteral("Usage: kadrix-cli [--db FILE]\n") + commandUsage(c);
    // The names are compared whole, so OLDPATH or FOLDER does not bring in the note. The row of
    // orphans still gets it, through its VOLUME argument.
    const bool namesEntries = std::any_of(c.arguments.begin(), c.arguments.end(), [](auto& a) {
        return qstrcmp(a.name, "VOLUME") == 0 || qstrcmp(a.name, "PATH") == 0;
    });
    if (namesEntries)
        text += QLatin1Char('\n') + wrapped(argumentsNote(), kLineWidth);
    if (!c.options.empty()) {
        text += QStringLiteral("\nOptions:\n");
        // The widest option of this one command sets the column. For verify that is "--max-minutes
        // N" with 15 characters: two blanks before it and two after put the descriptions at column
        // 19, which leaves 60 characters for them.
        int width = 0;
        for (const OptionSpec& o : c.options)
            width = std::max(width, int(optionSynopsis(o).size()));
        // The description beside the option, what its value takes below it,
        // both wrapped to the description's column.
        const int column = 2 + width + 2;
        // At least 30 characters are kept for the description, even if the lines then pass the
        // line width. An option of 50 characters would start its description at column 54 and
        // leave only 25, too narrow to read well.
        const int room = std::max(kLineWidth - column, 30);
        const QString indent(column, QLatin1Char(' '));
        for (const OptionSpec& o : c.options) {
            // wrapped() ends its text with a newline, so the split leaves an empty string at the
            // end, here and for the value's text below. Both are taken out before printing.
            QStringList lines = wrapped(QLatin1String(o.description), room).split('\n');
            const QString takes = optionTakes(o);
            if (!takes.isEmpty())
                lines += wrapped(takes, room).split('\n');
            // Without this the empty ends would be printed as lines of blanks, one of them between
            // the description and what the value takes.
            lines.removeAll(QString());
            // The first line stands beside the option. value(0) gives an empty string when there
            // is no line at all, so an option without a description would still be printed.
            text += QStringLiteral("  ") + optionSynopsis(o).leftJustified(width + 2) +
                    lines.value(0) + QLatin1Char('\n');
            // Starts at 1 because the first line is already printed beside the option; the others
            // are set under it by the indent.
            for (int i = 1; i < lines.size(); ++i)
                text += indent + lines[i] + QLatin1Char('\n');
        }
    }
    if (!c.examples.empty()) {
        text += QStringLiteral("\nExamples:\n");
        for (const ExampleSpec& e : c.examples) {
            text += QStringLiteral("  ") + exampleLine(e) + QLatin1Char('\n') +
                    QStringLiteral("      ") + QLatin1String(e.says) + QLatin1Char('\n');
        }
    }
    return text;
}

// The general help: every command with its synopsis, then the common options and the notes. It is
// made anew at each call from the tables, so a new row appears here without further work.
QString usageText() {
    QString text = QStringLiteral("Usage: ") + usageLine() + QStringLiteral("\n\nCommands:\n");
    for (const CommandSpec& c : commandTable())
        text += commandUsage(c);
    text +=
        QLatin1Char('\n') + wrapped(argumentsNote(), kLineWidth) + QStringLiteral("\nOptions:\n");
    for (const OptionSpec& o : commonOptions()) {
        // Unlike a command's options, these descriptions are not wrapped, and what a value takes
        // is not shown. A text added to commonOptions() should therefore be short enough for one
        // line.
        text += QStringLiteral("  ") + optionSynopsis(o).leftJustified(kOptionColumn) +
                QLatin1String(o.description) + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "'kadrix-cli help COMMAND' or 'kadrix-cli COMMAND --help' tells a command's options.\n");
    text += wrapped(exitStatusNote(), kLineWidth);
    text += QLatin1Char('\n') + wrapped(filesNote(), kLineWidth);
    return text;
}

// Ends with its own newline, as usageText() and commandHelpText() do, so it can be printed without
// adding one.
QString versionText() {
    return QStringLiteral("kadrix-cli (Kadrix Pro) %1\n").arg(kBuildText);
}

// Without an argument it prints the general help, with one the page of that command. The row of
// help has createsDatabase set, so asking for help does not first make a catalog.
int runHelp(const Invocation& a, Context&) {
    if (a.arguments().isEmpty()) {
        // fputs() adds no newline and the text brings its own. The conversion gives the bytes of
        // the user's locale, and the temporary byte array lives until the call is done, which
        // keeps the pointer valid.
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return kOk;
    }
    const CommandSpec* command = findCommand(a.argument(0));
    if (command == nullptr) {
        // An unknown name counts as bad usage and gives status 2. The name comes from the command
        // line, so it goes through safe() before it is put into the message.
        fail(
            QStringLiteral("no command \"%1\". Try 'kadrix-cli --help'.").arg(safe(a.argument(0))));
        return kUsage;
    }
    std::fputs(commandHelpText(*command).toLocal8Bit().constData(), stdout);
    return kOk;
}

}  // namespace kadrix::cli
