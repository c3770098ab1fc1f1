// Files catalogued more than once, across every volume or the named ones.
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliTargets.h"
#include "contents/EntryPaths.h"
#include "contents/VolumeExport.h"
#include "duplicates/Duplicates.h"
#include "search/SearchCriteria.h"
#include "shell/TextHelpers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace kadrix::cli {

namespace {

// The volumes to compare: all in the program's order, or those named (each
// once, still in that order).
std::optional<std::vector<VolumeListEntry>> chosenVolumes(
    const Invocation& a, const std::vector<VolumeListEntry>& list) {
    const QStringList named = a.values(QStringLiteral("volume"));
    if (named.isEmpty())
        return list;
    QStringList tables;
    for (const QString& text : named) {
        const auto vol = resolveVolume(list, text);
        if (!vol)
            return std::nullopt;
        tables << vol->tableName;
    }
    std::vector<VolumeListEntry> chosen;
    for (const VolumeListEntry& e : list) {
        if (tables.contains(e.tableName))
            chosen.push_back(e);
    }
    return chosen;
}

std::int64_t addWaste(std::int64_t total, std::int64_t waste) {
    return waste > std::numeric_limits<std::int64_t>::max() - total
               ? std::numeric_limits<std::int64_t>::max()
               : total + waste;
}

// The real paths of the entries printed, read volume by volume in key order
// (in the groups' order the look-ups would jump across the whole file): one
// pass over a volume's rows where its entries are many, look-ups where they
// are few. Each path is kept as its folder, held once for the entries that
// follow each other in it, and its name, in blocks that never move.
class GroupPaths {
public:
    GroupPaths(Database& db, const std::vector<VolumeListEntry>& volumes,
               const std::vector<DuplicateGroup>& groups) {
        std::size_t ordinal = 0;
        for (const DuplicateGroup& g : groups) {
            m_firstOfGroup.push_back(std::uint32_t(ordinal));
            for (const DuplicateEntry& e : g.entries)
                m_keys.push_back(
                    Key{std::uint32_t(e.volume), std::uint32_t(ordinal++), e.indexKey});
        }
        std::sort(m_keys.begin(), m_keys.end(), [](const Key& a, const Key& b) {
            return std::tie(a.volume, a.indexKey, a.ordinal) <
                   std::tie(b.volume, b.indexKey, b.ordinal);
        });
        m_places.assign(ordinal, Place{});
        m_texts.resize(volumes.size());
        // Each volume's keys: [m_keys[runs[i]], m_keys[runs[i + 1]]).
        std::vector<std::size_t> runs;
        for (std::size_t a = 0; a < m_keys.size(); ++a) {
            if (a == 0 || m_keys[a].volume != m_keys[a - 1].volume)
                runs.push_back(a);
        }
        runs.push_back(m_keys.size());
        readVolumes(db, volumes, runs);
        m_keys = {};
    }

    // The entry's path from its group's number and its own in the group, as
    // the medium gave the bytes, into `out`.
    void pathOf(std::size_t group, std::size_t entry, std::size_t volume, std::string& out) const {
        const Place& p = m_places[m_firstOfGroup[group] + entry];
        out.clear();
        if (!p.found)
            return;
        const VolumeTexts& t = m_texts[volume];
        out.append(t.folders[p.folder]);
        out.append(t.names.at(p.name, p.nameLength));
    }

private:
    struct Key {
        std::uint32_t volume = 0;
        std::uint32_t ordinal = 0;  // the entry's place in the output
        std::int64_t indexKey = 0;
    };
    struct Place {
        std::uint32_t folder = 0;  // into m_folders, with its trailing "/"
        std::uint32_t nameLength = 0;
        std::uint64_t name : 63 = 0;
        std::uint64_t found : 1 = 0;
    };
    // Texts appended in blocks, so that a text once kept stays where it is.
    class Blocks {
    public:
        std::uint64_t add(std::string_view text) {
            if (m_blocks.empty() || m_blocks.back().size() + text.size() > kBlock) {
                m_used += m_blocks.empty() ? 0 : m_blocks.back().size();
                m_blocks.emplace_back().reserve(std::max(kBlock, text.size()));
            }
            const std::uint64_t at = m_used + m_blocks.back().size();
            m_starts.resize(m_blocks.size(), m_used);
            m_blocks.back().append(text);
            return at;
        }
        [[nodiscard]] std::string_view at(std::uint64_t offset, std::size_t length) const {
            const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
            const std::size_t b = std::size_t(it - m_starts.begin()) - 1;
            return std::string_view(m_blocks[b]).substr(offset - m_starts[b], length);
        }

    private:
        static constexpr std::size_t kBlock = std::size_t(1) << 22;
        std::vector<std::string> m_blocks;
        std::vector<std::uint64_t> m_starts;  // of each block, in the whole
        std::uint64_t m_used = 0;             // in the blocks before the last
    };
    // What one volume's paths are made of.
    struct VolumeTexts {
        std::vector<std::string> folders;
        Blocks names;
    };
    // Looking a key up costs about as much as reading this many rows in order.
    static constexpr std::int64_t kLookupCost = 16;

