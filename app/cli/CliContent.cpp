// Files by content: duplicates --content, at-risk, where, and the history of
// verifications with the volumes due for one.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "catalog/ContentIdentity.h"
#include "catalog/FileHash.h"
#include "shell/TextHelpers.h"
#include "store/ReadTransaction.h"
#include "store/Verifications.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <functional>

namespace kadrix::cli {

namespace {

// Keeps the order of the list. The volume number each loaded file carries is used below as a
// position in that same list, so the two must match one for one.
std::vector<QString> tablesOf(const std::vector<VolumeListEntry>& volumes) {
    std::vector<QString> tables;
    for (const VolumeListEntry& v : volumes)
        tables.push_back(v.tableName);
    return tables;
}

// Only exactly 1 takes the singular: 0 gives "0 files", 1 gives "1 file".
QString plural(std::int64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The entry passed as v must be the one f.volume points to; nothing here checks that they belong
// together.
QJsonObject copyJson(const VolumeListEntry& v, const IdentifiedFile& f) {
    QJsonObject o{{"volume", v.name}, {"table", v.tableName}};
    insertPath(o, f.path);
    return o;
}

QString basisName(CopyBasis b) {
    return b == CopyBasis::Content ? QStringLiteral("content") : QStringLiteral("name and size");
}

// The volume named by --volume into `chosen` (none: every volume); false
// when it names none of them.
bool chosenVolume(const Invocation& a, const std::vector<VolumeListEntry>& volumes,
                  std::optional<std::uint32_t>& chosen) {
    // Cleared first, so a missing --volume leaves it empty, which the caller passes on as no
    // restriction.
    chosen.reset();
    const auto named = a.value(QStringLiteral("volume"));
    if (!named)
        return true;
    const auto vol = resolveVolume(volumes, *named);
    if (!vol)
        return false;
    // The report numbers volumes by their position in this list, so the resolved entry is looked
    // up again by its table name to get that position.
    for (std::uint32_t i = 0; i < volumes.size(); ++i) {
        if (volumes[i].tableName == vol->tableName)
            chosen = i;
    }
    return chosen.has_value();
}

// The bytes go out as they are, with no line break added: callers supply the layout themselves.
void write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

// One member of a document written a part at a time, in printJson's layout:
// an array of millions of files is never held whole.
template <typename Item>
void writeMember(const char* key, const std::vector<Item>& items,
                 const std::function<QJsonObject(const Item&)>& objectOf, bool last) {
    // The key is written without escaping, so it has to be a plain name. The four spaces put it
    // one level inside the document's outer brace.
    write(QByteArray("    \"") + key + "\": [");
    bool first = true;
    for (const Item& item : items) {
        // Each object is formatted on its own and then fitted into the array, so only one item's
        // text exists at a time.
        QByteArray text = QJsonDocument(objectOf(item)).toJson(QJsonDocument::Indented);
        text.chop(1);  // its last line break
        // Shifts the object's later lines by eight spaces, so a field indented by 4 ends up at 12.
        // Line breaks inside string values are escaped in JSON text, so only layout breaks are
        // touched.
        text.replace("\n", "\n        ");
        // The comma goes in front of every item but the first, so the loop need not know which
        // item is the last.
        write((first ? "\n        " : ",\n        ") + text);
        first = false;
    }
    // An empty list closes on the same line, as in "files": []. The last member gets no comma,
    // since JSON allows none before the closing brace.
    write(QByteArray(first ? "]" : "\n    ]") + (last ? "\n" : ",\n"));
}

}  // namespace

// Loads the contents of the listed volumes, groups the files by hash and writes the groups as bare
// paths, JSON lines, one JSON document or text. Everything but the load works on memory alone.
int runContentDuplicates(const Invocation& a, Context& c,
                         const std::vector<VolumeListEntry>& volumes, Database& db) {
    if (a.value(QStringLiteral("min-mb")))
        throw UsageError("--content takes no --min-mb: every hashed file is compared");
    CatalogContents contents;
    {
        // One snapshot spans the reading of all tables, so they are seen in the same state. It
        // ends with this block, before the grouping and printing, which do not need the database.
        const ReadTransaction snapshot(db);
        contents = loadCatalogContents(db, tablesOf(volumes));
    }
    // Missing volumes are a warning, not a failure: the comparison goes on with what was loaded.
    if (const QString missing = missingVolumesText(contents); !missing.isEmpty())
        err(QStringLiteral("kadrix-cli: warning: ") + missing);
    const std::vector<ContentGroup> groups = contentDuplicates(contents);
    // Here files counts every hashed file, whether it has a duplicate or not; it tells how much
    // was compared. The sum of the waste is kept in total.
    std::int64_t files = 0, total = 0;
    for (const IdentifiedFile& f : contents.files)
        files += f.hashed() ? 1 : 0;
    QJsonArray jsonGroups;
    for (const ContentGroup& g : groups) {
        total += g.waste();
        // Tested before the JSON flag, so bare paths win if both are set. Nothing marks where one
        // group ends and the next begins.
        if (print0()) {
            for (std::size_t i : g.files)
                printPath0(contents.files[i].path);
            continue;
        }
        if (c.json) {
            QJsonArray entries;
            // A group holds positions in contents.files, and each file there holds a position in
            // volumes: two lookups lead from a group to a volume's name.
            for (std::size_t i : g.files)
                entries.append(copyJson(volumes[contents.files[i].volume], contents.files[i]));
            QJsonObject group{{"hash", digestHex(g.hash)},
                              {"size", qint64(g.size)},
                              {"count", qint64(g.files.size())},
                              {"waste", qint64(g.waste())},
                              {"entries", entries}};
            // With JSON lines each group is printed as soon as it is built; otherwise the groups
            // are gathered for the one document below.
            if (jsonLines())
                printJsonLine(std::move(group));
            else
                jsonGroups.append(group);
            continue;
        }
        out(QStringLiteral("%1: %2 files of %3, %4 wasted")
                .arg(digestHex(g.hash), QString::number(g.files.size()), FormatSize(g.size),
                     FormatSize(g.waste())));
        for (std::size_t i : g.files) {
            const IdentifiedFile& f = contents.files[i];
            out(QStringLiteral("  %1: %2").arg(safe(volumes[f.volume].name), safe(f.path)));
        }
    }
    // Both streams end without a summary, so with no duplicates they print nothing at all.
    if (print0() || jsonLines())
        return kOk;
    if (c.json) {
        printJson({{"content", true},
                   {"count", qint64(groups.size())},
                   {"files", qint64(files)},
                   {"groups", jsonGroups},
                   {"waste", qint64(total)}});
        return kOk;
    }
    if (groups.empty()) {
        out(QStringLiteral("No duplicates by content found (%1 hashed).")
                .arg(plural(files, "file", "files")));
    } else {
        out(QStringLiteral("%1, %2 wasted (by content, %3 hashed).")
                .arg(plural(qint64(groups.size()), "group", "groups"), FormatSize(total),
                     plural(files, "file", "files")));
    }
    return kOk;
}

// Lists the files with too few copies, volume by volume, and apart from them the files never
// hashed, whose number of copies is unknown.
int runAtRisk(const Invocation& a, Context& c) {
    // With the default of 2, a file found on a single volume is at risk and one found on two is
    // not.
    int wanted = 2;
    if (const auto v = a.value(QStringLiteral("copies"))) {
        bool ok = false;
        wanted = v->toInt(&ok);
        // Fractions and words fail the conversion; 0 and 1001 convert but fall outside the range.
        // All of them end here, before the catalog is opened.
        if (!ok || wanted < 1 || wanted > 1000)
            throw UsageError("--copies takes a whole number from 1 to 1000");
    }
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const std::vector<VolumeListEntry> volumes = loadVolumeList(*db, c.state.settings.AutoCap);
    std::optional<std::uint32_t> only;
    if (!chosenVolume(a, volumes, only))
        return kFailed;
    CatalogContents contents;
    {
        const ReadTransaction snapshot(*db);
        // Every volume is loaded even when --volume names one: the copies on the others decide
        // whether its files are at risk. The choice only takes effect in atRisk below.
        contents = loadCatalogContents(*db, tablesOf(volumes));
    }
    if (const QString missing = missingVolumesText(contents); !missing.isEmpty())
        err(QStringLiteral("kadrix-cli: warning: ") + missing);
    const RiskReport r = atRisk(contents, wanted, only);
    if (c.json) {
        // Spelled out as std::function because writeMember deduces its item type from this
        // argument too; a bare lambda would not match the template.
        const std::function<QJsonObject(const RiskFile&)> fileJson = [&](const RiskFile& rf) {
            const IdentifiedFile& f = contents.files[rf.file];
            QJsonObject o{{"volume", volumes[f.volume].name},
                          {"table", volumes[f.volume].tableName},
                          {"size", qint64(f.size)},
                          {"copies", rf.copies},
                          {"by", basisName(rf.basis)}};
            insertPath(o, f.path);
            return o;
        };
        const std::function<QJsonObject(const RiskTotal&)> totalJson = [&](const RiskTotal& t) {
            return QJsonObject{{"volume", volumes[t.volume].name},
                               {"table", volumes[t.volume].tableName},
                               {"files", qint64(t.files)},
                               {"bytes", qint64(t.bytes)},
                               {"unknown_files", qint64(t.unknownFiles)},
                               {"unknown_bytes", qint64(t.unknownBytes)}};
        };
        // This form is a single document, not a line for each file, so the three lists are
        // gathered whole before printing.
        if (jsonLines()) {
            QJsonArray files, unknown, totals;
            for (const RiskFile& rf : r.atRisk)
                files.append(fileJson(rf));
            for (const RiskFile& rf : r.unknown)
                unknown.append(fileJson(rf));
            for (const RiskTotal& t : r.volumes)
                totals.append(totalJson(t));
            printJson(
                {{"copies", wanted}, {"files", files}, {"unknown", unknown}, {"volumes", totals}});
            return kOk;
        }
        // The keys in the order printJson sorts them.
        write("{\n    \"copies\": " + QByteArray::number(wanted) + ",\n");
        writeMember("files", r.atRisk, fileJson, false);
        // Written by hand because this document bypasses printJson. It stands between "files" and
        // "unknown" to keep the keys sorted.
        write("    \"schema_version\": " + QByteArray::number(kJsonSchemaVersion) + ",\n");
        writeMember("unknown", r.unknown, fileJson, false);
        // The only call with last set: a member added after it would need the flag moved, or the
        // comma between them would be lacking.
        writeMember("volumes", r.volumes, totalJson, true);
        write("}\n");
        return kOk;
    }
    auto line = [&](const RiskFile& rf) {
        const IdentifiedFile& f = contents.files[rf.file];
        QString text =
            QStringLiteral("  %1  %2  %3")
                .arg(FormatSize(f.size), plural(rf.copies, "copy", "copies"), safe(f.path));
        // Only the weaker match is marked; a count of copies found by content stands without a
        // remark.
        if (rf.basis == CopyBasis::NameAndSize)
            text += QStringLiteral("  (by name and size)");
        return text;
    };
    const auto volumeOf = [&](const RiskFile& rf) { return contents.files[rf.file].volume; };
    // The two positions run on across the volumes and are never set back, so each list is walked
    // once in all.
    std::size_t nextRisk = 0, nextUnknown = 0;
    for (const RiskTotal& t : r.volumes) {
        // Such a volume has no lines in either list, so both positions can stay where they are.
        if (t.files == 0 && t.unknownFiles == 0)
            continue;
        // The number goes in by a call of its own, since the form of arg that takes several values
        // at once accepts only strings.
        out(QStringLiteral("%1: %2, %3 at risk (on fewer than %4 volumes)")
                .arg(safe(volumes[t.volume].name), plural(t.files, "file", "files"),
                     FormatSize(t.bytes))
                .arg(wanted));
        // Both lists are in the files' order, which is the volumes' order.
        for (; nextRisk < r.atRisk.size() && volumeOf(r.atRisk[nextRisk]) == t.volume; ++nextRisk)
            out(line(r.atRisk[nextRisk]));
        if (t.unknownFiles > 0) {
            // The unknown files have their own line and are not part of the count and size at risk
            // above. Their names follow two spaces deeper than the files at risk.
            out(QStringLiteral("  unknown, never hashed: %1, %2")
                    .arg(plural(t.unknownFiles, "file", "files"), FormatSize(t.unknownBytes)));
            for (; nextUnknown < r.unknown.size() && volumeOf(r.unknown[nextUnknown]) == t.volume;
                 ++nextUnknown)
                out(QStringLiteral("  ") + line(r.unknown[nextUnknown]));
        }
    }
    // The totals are added up from the volumes of the report, so with --volume they cover what the
    // report covers, not the whole catalog.
    std::int64_t files = 0, bytes = 0;
    for (const RiskTotal& t : r.volumes) {
        files += t.files;
        bytes += t.bytes;
    }
    out(QStringLiteral("%1, %2 at risk; %3 unknown (never hashed).")
            .arg(plural(files, "file", "files"), FormatSize(bytes),
                 plural(qint64(r.unknown.size()), "file", "files")));
    return kOk;
}

// Looks up each file of a folder in the catalog and tells where copies are held. The exit code
// carries the answer: kFailed means that some files are not archived, so trouble such as a catalog
// that cannot be opened returns kUsage instead.
int runWhere(const Invocation& a, Context& c) {
    const QString folder = a.argument(0);
    // A path that does not exist fails this test as well as one that names a file.
    if (!QFileInfo(folder).isDir()) {
        fail(QStringLiteral("%1 is not a folder.").arg(safe(folder)));
        return kUsage;
    }
    auto db = openCatalog(c);
    if (!db)
        return kUsage;
    const std::vector<VolumeListEntry> volumes = loadVolumeList(*db, c.state.settings.AutoCap);
    CatalogContents contents;
    {
        const ReadTransaction snapshot(*db);
        contents = loadCatalogContents(*db, tablesOf(volumes));
    }
    if (const QString missing = missingVolumesText(contents); !missing.isEmpty())
        err(QStringLiteral("kadrix-cli: warning: ") + missing);
    // From here on only the loaded contents are used, so the catalog is not kept open while the
    // folder is searched, which can take long.
    db->close();
    installInterruptHandler(c.state.AbortFlag);
    // The search gets the address of the flag the interrupt handler was just given, so Ctrl-C can
    // reach it while it runs.
    const WhereResult r = whereHeld(contents, folder, &c.state.AbortFlag);
    if (!r.ok) {
        fail(r.message);
        return kUsage;
    }
    // An interrupted search prints none of its results: a partial list could pass for a full
    // answer.
    if (c.state.AbortFlag.load()) {
        fail(QStringLiteral("where interrupted."));
        return kInterrupted;
    }
    const HeldFolder all = r.total();
    if (c.json) {
        QJsonArray files;
        for (const HeldFile& f : r.files) {
            QJsonArray copies;
            for (std::size_t i : f.copies)
                copies.append(copyJson(volumes[contents.files[i].volume], contents.files[i]));
            QJsonObject o{{"size", qint64(f.size)}, {"copies", copies}, {"read", f.read}};
            insertPath(o, f.path);
            // The key is there only for a file with an error, so a reader must not expect it on
            // the others.
            if (!f.error.isEmpty())
                o.insert(QStringLiteral("error"), f.error);
            files.append(o);
        }
        QJsonArray folders;
        for (const HeldFolder& f : r.folders) {
            QJsonObject o{{"files", qint64(f.files)},
                          {"held", qint64(f.held)},
                          {"bytes", qint64(f.bytes)},
                          {"held_bytes", qint64(f.heldBytes)}};
            insertPath(o, f.path);
            folders.append(o);
        }
        printJson({{"folder", folder},
                   {"files", files},
                   {"folders", folders},
                   {"held", qint64(all.held)},
                   {"not_archived", qint64(r.notArchived)},
                   {"bytes", qint64(all.bytes)},
                   {"held_bytes", qint64(all.heldBytes)},
                   {"bytes_read", qint64(r.bytesRead)}});
    } else {
        for (const HeldFile& f : r.files) {
            // A file without copies may also be one with an error; the reason then follows in
            // brackets, which tells it apart from a file that was merely not found.
            if (f.copies.empty()) {
                out(QStringLiteral("nowhere  %1%2")
                        .arg(safe(f.path),
                             f.error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(f.error)));
                continue;
            }
            out(QStringLiteral("held     %1").arg(safe(f.path)));
            for (std::size_t i : f.copies) {
                const IdentifiedFile& copy = contents.files[i];
                out(QStringLiteral("  %1: %2")
                        .arg(safe(volumes[copy.volume].name), safe(copy.path)));
            }
        }
        // Files and bytes are both given as held of all, for example "photos: 3 of 4 files, 300 of
        // 400 bytes held elsewhere".
        auto summary = [](const QString& name, const HeldFolder& f) {
            return QStringLiteral("%1: %2 of %3 files, %4 of %5 bytes held elsewhere")
                .arg(name)
                .arg(f.held)
                .arg(f.files)
                .arg(f.heldBytes)
                .arg(f.bytes);
        };
        for (const HeldFolder& f : r.folders) {
            // An empty path stands for the searched folder itself and is shown as a dot.
            out(summary(f.path.isEmpty() ? QStringLiteral(".") : safe(f.path), f));
        }
        out(summary(QStringLiteral("In all"), all) + QLatin1Char('.'));
    }
    return r.notArchived > 0 ? kFailed : kOk;
}

// Prints the verifications recorded for one volume, found by its table name, in the order the
// store lists them. A volume without any is no error.
int runHistory(const Invocation&, Context& c, VolumeTarget& t) {
    const std::vector<VerificationRecord> runs = Verifications::list(t.db, t.volume.tableName);
    if (c.json) {
        QJsonArray list;
        for (const VerificationRecord& r : runs) {
            // Any ending other than "complete" counts as partial. Some keys differ from the fields
            // they come from: "verified" is files and "new" is added.
            list.append(QJsonObject{{"date", isoTime(r.started)},
                                    {"duration_ms", qint64(r.durationMs)},
                                    {"verified", qint64(r.files)},
                                    {"bytes", qint64(r.bytes)},
                                    {"contents_checked", r.contentsChecked},
                                    {"ended", r.ended},
                                    {"partial", r.ended != QLatin1String("complete")},
                                    {"damaged", qint64(r.damaged)},
                                    {"modified", qint64(r.modified)},
                                    {"missing", qint64(r.missing)},
                                    {"new", qint64(r.added)},
                                    {"unreadable", qint64(r.unreadable)},
                                    {"moved", qint64(r.moved)}});
        }
        printJson(
            {{"volume", t.volume.name}, {"table", t.volume.tableName}, {"verifications", list}});
        return kOk;
    }
    if (runs.empty()) {
        out(QStringLiteral("\"%1\" was never verified.").arg(safe(t.volume.name)));
        return kOk;
    }
    // The first row is the heading. Its eleven names and the values pushed below must stay in the
    // same order.
    std::vector<QStringList> rows{{"Date", "Ended", "Files", "MB read", "Seconds", "Damaged",
                                   "Modified", "Missing", "New", "Unreadable", "Moved"}};
    for (const VerificationRecord& r : runs) {
        QString ended = r.ended;
        // The table has no column for this, so it is joined to the ending; the JSON has
        // "contents_checked" instead.
        if (!r.contentsChecked)
            ended += QStringLiteral(", contents not checked");
        // Megabytes are decimal: 2,500,000 bytes show as 2.5, and 1,500 milliseconds as 1.5
        // seconds.
        rows.push_back({isoTime(r.started), ended, QString::number(r.files),
                        QString::number(double(r.bytes) / 1e6, 'f', 1),
                        QString::number(double(r.durationMs) / 1000.0, 'f', 1),
                        QString::number(r.damaged), QString::number(r.modified),
                        QString::number(r.missing), QString::number(r.added),
                        QString::number(r.unreadable), QString::number(r.moved)});
    }
    // Positions of the number columns, counted from 0: Files to Moved. Date and Ended are left
    // out, and a column put in between shifts these.
    printTable(rows, {2, 3, 4, 5, 6, 7, 8, 9, 10});
    return kOk;
}

// Lists the volumes whose last verification is too long ago or that have none. It covers the whole
// catalog, hence no VOLUME or FOLDER.
int runVerifyDue(const Invocation& a, Context& c) {
    if (!a.arguments().isEmpty())
        throw UsageError("verify --due takes no VOLUME or FOLDER");
    bool ok = false;
    // The option's value is used without asking whether it is there, so this must only be called
    // when --due was given. Fractions are accepted: 0.5 is half a day.
    const double days = a.value(QStringLiteral("due"))->toDouble(&ok);
    if (!ok || days < 0)
        throw UsageError("--due takes a number of days, 0 or more");
    auto db = openCatalog(c);
    if (!db)
        return kUsage;
    const std::vector<VolumeListEntry> volumes = loadVolumeList(*db, c.state.settings.AutoCap);
    // The present time is read once and passed in, so all volumes are measured against the same
    // moment.
    const std::vector<DueVolume> due =
        dueVolumes(*db, tablesOf(volumes), days, QDateTime::currentSecsSinceEpoch());
    // Due volumes come back with their table name only. If the list has no entry for it, the table
    // name itself is shown.
    auto nameOf = [&](const QString& table) {
        for (const VolumeListEntry& v : volumes) {
            if (v.tableName == table)
                return v.name;
        }
        return table;
    };
    if (c.json) {
        QJsonArray list;
        for (const DueVolume& d : due) {
            // A volume never verified keeps the "last_verified" key with null, so every entry has
            // the same keys.
            list.append(QJsonObject{
                {"volume", nameOf(d.tableName)},
                {"table", d.tableName},
                {"last_verified", d.last ? QJsonValue(isoTime(*d.last)) : QJsonValue()}});
        }
        printJson({{"days", days}, {"due", list}});
        return kOk;
    }
    for (const DueVolume& d : due) {
        out(QStringLiteral("%1: %2").arg(
            safe(nameOf(d.tableName)),
            d.last ? QStringLiteral("last verified %1").arg(isoTime(*d.last))
                   : QStringLiteral("never verified")));
    }
    if (due.empty())
        out(QStringLiteral("No volume is due: each was verified within %1 days.").arg(days));
    return kOk;
}

}  // namespace kadrix::cli
