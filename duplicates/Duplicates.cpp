#include "duplicates/Duplicates.h"

#include "store/CatalogSchema.h"
#include "store/StatementStop.h"
#include "store/TextFold.h"
#include "store/VolumeTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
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

// The exact comparison text of a name and extension, folded.
QByteArray nameKey(QByteArrayView name, bool hasExtension, QByteArrayView extension) {
    QByteArray key;
    key.reserve(name.size() + extension.size() + 10);
    const auto length = std::uint64_t(name.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    for (char c : name)
        key += char(asciiFold(static_cast<unsigned char>(c)));
    key += hasExtension ? '\1' : '\0';
    for (char c : extension)
        key += char(asciiFold(static_cast<unsigned char>(c)));
    return key;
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

// The first pass over all volumes, on a few threads with connections of
// their own (the volumes are independent tables), into one block cut into
// a slice per volume; the slices are then closed up in volume order.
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
        const int threads = threadCount();
        std::vector<std::optional<Database>> own(static_cast<std::size_t>(threads));
        for (int i = 1; i < threads; ++i) {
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
    // pass stops.
    std::optional<std::size_t> claim() {
        if (m_stop)
            return std::nullopt;
        const std::size_t v = m_next.fetch_add(1);
        return v < m_tables.size() ? std::optional<std::size_t>(v) : std::nullopt;
    }

    void scanOne(Database& db, std::size_t v) {
        const std::size_t room = m_offsets[v + 1] - m_offsets[v];
        if (room == 0)
            return;
        const auto n = scanVolume(db, m_tables[v], std::uint32_t(v), m_minBytes,
                                  m_records.get() + m_offsets[v], room, m_stop);
        if (n)
            m_counts[v] = *n;
    }

    // Takes volumes until none is left. The calling thread passes its
    // progress: it shows the volumes done and learns of an abort.
    void work(Database& db, Progress* progress) {
        try {
            while (const auto v = claim()) {
                if (progress) {
                    progress->setValue(std::int64_t(m_done.load()));
                    progress->pumpEvents(1);
                    if (progress->abortRequested()) {
                        m_stop = true;
                        break;
                    }
                }
                scanOne(db, *v);
                ++m_done;
            }
        } catch (const DbError& e) {
            // A scan the abort stopped ends the pass as aborted, not failed.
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
    const std::vector<QString>& m_tables;
    double m_minBytes;
    std::vector<std::size_t> m_offsets;  // slice of volume v: [m_offsets[v], m_offsets[v+1])
    std::vector<std::size_t> m_counts;   // records volume v yielded
    std::unique_ptr<FileRecord[]> m_records;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QString m_error;
};

// What the second look at a candidate gives.
struct Detail {
    QByteArray name;  // nameKey
    std::optional<std::int64_t> mtime;
};

// The candidates' names and dates, read volume by volume in key order.
void readDetails(Database& db, const std::vector<QString>& tables,
                 std::span<const FileRecord> records, const std::vector<std::size_t>& candidates,
                 std::vector<Detail>& details) {
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const FileRecord& x = records[candidates[a]];
        const FileRecord& y = records[candidates[b]];
        return std::tie(x.volume, x.key) < std::tie(y.volume, y.key);
    });
    std::optional<VolumeNameDateLookup> lookup;
    std::uint32_t current = 0;
    for (std::size_t i : order) {
        const FileRecord& r = records[candidates[i]];
        if (!lookup || r.volume != current) {
            current = r.volume;
            lookup.emplace(db, tables[r.volume]);
        }
        const auto row = lookup->find(r.key);
        if (!row)
            continue;  // gone since the pass: no name, no group
        details[i].name = nameKey(row->name, row->hasExtension, row->extension);
        details[i].mtime = row->mtime;
    }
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
                const std::vector<std::size_t>& candidates, const std::vector<Detail>& details,
                std::span<const std::size_t> run, std::int64_t size) {
    std::vector<std::pair<std::optional<std::int64_t>, DuplicateEntry>> files;
    for (const std::size_t k : run) {
        const FileRecord& r = records[candidates[k]];
        files.push_back({details[k].mtime, DuplicateEntry{r.volume, r.key}});
    }
    addGroups(groups, size, std::move(files));
}

// Each run of one size and name hash split by the exact name, then by date.
std::vector<DuplicateGroup> groupCandidates(std::span<const FileRecord> records,
                                            const std::vector<std::size_t>& candidates,
                                            const std::vector<Detail>& details) {
    std::vector<DuplicateGroup> groups;
    for (std::size_t i = 0; i < candidates.size();) {
        const FileRecord& first = records[candidates[i]];
        std::size_t end = i + 1;
        while (end < candidates.size() && records[candidates[end]].size == first.size &&
               records[candidates[end]].hash == first.hash)
            ++end;
        std::vector<std::size_t> run;
        for (std::size_t k = i; k < end; ++k) {
            if (!details[k].name.isNull())
                run.push_back(k);
        }
        std::sort(run.begin(), run.end(),
                  [&](std::size_t a, std::size_t b) { return details[a].name < details[b].name; });
        for (std::size_t a = 0; a < run.size();) {
            std::size_t b = a + 1;
            while (b < run.size() && details[run[b]].name == details[run[a]].name)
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
        std::vector<Detail> details(candidates.size());
        readDetails(db, tables, records, candidates, details);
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