    // The volumes' paths on a few threads with connections of their own
    // (each volume's texts and places are its own); a thread's failure is
    // the run's, once all have ended.
    void readVolumes(Database& db, const std::vector<VolumeListEntry>& volumes,
                     const std::vector<std::size_t>& runs) {
        const std::size_t count = runs.size() - 1;
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::exception_ptr failure;
        auto work = [&](Database& own) {
            try {
                for (std::size_t i = next++; i < count; i = next++) {
                    const std::size_t a = runs[i];
                    readVolume(own, volumes[m_keys[a].volume].tableName, a, runs[i + 1],
                               m_texts[m_keys[a].volume]);
                }
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                next = count;
            }
        };
        std::vector<Database> own;
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        for (unsigned t = 1; t < threads && t < count && !db.path().isEmpty(); ++t) {
            try {
                own.push_back(Database::openForReading(db.path()));
                own.back().setBusyTimeout(kBusyTimeoutMs);
            } catch (const DbError&) {
                break;  // fewer threads
            }
        }
        {
            std::vector<std::jthread> workers;
            for (Database& d : own)
                workers.emplace_back([&work, &d] { work(d); });
            work(db);
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    // Keeps the path for every entry of the row whose keys start at i;
    // returns the first position past them.
    std::size_t keep(std::size_t i, std::size_t end,
                     const std::optional<EntryPaths::Location>& where, VolumeTexts& texts) {
        const std::int64_t key = m_keys[i].indexKey;
        Place place;
        if (where) {
            const QByteArrayView path = where->path;
            const qsizetype cut = path.lastIndexOf('/') + 1;
            const std::string_view folder(path.data(), std::size_t(cut));
            if (texts.folders.empty() || texts.folders.back() != folder)
                texts.folders.emplace_back(folder);
            place.folder = std::uint32_t(texts.folders.size() - 1);
            const std::string_view name(path.data() + cut, std::size_t(path.size() - cut));
            place.name = texts.names.add(name);
            place.nameLength = std::uint32_t(name.size());
            place.found = 1;
        }
        for (; i < end && m_keys[i].indexKey == key; ++i)
            m_places[m_keys[i].ordinal] = place;
        return i;
    }

    // The paths of keys [a, b), all of one volume.
    void readVolume(Database& db, const QString& table, std::size_t a, std::size_t b,
                    VolumeTexts& texts) {
        EntryPaths reader(db, table);
        const std::int64_t first = m_keys[a].indexKey;
        const std::int64_t span = m_keys[b - 1].indexKey - first + 1;
        if (std::int64_t(b - a) * kLookupCost < span) {
            for (std::size_t i = a; i < b;)
                i = keep(i, b, reader.locate(m_keys[i].indexKey), texts);
            return;
        }
        std::size_t i = a;
        for (HitRowCursor rows(db, table, first); !rows.atEnd() && i < b; rows.next()) {
            const std::int64_t key = rows.indexKey();
            while (i < b && m_keys[i].indexKey < key)
                i = keep(i, b, std::nullopt, texts);  // no such row
            if (i < b && m_keys[i].indexKey == key)
                i = keep(i, b, reader.locate(rows.row()), texts);
        }
        while (i < b)
            i = keep(i, b, std::nullopt, texts);
    }

    std::vector<Key> m_keys;  // while the paths are read
    std::vector<std::uint32_t> m_firstOfGroup;
    std::vector<Place> m_places;       // in the output's order
    std::vector<VolumeTexts> m_texts;  // per volume
};

// The JSON document written a group at a time, so that it is never held
// whole: {"count", "files", "groups": [...], "schema_version", "waste"} as
// printJson lays it out.
class GroupsDocument {
public:
    GroupsDocument(std::size_t count, std::int64_t files) {
        write("{\n    \"count\": " + QByteArray::number(qint64(count)) +
              ",\n    \"files\": " + QByteArray::number(qint64(files)) + ",\n    \"groups\": [");
    }
    void add(const QJsonObject& group) {
        QByteArray text = QJsonDocument(group).toJson(QJsonDocument::Indented);
        text.chop(1);  // its last line break
        text.replace("\n", "\n        ");
        write((m_first ? "\n        " : ",\n        ") + text);
        m_first = false;
    }
    void finish(std::int64_t waste) {
        write((m_first ? "]" : "\n    ]") + QByteArray(",\n    \"schema_version\": ") +
              QByteArray::number(kJsonSchemaVersion) +
              ",\n    \"waste\": " + QByteArray::number(qint64(waste)) + "\n}\n");
    }

private:
    static void write(const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    }
    bool m_first = true;
};

// "  VOLUME: PATH", the bytes out(QStringLiteral("  %1: %2").arg(safe(volume),
// safe(path))) writes, in a buffer used again for every line: the shown path
// is valid UTF-8, which reads back as it is but for a leading byte order mark.
void writeEntryLine(QByteArray& line, const QByteArray& shownVolume, QByteArrayView path) {
    static constexpr QByteArrayView kByteOrderMark = "\xef\xbb\xbf";
    line.resize(0);
    line += "  ";
    line += shownVolume;
    line += ": ";
    const qsizetype start = line.size();
    appendExportedText(line, path);
    if (QByteArrayView(line).sliced(start).startsWith(kByteOrderMark))
        line.remove(start, kByteOrderMark.size());
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
}

void printGroups(Database& db, const std::vector<VolumeListEntry>& volumes,
                 const DuplicateResult& r, bool json) {
    const GroupPaths paths(db, volumes, r.groups);
    std::int64_t total = 0;
    std::optional<GroupsDocument> document;
    if (json && !jsonLines())
        document.emplace(r.groups.size(), r.filesRead);
    std::string path;
    QByteArray line;
    std::vector<QByteArray> shownNames;
    for (const VolumeListEntry& v : volumes)
        shownNames.push_back(safe(v.name).toUtf8());
    for (std::size_t gi = 0; gi < r.groups.size(); ++gi) {
        const DuplicateGroup& g = r.groups[gi];
        total = addWaste(total, g.waste());
        auto pathAt = [&](std::size_t e) {
            paths.pathOf(gi, e, g.entries[e].volume, path);
            return QByteArrayView(path.data(), qsizetype(path.size()));
        };
        if (print0()) {
            for (std::size_t e = 0; e < g.entries.size(); ++e)
                printPath0(pathAt(e));
            continue;
        }
        // The entry's name: its path's last part.
        const QByteArray name = [&] {
            const QByteArrayView first = pathAt(0);
            return first.sliced(first.lastIndexOf('/') + 1).toByteArray();
        }();
        if (json) {
            QJsonArray entries;
            for (std::size_t e = 0; e < g.entries.size(); ++e) {
                const VolumeListEntry& v = volumes[g.entries[e].volume];
                QJsonObject entry{{"volume", v.name}, {"table", v.tableName}};
                insertPath(entry, pathAt(e));
                entries.append(entry);
            }
            QJsonObject group{
                {"name", jsonText(name)},
                {"size", qint64(g.size)},
                {"mtime", g.mtime ? QJsonValue(isoTime(*g.mtime)) : QJsonValue(QJsonValue::Null)},
                {"count", qint64(g.entries.size())},
                {"waste", qint64(g.waste())},
                {"entries", entries}};
            if (jsonLines()) {
                printJsonLine(std::move(group));  // one group a line
            } else {
                document->add(group);
            }
            continue;
        }
        QString head = QStringLiteral("%1: %2 files of %3")
                           .arg(safe(name), QString::number(g.entries.size()), FormatSize(g.size));
        if (g.mtime)
            head += QStringLiteral(", modified %1").arg(isoTime(*g.mtime));
        out(head + QStringLiteral(", %1 wasted").arg(FormatSize(g.waste())));
        for (std::size_t e = 0; e < g.entries.size(); ++e)
            writeEntryLine(line, shownNames[g.entries[e].volume], pathAt(e));
    }
    if (document) {
        document->finish(total);
        return;
    }
    if (json || print0())
        return;
    if (r.groups.empty()) {
        out(QStringLiteral("No duplicates found."));
    } else {
        out(QStringLiteral("%1 %2, %3 wasted.")
                .arg(QString::number(r.groups.size()),
                     r.groups.size() == 1 ? QStringLiteral("group") : QStringLiteral("groups"),
                     FormatSize(total)));
    }
}

}  // namespace

int runDuplicates(const Invocation& a, Context& c) {
    double minBytes = 0;
    if (const auto v = a.value(QStringLiteral("min-mb"))) {
        const auto megabytes = parseSizeText(*v, QLocale());
        if (!megabytes || *megabytes < 0) {
            fail(QStringLiteral("--min-mb: \"%1\" is not a number of megabytes.").arg(safe(*v)));
            return kUsage;
        }
        minBytes = *megabytes * kSearchMegabyte;
    }
    auto db = openCatalog(c);
    if (!db)
        return kFailed;
    const auto volumes = chosenVolumes(a, loadVolumeList(*db, c.state.settings.AutoCap));
    if (!volumes)
        return kFailed;
    if (a.isSet(QStringLiteral("content")))
        return runContentDuplicates(a, c, *volumes, *db);
    DuplicatesRequest request;
    request.minBytes = minBytes;
    for (const VolumeListEntry& e : *volumes)
        request.tables.push_back(e.tableName);
    // The groups found and the paths printed from one snapshot.
    const ReadTransaction snapshot(*db);
    installInterruptHandler(c.state.AbortFlag);
    CliProgress progress(c.state.AbortFlag);
    const DuplicateResult r = findDuplicates(*db, request, &progress);
    progress.finish();
    if (r.status == DuplicateResult::Status::Failed) {
        fail(QStringLiteral("duplicates failed: %1").arg(r.error));
        return kFailed;
    }
    if (r.status == DuplicateResult::Status::Aborted) {
        fail(QStringLiteral("duplicates aborted."));
        return kInterrupted;
    }
    try {
        printGroups(*db, *volumes, r, c.json);
    } catch (const DbError& e) {
        fail(QStringLiteral("duplicates failed: %1").arg(e.message()));
        return kFailed;
    }
    return kOk;
}

}  // namespace kadrix::cli
