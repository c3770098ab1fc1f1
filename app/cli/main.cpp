// kadrix-cli: the catalogue from a terminal and from scripts. Arguments and
// printing only; every behaviour is a core function the windows call too.
#include "app/cli/CliProgress.h"
#include "app/cli/CliPrompter.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "contents/ContentsCommands.h"
#include "contents/ContentsTree.h"
#include "contents/VolumeExport.h"
#include "search/SearchCondition.h"
#include "search/SearchCriteria.h"
#include "search/SearchRun.h"
#include "settings/SettingsFile.h"
#include "shell/Paths.h"
#include "store/CatalogSchema.h"
#include "store/DatabaseFiles.h"
#include "store/TextHelpers.h"
#include "volumes/VolumeCommands.h"
#include "volumes/VolumeList.h"
#include "volumes/VolumeLookup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

using namespace kadrix;

namespace {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kInterrupted = 130 };

const char* kUsageText = R"(Usage: kadrix-cli [--db FILE] COMMAND [ARGUMENTS] [--json]

Commands:
  catalog FOLDER [--name NAME] [--keep-descriptions]
                           catalogue a drive root or any folder
  volumes                  the catalogued volumes, in the program's order
  tree VOLUME [PATH]       the entries of one folder (the root by default)
  search [--name TEXT] [--ext TEXT] [--desc TEXT] [--max-mb N | --min-mb N]
         [--volume VOLUME] [--rtf FILE]
                           find files and folders in every volume (or one)
  export VOLUME FILE       write a volume's listing to a text file
  describe VOLUME PATH TEXT
                           set the description of an entry (empty TEXT removes it)
  rename VOLUME NEWNAME    give a volume a new name
  delete VOLUME            remove a volume's catalogue
  compact                  compact the catalog database
  new FILE                 create an empty catalog database

VOLUME is a volume's name or its table name. PATH names an entry below the
volume's root, with "/" or "\" between the names.

Options:
  --db FILE   the catalog database (default: the program's own)
  --json      print one JSON document on standard output
  --help      this text
Exit status: 0 success, 1 failure, 2 bad usage, 130 interrupted.
)";

