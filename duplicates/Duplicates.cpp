#include "duplicates/Duplicates.h"

#include "store/CatalogSchema.h"
#include "store/StatementStop.h"
#include "store/TextFold.h"
#include "store/VolumeTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

namespace kadrix {

namespace {

// What the pass keeps of a file: enough to group candidates, nothing of its
// text but a hash, so ten million files fit in a quarter of a gigabyte.
struct FileRecord {
    std::int64_t size = 0;
    std::int64_t key = 0;
    std::uint32_t hash = 0;
    std::uint32_t volume = 0;
};
static_assert(sizeof(FileRecord) == 24);

// Rows between two looks at the stop flag.
constexpr std::size_t kRowsPerCheck = 1 << 12;

// FNV-1a over the name folded as NOCASE folds it, its length and the folded
// extension (a file "a." has the empty extension, "a" none: they differ).
std::uint32_t nameHash(QByteArrayView name, bool hasExtension, QByteArrayView extension) {
    std::uint64_t h = 14695981039346656037ULL;
    auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ULL;
    };
    for (char c : name)
        add(asciiFold(static_cast<unsigned char>(c)));
    for (std::uint64_t n = std::uint64_t(name.size()); n != 0; n >>= 8)
        add(static_cast<unsigned char>(n));
    add(hasExtension ? 1 : 0);
    for (char c : extension)
        add(asciiFold(static_cast<unsigned char>(c)));
    return std::uint32_t(h ^ (h >> 32));
}

bool pumpAndCheck(Progress* progress) {
    if (progress == nullptr)
        return false;
    progress->pumpEvents(1);
    return progress->abortRequested();
}

// An upper bound of a table's rows: keys are unique, so their span holds
// them all.
std::int64_t rowBound(Database& db, const QString& tableName) {
    // Apart, each is one step down the table's tree; together a full scan.
    VolumeTable table(db, tableName);
    const std::optional<std::int64_t> last = table.largestKey();
    const std::optional<std::int64_t> first = table.smallestKey();
    if (!last || !first)
        return 0;
    return std::max<std::int64_t>(0, *last - *first + 1);
}

// The files of one volume at or above the limit, written from `out` on (at
// most `room` of them; its keys' span holds them all). Returns how many, or
// none when `stop` was raised meanwhile.
std::optional<std::size_t> scanVolume(Database& db, const QString& table, std::uint32_t volume,
                                      double minBytes, FileRecord* out, std::size_t room,
                                      const std::atomic<bool>& stop) {
    std::size_t n = 0;
    for (VolumeSizedFileCursor st(db, table, minBytes); !st.atEnd() && n < room; st.next()) {
        if (n % kRowsPerCheck == 0 && stop.load(std::memory_order_relaxed))
            return std::nullopt;
        FileRecord& r = out[n++];
        r.key = st.indexKey();
        r.size = st.fileSize();
        r.hash = nameHash(st.name(), st.hasExtension(), st.extension());
        r.volume = volume;
    }
    return n;
}

// Work per volume on a few threads with connections of their own (the
// volumes are independent tables); the calling thread takes volumes too and
// passes its progress, which learns of an abort.
class VolumeWorkers {
public:
    using Job = std::function<void(Database&, std::size_t, const std::atomic<bool>& stop)>;

    explicit VolumeWorkers(Database& db) : m_db(db) {}

    // Runs job for every volume below count; false on an abort. With
    // `count` the progress gets the volumes done. Throws DbError for a
    // worker's failure.
    bool run(std::size_t count, const Job& job, Progress* progress, bool counted) {
        m_count = count;
        m_job = &job;
        m_next = 0;
        m_done = 0;
        m_counted = counted;
        const int threads = threadCount();
        std::vector<std::optional<Database>> own(static_cast<std::size_t>(threads));
        for (int i = 1; i < threads && std::size_t(i) < count; ++i) {
            own[std::size_t(i)] = openWorker();
            if (!own[std::size_t(i)])
                break;
        }
        {
            std::vector<std::jthread> workers;
            for (int i = 1; i < threads && own[std::size_t(i)]; ++i)
                workers.emplace_back([this, db = &*own[std::size_t(i)]] { work(*db, nullptr); });
            work(m_db, progress);
        }
        if (!m_error.isEmpty())
            throw DbError(m_error.toStdString(), 0, m_error);
        return !m_stop;
    }

private:
    static int threadCount() {
        const unsigned cores = std::thread::hardware_concurrency();
        return int(std::clamp(cores, 1u, 4u));
    }

