#include "search/VolumeScanner.h"

#include "search/Pattern.h"
#include "search/SearchFunctions.h"
#include "store/CatalogSchema.h"
#include "store/NameIndex.h"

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

namespace {

// The keys of the volume's rows that satisfy the condition, with `tail`
// after it; its parameters bound, the next free one in `next`. The root row
// is key 1 and keys start there, so "above 1" is "not 1" as a range on the
// row id, with no test per row.
Statement conditionQuery(Database& db, const QString& table, const SearchCondition& condition,
                         const QString& tail, int& next) {
    QString sql =
        QStringLiteral("SELECT INDEXKEY FROM %1 WHERE INDEXKEY > 1").arg(quoteIdentifier(table));
    if (!condition.isEmpty())
        sql += QStringLiteral(" AND ") + condition.sql;
    Statement st = db.prepare(sql + tail);
    next = 1;
    for (const Param& p : condition.params)
        st.bind(next++, p);
    return st;
}

// The condition applied to the name index's candidates alone: one query
// that looks them up by row id, the keys handed over as one JSON array.
VolumeKeys checkCandidates(Database& db, const QString& table, const SearchCondition& condition,
                           const std::vector<std::int64_t>& candidates) {
    std::vector<std::int64_t> keys;
    if (candidates.empty())
        return keys;
    int listParam = 0;
    Statement st = conditionQuery(
        db, table, condition,
        QStringLiteral(" AND INDEXKEY IN (SELECT value FROM json_each(?)) ORDER BY INDEXKEY"),
        listParam);
    QByteArray list = "[";
    list.reserve(qsizetype(candidates.size()) * 8 + 2);
    for (const std::int64_t key : candidates) {
        if (list.size() > 1)
            list += ',';
        list += QByteArray::number(key);
    }
    list += ']';
    st.bind(listParam, list);
    while (st.step())
        keys.push_back(st.toInt64(0));
    return keys;
}

}  // namespace

ReadSnapshot::ReadSnapshot(Database& db) : m_db(db) {
    m_db.execute(QStringLiteral("SAVEPOINT kadrix_read"));
}

ReadSnapshot::~ReadSnapshot() {
    m_db.tryExecute(QStringLiteral("RELEASE kadrix_read"));
}

VolumeFilter::VolumeFilter(Database& db, const SearchCondition& condition)
    : m_db(db),
      m_condition(condition),
      m_nameRuns(literalRunsOf(condition.fileNamePattern)),
      m_extensionRuns(literalRunsOf(condition.extensionPattern)),
      m_index(db) {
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

VolumeKeys VolumeFilter::scan(const QString& table) {
    Database& db = m_db;
    const SearchCondition& condition = m_condition;
    m_lastUsedIndex = false;
    try {
        // A table made before the dates has no MTIME to compare.
        if (condition.readsDates && !hasDateColumn(db, table))
            return std::vector<std::int64_t>{};
        // The index and the rows are read as of one moment.
        const ReadSnapshot snapshot(db);
        if (condition.fileNamePattern || condition.extensionPattern) {
            if (const auto candidates = m_index.candidates(table, m_nameRuns, m_extensionRuns)) {
                m_lastUsedIndex = true;
                return checkCandidates(db, table, condition, *candidates);
            }
        }
        int next = 0;
        Statement st =
            conditionQuery(db, table, condition, QStringLiteral(" ORDER BY INDEXKEY"), next);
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
