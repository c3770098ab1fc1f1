/*
 * Scans volume tables on worker threads and hands the hit keys to the caller by volume index. A
 * worker claims the next slot under one mutex, filters that table without the lock on its own
 * connection, then stores the packed keys and signals. Taking a volume moves the window forward,
 * which lets waiting workers claim more. One condition variable carries all these changes, so both
 * sides test their own predicate again after waking.
 */
#include "search/VolumeScanner.h"

#include "search/Pattern.h"
#include "search/SearchFunctions.h"
#include "store/CatalogSchema.h"
#include "store/MediaDetails.h"
#include "store/NameIndex.h"
#include "store/ReadTransaction.h"

#include <algorithm>

namespace kadrix {

// Keys 5 and 300 give the steps 5 and 295, stored as 05 and A7 02: the low seven bits come first,
// and the high bit says that another byte follows. A descending key wraps to a huge step of ten
// bytes, and the same wrap in decode() restores it.
PackedKeys::PackedKeys(const std::vector<std::int64_t>& keys) : m_count(keys.size()) {
    m_bytes.reserve(keys.size() + keys.size() / 4);
    std::uint64_t previous = 0;
    for (const std::int64_t key : keys) {
        // Unsigned, so that any order packs and unpacks alike.
        std::uint64_t step = std::uint64_t(key) - previous;
        previous = std::uint64_t(key);
        while (step >= 0x80) {
            m_bytes.push_back(std::uint8_t(step | 0x80));
            step >>= 7;
        }
        m_bytes.push_back(std::uint8_t(step));
    }
    m_bytes.shrink_to_fit();
}

// Iterators point into m_bytes, so the PackedKeys must outlive them.
PackedKeys::const_iterator PackedKeys::begin() const {
    return {m_bytes.data(), m_bytes.data() + m_bytes.size()};
}

PackedKeys::const_iterator PackedKeys::end() const {
    const std::uint8_t* end = m_bytes.data() + m_bytes.size();
    return {end, end};
}

PackedKeys::const_iterator::const_iterator(const std::uint8_t* at, const std::uint8_t* end)
    : m_at(at), m_next(at), m_end(end) {
    decode();
}

// After the last key m_next is already the end, so m_at becomes equal to that of end() and
// decode() adds nothing.
PackedKeys::const_iterator& PackedKeys::const_iterator::operator++() {
    m_at = m_next;
    decode();
    return *this;
}

void PackedKeys::const_iterator::decode() {
    std::uint64_t step = 0;
    int shift = 0;
    while (m_next != m_end) {
        const std::uint8_t byte = *m_next++;
        step |= std::uint64_t(byte & 0x7f) << shift;
        shift += 7;
        if (!(byte & 0x80))
            break;
    }
    m_key += step;
}

VolumeScanner::VolumeScanner(const QString& databasePath, std::vector<QString> tables,
                             const SearchCondition& condition, int threads, int window)
    : m_tables(std::move(tables)),
      m_condition(condition),
      m_window(std::size_t(std::max(1, window))),
      m_slots(m_tables.size()) {
    const int n = std::clamp(threads, 0, int(m_tables.size()));
    // Set before the first thread starts, since a worker that cannot open the database counts
    // itself out at once.
    m_liveWorkers = n;
    for (int i = 0; i < n; ++i) {
        m_workers.emplace_back([this, databasePath] { work(databasePath); });
    }
}

VolumeScanner::~VolumeScanner() {
    {
        // The lock keeps a worker from missing m_stop between its test and its wait, and keeps the
        // listed connections alive while they are interrupted.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (Database* db : m_connections)
            db->interrupt();
    }
    m_changed.notify_all();
    m_workers.clear();  // joins
}

// Keeps references to the database and the condition, so both must outlive the filter.
VolumeFilter::VolumeFilter(Database& db, const SearchCondition& condition)
    : m_db(db),
      m_condition(condition),
      m_nameRuns(literalRunsOf(condition.fileNamePattern)),
      m_extensionRuns(literalRunsOf(condition.extensionPattern)),
      m_index(db),
      m_rows(db, condition.rows) {
    installSearchFunctions();
}

bool VolumeFilter::indexServes(Database& db, const SearchCondition& condition) {
    const auto hasRuns = [](const std::optional<QString>& pattern) {
        return !literalRunsOf(pattern).empty();
    };
    try {
        return (hasRuns(condition.fileNamePattern) || hasRuns(condition.extensionPattern)) &&
               db.tableExists(QString::fromLatin1(kNameIndexTable));
    } catch (const DbError&) {
        return false;
    }
}

// Empty keys mean a volume without hits; nullopt means that a database error ended the scan.
VolumeKeys VolumeFilter::scan(const QString& table) {
    Database& db = m_db;
    const SearchCondition& condition = m_condition;
    m_lastUsedIndex = false;
    try {
        // A table made before the dates has no MTIME to compare.
        if (condition.rows.readsDates() && !hasDateColumn(db, table))
            return PackedKeys{};
        // A catalog never read for details has none to find.
        if (condition.rows.readsDetails() && !MediaDetailsRows::exist(db))
            return PackedKeys{};
        // The index and the rows are read as of one moment.
        const ReadTransaction snapshot(db);
        if (condition.fileNamePattern || condition.extensionPattern) {
            // No candidate list means the index cannot answer, and the full pass below does; an
            // empty list is an answer.
            if (const auto candidates = m_index.candidates(table, m_nameRuns, m_extensionRuns)) {
                m_lastUsedIndex = true;
                return PackedKeys(m_rows.keysAmong(table, *candidates));
            }
        }
        return PackedKeys(m_rows.keys(table));
    } catch (const DbError&) {
        return std::nullopt;
    }
}

void VolumeScanner::work(const QString& databasePath) {
    std::optional<Database> db;
    try {
        db.emplace(Database::openForReading(databasePath));
    } catch (const DbError&) {
    }
    std::unique_lock lock(m_mutex);
    if (!db) {
        --m_liveWorkers;
        m_changed.notify_all();
        return;
    }
    m_connections.push_back(&*db);
    VolumeFilter filter(*db, m_condition);
    for (;;) {
        // With a window of 2 and nothing taken, volumes 0 and 1 are claimed; volume 2 waits until
        // take(0) raises m_consumed to 1.
        m_changed.wait(lock, [this] {
            return m_stop || m_next >= m_slots.size() || m_next < m_consumed + m_window;
        });
        if (m_stop || m_next >= m_slots.size())
            break;
        const std::size_t i = m_next++;
        m_slots[i].state = State::Claimed;
        lock.unlock();
        VolumeKeys keys = filter.scan(m_tables[i]);
        lock.lock();
        m_slots[i].keys = std::move(keys);
        m_slots[i].state = State::Done;
        m_changed.notify_all();
    }
    // The lock is still held here, so the destructor cannot interrupt this connection once it is
    // gone.
    std::erase(m_connections, &*db);
    --m_liveWorkers;
    m_changed.notify_all();
}

// Take each volume once, as its keys are moved out. An unreadable volume comes back as a filled
// outer optional with an empty one inside.
std::optional<VolumeKeys> VolumeScanner::take(std::size_t i,
                                              const std::function<void()>& whileWaiting) {
    std::unique_lock lock(m_mutex);
    // Raised before the wait, or a volume beyond the window would never be claimed.
    m_consumed = std::max(m_consumed, i + 1);
    m_changed.notify_all();
    // A claimed slot is not ready even if it is the last: its worker is still scanning and will
    // store a result.
    const auto ready = [&] {
        return m_slots[i].state == State::Done ||
               (m_slots[i].state == State::Waiting && m_liveWorkers == 0);
    };
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(25), ready)) {
        if (whileWaiting) {
            // Unlocked so that workers can store results while the callback runs.
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
    if (m_slots[i].state != State::Done) {
        // No worker is left to take it; the caller scans it.
        m_slots[i].state = State::Claimed;
        return std::nullopt;
    }
    return std::move(m_slots[i].keys);
}

}  // namespace kadrix