    std::optional<Database> openWorker() {
        if (m_db.path().isEmpty())
            return std::nullopt;
        try {
            Database db = Database::openForReading(m_db.path());
            db.setBusyTimeout(kBusyTimeoutMs);
            return db;
        } catch (const DbError&) {
            return std::nullopt;
        }
    }

    // The next volume no thread has taken; none when all are taken or the
    // run stops.
    std::optional<std::size_t> claim() {
        if (m_stop)
            return std::nullopt;
        const std::size_t v = m_next.fetch_add(1);
        return v < m_count ? std::optional<std::size_t>(v) : std::nullopt;
    }

    void work(Database& db, Progress* progress) {
        try {
            while (const auto v = claim()) {
                if (progress) {
                    if (m_counted)
                        progress->setValue(std::int64_t(m_done.load()));
                    progress->pumpEvents(1);
                    if (progress->abortRequested()) {
                        m_stop = true;
                        break;
                    }
                }
                (*m_job)(db, *v, m_stop);
                ++m_done;
            }
        } catch (const DbError& e) {
            // A scan the abort stopped ends the run as aborted, not failed.
            if (stoppedOnRequest(e)) {
                m_stop = true;
            } else {
                fail(plainMessage(e));
            }
        } catch (const std::exception& e) {
            // Nothing may leave a worker's thread; the run reports it.
            fail(plainMessage(e));
        }
    }

    void fail(const QString& error) {
        const std::lock_guard lock(m_mutex);
        if (m_error.isEmpty())
            m_error = error;
        m_stop = true;
    }

    Database& m_db;
    std::size_t m_count = 0;
    const Job* m_job = nullptr;
    bool m_counted = false;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QString m_error;
};

// The first pass over all volumes into one block cut into a slice per
// volume; the slices are then closed up in volume order.
class VolumePass {
public:
    VolumePass(Database& db, const std::vector<QString>& tables, double minBytes)
        : m_db(db),
          m_tables(tables),
          m_minBytes(minBytes),
          m_offsets(tables.size() + 1, 0),
          m_counts(tables.size(), 0) {
        for (std::size_t v = 0; v < tables.size(); ++v) {
            const bool readable = !isReservedTableName(tables[v]) && db.tableExists(tables[v]);
            m_offsets[v + 1] = m_offsets[v] + std::size_t(readable ? rowBound(db, tables[v]) : 0);
        }
        // Not zeroed: only the rows a volume yields are ever touched.
        m_records = std::make_unique_for_overwrite<FileRecord[]>(m_offsets.back());
    }

    // Runs the pass; false on an abort. Throws DbError for a worker's failure.
    bool run(Progress* progress) {
        const VolumeWorkers::Job job = [this](Database& db, std::size_t v,
                                              const std::atomic<bool>& stop) {
            scanOne(db, v, stop);
        };
        return VolumeWorkers(m_db).run(m_tables.size(), job, progress, true);
    }

    // The records read, closed up in place in volume order (a copy would
    // need the memory twice).
    [[nodiscard]] std::span<FileRecord> closeUp() {
        std::size_t total = 0;
        for (std::size_t v = 0; v < m_tables.size(); ++v) {
            FileRecord* from = m_records.get() + m_offsets[v];
            std::copy(from, from + m_counts[v], m_records.get() + total);
            total += m_counts[v];
        }
        return {m_records.get(), total};
    }