void out(const QString& s) {
    std::fputs((s + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
}
void err(const QString& s) {
    std::fputs((s + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// Catalogued texts come from media: control characters and bytes that are not
// UTF-8 are shown escaped, so a name cannot drive the terminal.
QString safe(const QByteArray& bytes) {
    return QString::fromUtf8(exportText(bytes));
}
QString safe(const QString& text) {
    return safe(text.toUtf8());
}

void printJson(const QJsonValue& v) {
    const QByteArray doc = v.isArray()
                               ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented)
                               : QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented);
    std::fwrite(doc.constData(), 1, size_t(doc.size()), stdout);
}

struct Args {
    QString command;
    QStringList positional;
    std::map<QString, QString> values;  // --name VALUE
    std::map<QString, bool> flags;      // --json
    bool has(const char* f) const { return flags.count(QString::fromLatin1(f)) > 0; }
    std::optional<QString> value(const char* k) const {
        auto it = values.find(QString::fromLatin1(k));
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const QStringList kValueOptions = {"--db",     "--name",   "--ext",    "--desc",
                                   "--max-mb", "--min-mb", "--volume", "--rtf"};
const QStringList kFlagOptions = {"--json", "--help", "--keep-descriptions"};

Args parse(const QStringList& argv) {
    Args a;
    bool onlyPositional = false;
    for (int i = 1; i < argv.size(); ++i) {
        const QString& s = argv[i];
        if (!onlyPositional && s == QLatin1String("--")) {
            onlyPositional = true;
        } else if (!onlyPositional && s.startsWith(QLatin1String("--"))) {
            QString key = s;
            std::optional<QString> inlineValue;
            if (const int eq = s.indexOf(QLatin1Char('=')); eq > 0) {
                key = s.left(eq);
                inlineValue = s.mid(eq + 1);
            }
            if (kValueOptions.contains(key)) {
                if (inlineValue) {
                    a.values[key] = *inlineValue;
                } else if (i + 1 < argv.size()) {
                    a.values[key] = argv[++i];
                } else {
                    throw UsageError(("option " + key + " needs a value").toStdString());
                }
            } else if (kFlagOptions.contains(key) && !inlineValue) {
                a.flags[key] = true;
            } else {
                throw UsageError(("unknown option " + s).toStdString());
            }
        } else if (a.command.isEmpty()) {
            a.command = s;
        } else {
            a.positional << s;
        }
    }
    return a;
}

// What every command works with.
struct Context {
    QString programFolder;
    QString dataFolder;
    QString databasePath;
    QString settingsPath;
    bool json = false;
    Settings settings;
};

void requirePositional(const Args& a, int min, int max) {
    if (a.positional.size() < min || a.positional.size() > max) {
        throw UsageError(("wrong number of arguments for " + a.command).toStdString());
    }
}

void allowOnly(const Args& a, const QStringList& allowed) {
    for (const auto& [k, v] : a.values) {
        if (k != QLatin1String("--db") && !allowed.contains(k)) {
            throw UsageError((k + " does not apply to " + a.command).toStdString());
        }
    }
    for (const auto& [k, v] : a.flags) {
        if (k != QLatin1String("--json") && k != QLatin1String("--help") && !allowed.contains(k)) {
            throw UsageError((k + " does not apply to " + a.command).toStdString());
        }
    }
}

// Opens the catalog database, failing with a message naming the file.
std::optional<Database> openCatalog(const Context& c) {
    const DatabaseFileResult check = checkCatalogDatabase(c.databasePath);
    if (!check) {
        err(QStringLiteral("kadrix-cli: %1").arg(check.error));
        return std::nullopt;
    }
    try {
        return Database::open(c.databasePath);
    } catch (const DbError& e) {
        err(QStringLiteral("kadrix-cli: %1").arg(QString::fromStdString(e.what())));
        return std::nullopt;
    }
}

// The volume a user's text names; reports none or several on standard error.
std::optional<VolumeListEntry> resolveVolume(const std::vector<VolumeListEntry>& list,
                                             const QString& text) {
    const std::vector<VolumeListEntry> found = findVolumes(list, text);
    if (found.empty()) {
        err(QStringLiteral("kadrix-cli: no volume named \"%1\" in the catalog.").arg(safe(text)));
        return std::nullopt;
    }
    if (found.size() > 1) {
        err(QStringLiteral("kadrix-cli: \"%1\" fits several volumes; give one of their table "
                           "names:")
                .arg(safe(text)));
        for (const VolumeListEntry& e : found) {
            err(QStringLiteral("  %1  (table %2, catalogued %3)")
                    .arg(safe(e.name), safe(e.tableName), e.date));
        }
        return std::nullopt;
    }
    return found.front();
}

// The catalog database and the volume named by the first argument.
struct VolumeTarget {
    Database db;
    VolumeListEntry volume;
};

std::optional<VolumeTarget> openVolume(const Args& a, const Context& c) {
    auto db = openCatalog(c);
    if (!db)
        return std::nullopt;
    auto vol = resolveVolume(loadVolumeList(*db, c.settings.AutoCap), a.positional[0]);
    if (!vol)
        return std::nullopt;
    return VolumeTarget{std::move(*db), std::move(*vol)};
}

// The entry at a path of the target volume; reports a path that names none.
std::optional<ContentsNode> findEntry(VolumeTarget& t, const QString& path) {
    auto entry = findEntryByPath(t.db, t.volume.tableName, path);
    if (!entry) {
        err(QStringLiteral("kadrix-cli: no entry \"%1\" in volume \"%2\".")
                .arg(safe(path), safe(t.volume.name)));
    }
    return entry;
}

QString driveTypeName(int type) {
    return driveTypeTexts(type).name;
}

QJsonObject volumeJson(const VolumeListEntry& e) {
    return QJsonObject{{"name", e.name},
                       {"displayName", e.displayName},
                       {"date", e.date},
                       {"size", double(e.size)},
                       {"free", double(e.free)},
                       {"folders", qint64(e.dirs)},
                       {"files", qint64(e.files)},
                       {"driveType", e.volumetype},
                       {"driveTypeName", driveTypeName(e.volumetype)},
                       {"table", e.tableName}};
}

std::int64_t asBytes(double v) {
    return v > 9.2e18 ? INT64_MAX : std::int64_t(v);
}

// ---------------------------------------------------------------------------

int cmdVolumes(const Args& a, Context& c) {
    requirePositional(a, 0, 0);
    allowOnly(a, {});
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const auto list = loadVolumeList(*db, c.settings.AutoCap);
    if (c.json) {
        QJsonArray arr;
        for (const auto& e : list)
            arr.append(volumeJson(e));
        printJson(QJsonObject{{"database", c.databasePath}, {"volumes", arr}});
        return kOk;
    }
    const QStringList head = {"NAME", "DATE", "SIZE", "FREE", "FOLDERS", "FILES", "TYPE", "TABLE"};
    std::vector<QStringList> rows{head};
    for (const auto& e : list) {
        rows.push_back({safe(e.displayName), e.date, FormatSize(asBytes(e.size)),
                        FormatSize(asBytes(e.free)), QString::number(e.dirs),
                        QString::number(e.files), driveTypeName(e.volumetype), safe(e.tableName)});
    }
    std::vector<int> width(head.size(), 0);
    for (const auto& r : rows)
        for (int i = 0; i < r.size(); ++i)
            width[i] = std::max(width[i], int(r[i].size()));
    for (const auto& r : rows) {
        QString line;
        for (int i = 0; i < r.size(); ++i) {
            const bool right = i >= 2 && i <= 5;
            line += right ? r[i].rightJustified(width[i]) : r[i].leftJustified(width[i]);
            if (i + 1 < r.size())
                line += QStringLiteral("  ");
        }
        out(line.trimmed());
    }
    return kOk;
}

QJsonObject nodeJson(const ContentsNode& n) {
    return QJsonObject{{"key", n.key},
                       {"name", n.name},
                       {"extension", n.extension},
                       {"description", n.description},
                       {"isDir", n.isDir},
                       {"hasChildren", n.hasChildren},
                       {"size", qint64(n.fileSize)},
                       {"text", n.text},
                       {"image", n.image}};
}

int cmdTree(const Args& a, Context& c) {
    requirePositional(a, 1, 2);
    allowOnly(a, {});
    auto target = openVolume(a, c);
    if (!target)
        return kFailed;
    Database& db = target->db;
    const VolumeListEntry* vol = &target->volume;
    const QString path = a.positional.value(1);
    const auto folder = findEntry(*target, path);
    if (!folder)
        return kFailed;
    std::vector<ContentsNode> entries;
    ContentsNode shown = *folder;
    if (folder->indexKey == 1) {
        entries = loadTopLevel(db, vol->tableName, c.settings.SortMode);
        if (!entries.empty()) {
            shown = entries.front();
            entries.erase(entries.begin());
        }
    } else if (folder->isDir) {
        entries = loadChildren(db, vol->tableName, folder->indexKey, c.settings.SortMode);
    }
    if (c.json) {
        QJsonArray arr;
        for (const auto& n : entries)
            arr.append(nodeJson(n));
        printJson(QJsonObject{{"volume", vol->name},
                              {"table", vol->tableName},
                              {"folder", nodeJson(shown)},
                              {"entries", arr}});
        return kOk;
    }
    out(safe(shown.text));
    for (const auto& n : entries)
        out(QStringLiteral("  ") + safe(n.text));
    return kOk;
}

int cmdDescribe(const Args& a, Context& c) {
    requirePositional(a, 3, 3);
    allowOnly(a, {});
    auto target = openVolume(a, c);
    if (!target)
        return kFailed;
    Database& db = target->db;
    const VolumeListEntry* vol = &target->volume;
    const auto entry = findEntry(*target, a.positional[1]);
    if (!entry)
        return kFailed;
    const EntryChange change =
        EditDescription(db, vol->tableName, entry->indexKey, a.positional[2]);
    if (!change.ok) {
        err(QStringLiteral("kadrix-cli: cannot change the description of \"%1\": %2")
                .arg(safe(a.positional[1]), change.error));
        return kFailed;
    }
    const QString text = change.node ? change.node->text : entry->text;
    if (c.json) {
        printJson(QJsonObject{{"volume", vol->name},
                              {"entry", change.node ? nodeJson(*change.node) : nodeJson(*entry)}});
    } else {
        out(safe(text));
    }
    return kOk;
}

int cmdRename(const Args& a, Context& c) {
    requirePositional(a, 2, 2);
    allowOnly(a, {});
    auto target = openVolume(a, c);
    if (!target)
        return kFailed;
    Database& db = target->db;
    const VolumeListEntry* vol = &target->volume;
    const VolumeChange change = renameVolume(db, vol->tableName, a.positional[1]);
    if (!change.ok) {
        err(QStringLiteral("kadrix-cli: cannot rename \"%1\": %2")
                .arg(safe(vol->name), change.error));
        return kFailed;
    }
    if (c.json) {
        printJson(QJsonObject{
            {"table", vol->tableName}, {"oldName", vol->name}, {"name", a.positional[1]}});
    } else {
        out(QStringLiteral("Renamed \"%1\" to \"%2\".")
                .arg(safe(vol->name), safe(a.positional[1])));
    }
    return kOk;
}

int cmdDelete(const Args& a, Context& c) {
    requirePositional(a, 1, 1);
    allowOnly(a, {});
    auto target = openVolume(a, c);
    if (!target)
        return kFailed;
    Database& db = target->db;
    const VolumeListEntry* vol = &target->volume;
    const VolumeChange change = deleteVolume(db, vol->tableName);
    if (!change.ok) {
        err(QStringLiteral("kadrix-cli: cannot delete \"%1\": %2")
                .arg(safe(vol->name), change.error));
        return kFailed;
    }
    if (c.json) {
        printJson(QJsonObject{{"deleted", vol->name}, {"table", vol->tableName}});
    } else {
        out(QStringLiteral("Deleted \"%1\".").arg(safe(vol->name)));
    }
    return kOk;
}

int cmdExport(const Args& a, Context& c) {
    requirePositional(a, 2, 2);
    allowOnly(a, {});
    auto target = openVolume(a, c);
    if (!target)
        return kFailed;
    Database& db = target->db;
    const VolumeListEntry* vol = &target->volume;
    const QString file = QFileInfo(a.positional[1]).absoluteFilePath();
    const ExportResult r = ExportVolume(db, vol->tableName, vol->name, file);
    if (r.status == ExportStatus::Failed) {
        err(QStringLiteral("kadrix-cli: cannot export \"%1\" to %2: %3")
                .arg(safe(vol->name), file, r.error));
        return kFailed;
    }
    if (c.json) {
        printJson(QJsonObject{{"volume", vol->name},
                              {"file", file},
                              {"folders", qint64(r.folders)},
                              {"files", qint64(r.files)}});
    } else {
        out(QStringLiteral("Exported \"%1\" to %2 (%3 folders, %4 files).")
                .arg(safe(vol->name), file)
                .arg(r.folders)
                .arg(r.files));
    }
    return kOk;
}

int cmdSearch(const Args& a, Context& c, std::atomic<bool>& abortFlag) {
    requirePositional(a, 0, 0);
    allowOnly(a, {"--name", "--ext", "--desc", "--max-mb", "--min-mb", "--volume", "--rtf"});
    if (a.value("--max-mb") && a.value("--min-mb")) {
        throw UsageError("--max-mb and --min-mb exclude each other");
    }
    SearchCriteria criteria;
    if (auto v = a.value("--name"))
        criteria.fileNameChecked = true, criteria.fileName = *v;
    if (auto v = a.value("--ext"))
        criteria.extensionChecked = true, criteria.extension = *v;
    if (auto v = a.value("--desc"))
        criteria.descriptionChecked = true, criteria.description = *v;
    if (auto v = a.value("--max-mb")) {
        criteria.fileSizeChecked = true;
        criteria.fileSize = *v;
        criteria.sizeDirection = SizeDirection::AtMost;
    }
    if (auto v = a.value("--min-mb")) {
        criteria.fileSizeChecked = true;
        criteria.fileSize = *v;
        criteria.sizeDirection = SizeDirection::AtLeast;
    }
    CliPrompter prompter;
    if (!ValidateCriteria(criteria, prompter))
        return kUsage;
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const auto list = loadVolumeList(*db, c.settings.AutoCap);
    int scope = -1;
    if (auto v = a.value("--volume")) {
        const auto vol = resolveVolume(list, *v);
        if (!vol)
            return kFailed;
        scope = findVolumePosition(list, vol->tableName);
    }
    std::vector<QString> tables;
    tables.reserve(list.size());
    for (const auto& e : list)
        tables.push_back(e.tableName);
    SearchOptions options;
    if (auto v = a.value("--rtf")) {
        options.resultFile = QFileInfo(*v).absoluteFilePath();
        options.headerFile = inFolder(c.programFolder, kHeaderFile);
    }
    installInterruptHandler(abortFlag);
    CliProgress progress(abortFlag);
    const SearchResult r =
        runSearch(*db, tables, scope, BuildSearchCondition(criteria), options, progress);
    progress.finish();
    if (r.failed()) {
        err(QStringLiteral("kadrix-cli: search failed: %1").arg(r.error));
        return kFailed;
    }
    if (c.json) {
        QJsonArray vols;
        for (const auto& v : r.volumes) {
            QJsonArray hits;
            for (const auto& h : v.hits) {
                hits.append(QJsonObject{{"path", QString::fromUtf8(h.path)},
                                        {"name", QString::fromUtf8(h.name)},
                                        {"extension", QString::fromUtf8(h.extension)},
                                        {"description", QString::fromUtf8(h.description)},
                                        {"isDir", h.isDir},
                                        {"size", qint64(h.fileSize)}});
            }
            vols.append(QJsonObject{{"volume", v.volumeName},
                                    {"table", v.tableName},
                                    {"count", qint64(v.count)},
                                    {"hits", hits}});
        }
        printJson(QJsonObject{{"aborted", r.status == SearchResult::Status::Aborted},
                              {"hits", qint64(r.hitsReported)},
                              {"volumes", vols}});
    } else {
        for (const auto& v : r.volumes) {
            out(QStringLiteral("%1 (%2 found)").arg(safe(v.volumeName)).arg(v.count));
            for (const auto& h : v.hits) {
                QByteArray path = h.path;
                path.replace("\\\\", "\\");
                QString line = QStringLiteral("  ") + safe(path);
                if (!h.description.isEmpty())
                    line += QStringLiteral(" -- ") + safe(h.description);
                out(line);
            }
        }
        if (r.volumes.empty())
            out(QStringLiteral("Nothing found."));
    }
    if (r.status == SearchResult::Status::Aborted) {
        err(QStringLiteral("kadrix-cli: search aborted."));
        return kInterrupted;
    }
    return kOk;
}

int cmdCatalog(const Args& a, Context& c, std::atomic<bool>& abortFlag) {
    requirePositional(a, 1, 1);
    allowOnly(a, {"--name", "--keep-descriptions"});
    if (!openCatalog(c))
        return kFailed;
    LinuxDriveSystem drives(c.settingsPath);
    const FolderDrive mapped = mapFolderToDrive(drives, c.settingsPath, a.positional[0]);
    if (!mapped.ok) {
        err(QStringLiteral("kadrix-cli: %1").arg(mapped.error));
        return kFailed;
    }
    // A listing of its own, so that a run beside the program never shares one.
    QTemporaryFile listing(QDir(c.dataFolder).filePath(QStringLiteral("kadrix-XXXXXX.tmp")));
    if (!listing.open()) {
        err(QStringLiteral("kadrix-cli: cannot create a listing file in %1").arg(c.dataFolder));
        return kFailed;
    }
    listing.close();
    CatalogRequest request;
    request.databasePath = c.databasePath;
    request.listingPath = listing.fileName();
    request.drive = QString(mapped.letter) + QLatin1Char(':');
    request.carry = a.has("--keep-descriptions");
    request.volumeName = a.value("--name");
    request.versionNumber = kVersionNumber;
    CliPrompter prompter;
    installInterruptHandler(abortFlag);
    CliProgress progress(abortFlag);
    const CatalogOutcome r = CatalogCommand::run(request, drives, prompter, progress);
    progress.finish();
    using End = CatalogOutcome::End;
    switch (r.end) {
        case End::Completed:
            if (c.json) {
                printJson(QJsonObject{{"volume", r.volumeName},
                                      {"table", r.tableName},
                                      {"drive", request.drive},
                                      {"driveType", r.driveType},
                                      {"folders", qint64(r.folders)},
                                      {"files", qint64(r.files)}});
            } else {
                out(QStringLiteral("Catalogued \"%1\" (%2 folders, %3 files) from %4 as %5.")
                        .arg(safe(r.volumeName))
                        .arg(r.folders)
                        .arg(r.files)
                        .arg(request.drive, safe(r.tableName)));
            }
            return kOk;
        case End::Aborted:
            return kInterrupted;
        case End::NoName:
            return kUsage;
        case End::NotIdentified:
        case End::Failed:
            if (!r.message.isEmpty() && !prompter.shown.contains(r.message))
                err(r.message);
            return kFailed;
    }
    return kFailed;
}

int cmdCompact(const Args& a, Context& c) {
    requirePositional(a, 0, 0);
    allowOnly(a, {});
    if (!openCatalog(c))
        return kFailed;
    const DatabaseFileResult r =
        compactDatabase(c.databasePath, inFolder(c.dataFolder, kCompactFile));
    if (!r) {
        err(QStringLiteral("kadrix-cli: %1").arg(r.error));
        return kFailed;
    }
    if (c.json) {
        printJson(
            QJsonObject{{"compacted", c.databasePath}, {"size", QFileInfo(c.databasePath).size()}});
    } else {
        out(QStringLiteral("Compacted %1.").arg(c.databasePath));
    }
    return kOk;
}

int cmdNew(const Args& a, Context& c) {
    requirePositional(a, 1, 1);
    allowOnly(a, {});
    const QString target = QFileInfo(a.positional[0]).absoluteFilePath();
    NullProgress progress;
    const DatabaseFileResult r =
        newDatabase(inFolder(c.programFolder, kTemplateFile), target, progress);
    if (!r) {
        err(QStringLiteral("kadrix-cli: %1").arg(r.error));
        return kFailed;
    }
    if (c.json) {
        printJson(QJsonObject{{"created", target}});
    } else {
        out(QStringLiteral("Created %1.").arg(target));
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Args args;
    try {
        args = parse(app.arguments());
    } catch (const UsageError& e) {
        err(QStringLiteral("kadrix-cli: %1").arg(QString::fromStdString(e.what())));
        err(QStringLiteral("Try 'kadrix-cli --help'."));
        return kUsage;
    }
    if (args.has("--help")) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (args.command.isEmpty()) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }

    Context c;
    c.programFolder = QCoreApplication::applicationDirPath();
    c.dataFolder = dataFolderFor(c.programFolder);
    c.settingsPath = inFolder(c.dataFolder, kSettingsFile);
    c.json = args.has("--json");
    c.settings = LoadSettings(c.settingsPath, 0, 0);
    if (auto db = args.value("--db")) {
        c.databasePath = QFileInfo(*db).absoluteFilePath();
    } else {
        // The program's own database; made from the template on first use, as the program does.
        c.databasePath = inFolder(c.dataFolder, kDatabaseFile);
        if (!QFileInfo::exists(c.databasePath) && args.command != QLatin1String("new")) {
            NullProgress none;
            const DatabaseFileResult r =
                newDatabase(inFolder(c.programFolder, kTemplateFile), c.databasePath, none);
            if (!r) {
                err(QStringLiteral("kadrix-cli: %1").arg(r.error));
                return kFailed;
            }
        }
    }

    static std::atomic<bool> abortFlag{false};
    const std::map<QString, std::function<int()>> commands = {
        {"catalog", [&] { return cmdCatalog(args, c, abortFlag); }},
        {"volumes", [&] { return cmdVolumes(args, c); }},
        {"tree", [&] { return cmdTree(args, c); }},
        {"search", [&] { return cmdSearch(args, c, abortFlag); }},
        {"export", [&] { return cmdExport(args, c); }},
        {"describe", [&] { return cmdDescribe(args, c); }},
        {"rename", [&] { return cmdRename(args, c); }},
        {"delete", [&] { return cmdDelete(args, c); }},
        {"compact", [&] { return cmdCompact(args, c); }},
        {"new", [&] { return cmdNew(args, c); }},
    };
    const auto it = commands.find(args.command);
    if (it == commands.end()) {
        err(QStringLiteral("kadrix-cli: unknown command \"%1\". Try 'kadrix-cli --help'.")
                .arg(args.command));
        return kUsage;
    }
    try {
        const int rc = it->second();
        return interrupted() && rc != kOk ? kInterrupted : rc;
    } catch (const UsageError& e) {
        err(QStringLiteral("kadrix-cli: %1").arg(QString::fromStdString(e.what())));
        err(QStringLiteral("Try 'kadrix-cli --help'."));
        return kUsage;
    } catch (const std::exception& e) {
        err(QStringLiteral("kadrix-cli: %1 (database %2)")
                .arg(QString::fromStdString(e.what()), c.databasePath));
        return kFailed;
    }
}
