/*
 * Looks up entry times with one statement, prepared in the constructor and reused for each key.
 * For a table without the date column nothing is prepared, and each lookup answers nothing.
 */
#include "contents/EntryDates.h"

#include "store/CatalogSchema.h"

namespace kadrix {

EntryDates::EntryDates(Database& db, const QString& tableName) {
    if (hasDateColumn(db, tableName)) {
        m_row.emplace(db.prepare(QStringLiteral("SELECT MTIME FROM %1 WHERE INDEXKEY = ?")
                                     .arg(quoteIdentifier(tableName))));
    }
}

std::optional<std::int64_t> EntryDates::mtimeOf(std::int64_t indexKey) {
    if (!m_row)
        return std::nullopt;
    m_row->reset();
    m_row->bind(1, indexKey);
    std::optional<std::int64_t> mtime;
    if (m_row->step() && !m_row->isNull(0))
        mtime = m_row->toInt64(0);
    // Reset again so the statement does not stay open on its row between lookups.
    m_row->reset();
    return mtime;
}

}  // namespace kadrix