    // The rows volume v can hold at most (0 for a table not read).
    [[nodiscard]] std::size_t rowsOf(std::size_t v) const {
        return m_offsets[v + 1] - m_offsets[v];
    }

private:
    void scanOne(Database& db, std::size_t v, const std::atomic<bool>& stop) {
        const std::size_t room = rowsOf(v);
        if (room == 0)
            return;
        const auto n = scanVolume(db, m_tables[v], std::uint32_t(v), m_minBytes,
                                  m_records.get() + m_offsets[v], room, stop);
        if (n)
            m_counts[v] = *n;
    }

    Database& m_db;
    const std::vector<QString>& m_tables;
    double m_minBytes;
    std::vector<std::size_t> m_offsets;  // slice of volume v: [m_offsets[v], m_offsets[v+1])
    std::vector<std::size_t> m_counts;   // records volume v yielded
    std::unique_ptr<FileRecord[]> m_records;
};

// What the second look at a candidate gives: its nameKey, held in its
// volume's text, and its date.
struct Detail {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool found = false;  // a row still holds the key
    std::optional<std::int64_t> mtime;
};

// The candidates' folded names, one text per volume; each Detail points
// into its volume's.
struct Details {
    std::vector<Detail> of;          // per candidate
    std::vector<std::string> texts;  // per volume

    [[nodiscard]] std::string_view name(std::size_t k, std::uint32_t volume) const {
        const Detail& d = of[k];
        return std::string_view(texts[volume]).substr(d.offset, d.length);
    }
};

// Appends the exact comparison text of a name and extension, folded.
void appendNameKey(std::string& out, QByteArrayView name, bool hasExtension,
                   QByteArrayView extension) {
    const auto length = std::uint64_t(name.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    for (char c : name)
        out += char(asciiFold(static_cast<unsigned char>(c)));
    out += hasExtension ? '\1' : '\0';
    for (char c : extension)
        out += char(asciiFold(static_cast<unsigned char>(c)));
}

// Looking a key up costs about as much as reading this many rows in order:
// a volume with more candidates than its rows over this is read whole.
constexpr std::size_t kLookupCost = 16;

// A candidate as the second look finds it: by volume and key.
struct Wanted {
    std::uint32_t volume = 0;
    std::uint32_t candidate = 0;  // position in candidates
    std::int64_t key = 0;
};

// One volume's candidates (by key), read by key or, when they are many, in
// one pass over the table.
void readVolumeDetails(Database& db, const QString& table, std::span<const Wanted> mine,
                       std::size_t rows, Details& details, std::string& text,
                       const std::atomic<bool>& stop) {
    auto keep = [&](std::size_t i, QByteArrayView name, bool hasExtension, QByteArrayView extension,
                    std::optional<std::int64_t> mtime) {
        Detail& d = details.of[i];
        d.offset = text.size();
        appendNameKey(text, name, hasExtension, extension);
        d.length = std::uint32_t(text.size() - d.offset);
        d.found = true;
        d.mtime = mtime;
    };
    if (mine.size() * kLookupCost < rows) {
        VolumeNameDateLookup lookup(db, table);
        for (const Wanted& w : mine) {
            // Gone since the pass: no name, no group.
            if (const auto row = lookup.find(w.key))
                keep(w.candidate, row->name, row->hasExtension, row->extension, row->mtime);
        }
        return;
    }
    std::size_t n = 0;
    std::size_t at = 0;
    for (VolumeNameDateCursor st(db, table, mine.front().key); !st.atEnd() && at < mine.size();
         st.next()) {
        if (++n % kRowsPerCheck == 0 && stop.load(std::memory_order_relaxed))
            return;
        const std::int64_t key = st.indexKey();
        while (at < mine.size() && mine[at].key < key)
            ++at;  // gone since the pass
        if (at < mine.size() && mine[at].key == key)
            keep(mine[at++].candidate, st.name(), st.hasExtension(), st.extension(), st.mtime());
    }
}

// The candidates' names and dates, volume by volume in key order, on a few
// threads. False on an abort.
bool readDetails(Database& db, const std::vector<QString>& tables, const VolumePass& pass,
                 std::span<const FileRecord> records, const std::vector<std::size_t>& candidates,
                 Details& details, Progress* progress) {
    std::vector<Wanted> wanted(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const FileRecord& r = records[candidates[i]];
        wanted[i] = Wanted{r.volume, std::uint32_t(i), r.key};
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
        return std::tie(a.volume, a.key) < std::tie(b.volume, b.key);
    });
    // Volume v's candidates: wanted[starts[v], starts[v + 1]).
    std::vector<std::size_t> starts(tables.size() + 1, 0);
    for (const Wanted& w : wanted)
        ++starts[w.volume + 1];
    for (std::size_t v = 0; v < tables.size(); ++v)
        starts[v + 1] += starts[v];
    details.of.assign(candidates.size(), Detail{});
    details.texts.assign(tables.size(), std::string());
    const VolumeWorkers::Job job = [&](Database& own, std::size_t v,
                                       const std::atomic<bool>& stop) {
        const std::span<const Wanted> mine =
            std::span<const Wanted>(wanted).subspan(starts[v], starts[v + 1] - starts[v]);
        if (!mine.empty())
            readVolumeDetails(own, tables[v], mine, pass.rowsOf(v), details, details.texts[v],
                              stop);
    };
    return VolumeWorkers(db).run(tables.size(), job, progress, false);
}

// Files of one name and size, split by date where they have one: each date
// is a group of its own when they differ, and the undated ones then form one
// more; with one date or none, all are one group.
void addGroups(std::vector<DuplicateGroup>& groups, std::int64_t size,
               std::vector<std::pair<std::optional<std::int64_t>, DuplicateEntry>> files) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.volume, a.second.indexKey) <
               std::tie(b.first, b.second.volume, b.second.indexKey);
    });
    std::vector<std::int64_t> dates;
    for (const auto& f : files) {
        if (f.first && (dates.empty() || dates.back() != *f.first))
            dates.push_back(*f.first);
    }
    auto emit = [&](std::optional<std::int64_t> mtime, std::vector<DuplicateEntry> entries) {
        if (entries.size() < 2)
            return;
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return std::tie(a.volume, a.indexKey) < std::tie(b.volume, b.indexKey);
        });
        groups.push_back(DuplicateGroup{size, mtime, std::move(entries)});
    };
    if (dates.size() <= 1) {
        std::vector<DuplicateEntry> all;
        for (const auto& f : files)
            all.push_back(f.second);
        emit(dates.empty() ? std::nullopt : std::optional<std::int64_t>(dates.front()),
             std::move(all));
        return;
    }
    std::optional<std::int64_t> date;
    std::vector<DuplicateEntry> entries;
    for (const auto& f : files) {
        if (f.first != date) {
            emit(date, std::move(entries));
            entries.clear();
            date = f.first;
        }
        entries.push_back(f.second);
    }
    emit(date, std::move(entries));
}

