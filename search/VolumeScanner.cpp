#include "search/VolumeScanner.h"

#include "store/CatalogSchema.h"

#include <algorithm>

namespace kadrix {

VolumeScanner::VolumeScanner(const QString& databasePath, std::vector<QString> tables,
                             const SearchCondition& condition, int threads, int window)
    : m_tables(std::move(tables)),
      m_condition(condition),
      m_window(std::size_t(std::max(1, window))),
      m_slots(m_tables.size()) {
    const int n = std::clamp(threads, 0, int(m_tables.size()));
    m_liveWorkers = n;
    for (int i = 0; i < n; ++i) {
        m_workers.emplace_back([this, databasePath] { work(databasePath); });
    }
}

VolumeScanner::~VolumeScanner() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (Database* db : m_connections)
            db->interrupt();
    }
    m_changed.notify_all();
    m_workers.clear();  // joins
}

VolumeKeys VolumeScanner::scan(Database& db, const QString& table,
                               const SearchCondition& condition) {
    try {
        // A table made before the dates has no MTIME to compare.
        if (condition.readsDates && !hasDateColumn(db, table))
            return std::vector<std::int64_t>{};
        // The root row is key 1 and keys start there, so "above 1" is "not
        // 1" as a range on the row id, with no test per row.
        QString sql = QStringLiteral("SELECT INDEXKEY FROM %1 WHERE INDEXKEY > 1")
                          .arg(quoteIdentifier(table));
        if (!condition.isEmpty())
            sql += QStringLiteral(" AND ") + condition.sql;
        sql += QStringLiteral(" ORDER BY INDEXKEY");
        Statement st = db.prepare(sql);
        int index = 1;
        for (const Param& p : condition.params)
            st.bind(index++, p);
        std::vector<std::int64_t> keys;
        while (st.step())
            keys.push_back(st.toInt64(0));
        return keys;
    } catch (const DbError&) {
        return std::nullopt;
    }
}

void VolumeScanner::work(const QString& databasePath) {
    std::optional<Database> db;
    try {
        db.emplace(Database::open(databasePath));
    } catch (const DbError&) {
    }
    std::unique_lock lock(m_mutex);
    if (!db) {
        --m_liveWorkers;
        m_changed.notify_all();
        return;
    }
    m_connections.push_back(&*db);
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_stop || m_next >= m_slots.size() || m_next < m_consumed + m_window;
        });
        if (m_stop || m_next >= m_slots.size())
            break;
        const std::size_t i = m_next++;
        m_slots[i].state = State::Claimed;
        lock.unlock();
        VolumeKeys keys = scan(*db, m_tables[i], m_condition);
        lock.lock();
        m_slots[i].keys = std::move(keys);
        m_slots[i].state = State::Done;
        m_changed.notify_all();
    }
    std::erase(m_connections, &*db);
    --m_liveWorkers;
    m_changed.notify_all();
}

std::optional<VolumeKeys> VolumeScanner::take(std::size_t i) {
    std::unique_lock lock(m_mutex);
    m_consumed = std::max(m_consumed, i + 1);
    m_changed.notify_all();
    m_changed.wait(lock, [&] {
        return m_slots[i].state == State::Done ||
               (m_slots[i].state == State::Waiting && m_liveWorkers == 0);
    });
    if (m_slots[i].state != State::Done) {
        // No worker is left to take it; the caller scans it.
        m_slots[i].state = State::Claimed;
        return std::nullopt;
    }
    return std::move(m_slots[i].keys);
}

}  // namespace kadrix