// Sorts the records by size and name hash and returns the positions of the
// runs of one size and hash that hold two files or more.
std::vector<std::size_t> candidatesOf(std::span<FileRecord> records) {
    std::sort(records.begin(), records.end(), [](const FileRecord& a, const FileRecord& b) {
        return std::tie(a.size, a.hash) < std::tie(b.size, b.hash);
    });
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < records.size();) {
        std::size_t end = i + 1;
        while (end < records.size() && records[end].size == records[i].size &&
               records[end].hash == records[i].hash)
            ++end;
        if (end - i > 1) {
            for (std::size_t k = i; k < end; ++k)
                candidates.push_back(k);
        }
        i = end;
    }
    return candidates;
}

// One run of candidates (positions run[a..b) into candidates, of one exact
// name) as groups split by date.
void addNameRun(std::vector<DuplicateGroup>& groups, std::span<const FileRecord> records,
                const std::vector<std::size_t>& candidates, const Details& details,
                std::span<const std::size_t> run, std::int64_t size) {
    std::vector<std::pair<std::optional<std::int64_t>, DuplicateEntry>> files;
    files.reserve(run.size());
    for (const std::size_t k : run) {
        const FileRecord& r = records[candidates[k]];
        files.push_back({details.of[k].mtime, DuplicateEntry{r.volume, r.key}});
    }
    addGroups(groups, size, std::move(files));
}

// Each run of one size and name hash split by the exact name, then by date.
std::vector<DuplicateGroup> groupCandidates(std::span<const FileRecord> records,
                                            const std::vector<std::size_t>& candidates,
                                            const Details& details) {
    std::vector<DuplicateGroup> groups;
    std::vector<std::size_t> run;
    auto name = [&](std::size_t k) { return details.name(k, records[candidates[k]].volume); };
    for (std::size_t i = 0; i < candidates.size();) {
        const FileRecord& first = records[candidates[i]];
        std::size_t end = i + 1;
        while (end < candidates.size() && records[candidates[end]].size == first.size &&
               records[candidates[end]].hash == first.hash)
            ++end;
        run.clear();
        for (std::size_t k = i; k < end; ++k) {
            if (details.of[k].found)
                run.push_back(k);
        }
        // Byte order, as the names compare: only runs of one name matter.
        std::sort(run.begin(), run.end(),
                  [&](std::size_t a, std::size_t b) { return name(a) < name(b); });
        for (std::size_t a = 0; a < run.size();) {
            std::size_t b = a + 1;
            while (b < run.size() && name(run[b]) == name(run[a]))
                ++b;
            if (b - a > 1)
                addNameRun(groups, records, candidates, details,
                           std::span<const std::size_t>(run).subspan(a, b - a), first.size);
            a = b;
        }
        i = end;
    }
    return groups;
}

// Largest waste first, then the larger size, then the first entry's place.
void sortByWaste(std::vector<DuplicateGroup>& groups) {
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        const auto wa = a.waste(), wb = b.waste();
        if (wa != wb)
            return wa > wb;
        if (a.size != b.size)
            return a.size > b.size;
        return std::tie(a.entries.front().volume, a.entries.front().indexKey) <
               std::tie(b.entries.front().volume, b.entries.front().indexKey);
    });
}

}  // namespace

std::int64_t DuplicateGroup::waste() const {
    const auto copies = std::int64_t(entries.empty() ? 0 : entries.size() - 1);
    // Sizes come from the catalog: a product too large to hold is the largest.
    if (copies != 0 && size > std::numeric_limits<std::int64_t>::max() / copies)
        return std::numeric_limits<std::int64_t>::max();
    return size * copies;
}

DuplicateResult findDuplicates(Database& db, const DuplicatesRequest& request, Progress* progress) {
    const std::vector<QString>& tables = request.tables;
    const double minBytes = request.minBytes;
    DuplicateResult result;
    try {
        if (progress)
            progress->setRange(0, std::int64_t(tables.size()));
        VolumePass pass(db, tables, minBytes);
        if (!pass.run(progress)) {
            result.status = DuplicateResult::Status::Aborted;
            return result;
        }
        const std::span<FileRecord> records = pass.closeUp();
        result.filesRead = std::int64_t(records.size());

        const std::vector<std::size_t> candidates = candidatesOf(records);
        if (pumpAndCheck(progress)) {
            result.status = DuplicateResult::Status::Aborted;
            return result;
        }
        Details details;
        if (!readDetails(db, tables, pass, records, candidates, details, progress)) {
            result.status = DuplicateResult::Status::Aborted;
            return result;
        }
        result.groups = groupCandidates(records, candidates, details);
        sortByWaste(result.groups);
        if (progress)
            progress->setValue(std::int64_t(tables.size()));
    } catch (const DbError& e) {
        result.status = stoppedOnRequest(e) ? DuplicateResult::Status::Aborted
                                            : DuplicateResult::Status::Failed;
        result.error = result.status == DuplicateResult::Status::Failed ? e.message() : QString();
        result.groups.clear();
    } catch (const std::exception& e) {
        result.status = DuplicateResult::Status::Failed;
        result.error = plainMessage(e);
        result.groups.clear();
    }
    return result;
}

}  // namespace kadrix
