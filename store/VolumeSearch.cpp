#include "store/VolumeSearch.h"

#include "store/CatalogSchema.h"
#include "store/MediaDetails.h"
#include "store/SqlFunctions.h"

#include <QStringList>

#include <algorithm>

namespace kadrix {

namespace {

// The name as on the medium: files keep their extension apart (a name
// without a dot has none; "a." has an empty one), folders have none.
const QString kWholeName =
    QStringLiteral("(CASE WHEN EXTENSION IS NULL THEN NAME ELSE NAME || '.' || EXTENSION END)");

QString matchTerm(const QString& column) {
    return QStringLiteral("%1(?, %2)")
        .arg(QLatin1String(sqlName(SqlPredicate::WildcardMatch)), column);
}

// A term on the details: the volume's table name first (filled in per
// table), then the term's value.
QString detailsTerm(MediaTerm term, Param value, SqlCondition& out) {
    out.tableParams.push_back(out.params.size());
    out.params.emplace_back(QString());
    out.params.push_back(std::move(value));
    return mediaTermSql(term);
}

QString termSql(const RowTerm& term, SqlCondition& out) {
    std::vector<Param>& params = out.params;
    using Kind = RowTerm::Kind;
    switch (term.kind) {
        case Kind::FileNameMatches:
            params.emplace_back(term.text);
            // ISDIR first: the cheap test spares the matcher every folder row.
            return QStringLiteral("(ISDIR = 0 AND %1)").arg(matchTerm(QStringLiteral("NAME")));
        case Kind::ExtensionMatches:
            params.emplace_back(term.text);
            return matchTerm(QStringLiteral("EXTENSION"));
        case Kind::DescriptionMatches:
            params.emplace_back(term.text);
            return matchTerm(QStringLiteral("DESCRIPTION"));
        case Kind::WholeNameMatches:
            params.emplace_back(term.text);
            return matchTerm(kWholeName);
        case Kind::WholeNameRegex:
            params.emplace_back(term.text);
            params.emplace_back(std::int64_t(term.caseSensitive ? 1 : 0));
            return QStringLiteral("%1(?, ?, %2)")
                .arg(QLatin1String(sqlName(SqlPredicate::RegexMatch)), kWholeName);
        case Kind::FilesOnly:
            return QStringLiteral("ISDIR = 0");
        case Kind::FoldersOnly:
            return QStringLiteral("ISDIR <> 0");
        case Kind::SizeAtMost:
            // An unknown size, -1, is never at most a number.
            params.emplace_back(term.number);
            return QStringLiteral("FILESIZE BETWEEN 0 AND ?");
        case Kind::SizeAtLeast:
            params.emplace_back(term.number);
            return QStringLiteral("FILESIZE >= ?");
        case Kind::ModifiedFrom:
            params.emplace_back(term.seconds);
            return QStringLiteral("MTIME >= ?");
        case Kind::ModifiedBefore:
            params.emplace_back(term.seconds);
            return QStringLiteral("MTIME < ?");
        case Kind::DetailsContain:
            return detailsTerm(MediaTerm::TextContains, Param(term.text), out);
        case Kind::TakenFrom:
            return detailsTerm(MediaTerm::TakenFrom, Param(term.seconds), out);
        case Kind::TakenBefore:
            return detailsTerm(MediaTerm::TakenBefore, Param(term.seconds), out);
    }
    return {};
}

// The keys of the volume's rows that satisfy the condition, with `tail`
// after it; its parameters bound, the next free one in `next`. The root row
// is key 1 and keys start there, so "above 1" is "not 1" as a range on the
// row id, with no test per row.
Statement conditionQuery(Database& db, const QString& table, const SqlCondition& condition,
                         const QString& tail, int& next) {
    QString sql =
        QStringLiteral("SELECT INDEXKEY FROM %1 WHERE INDEXKEY > 1").arg(quoteIdentifier(table));
    if (!condition.sql.isEmpty())
        sql += QStringLiteral(" AND ") + condition.sql;
    Statement st = db.prepare(sql + tail);
    next = 1;
    for (std::size_t i = 0; i < condition.params.size(); ++i, ++next) {
        const bool isTable = std::find(condition.tableParams.begin(), condition.tableParams.end(),
                                       i) != condition.tableParams.end();
        st.bind(next, isTable ? Param(table.toLower()) : condition.params[i]);
    }
    return st;
}

std::vector<std::int64_t> allKeys(Statement& st) {
    std::vector<std::int64_t> keys;
    while (st.step())
        keys.push_back(st.toInt64(0));
    return keys;
}

}  // namespace

bool RowCondition::readsDates() const noexcept {
    for (const RowTerm& term : terms) {
        if (term.kind == RowTerm::Kind::ModifiedFrom || term.kind == RowTerm::Kind::ModifiedBefore)
            return true;
    }
    return false;
}

bool RowCondition::readsDetails() const noexcept {
    for (const RowTerm& term : terms) {
        if (term.kind == RowTerm::Kind::DetailsContain || term.kind == RowTerm::Kind::TakenFrom ||
            term.kind == RowTerm::Kind::TakenBefore)
            return true;
    }
    return false;
}

SqlCondition conditionSql(const RowCondition& condition) {
    SqlCondition out;
    if (condition.isEmpty())
        return out;
    QStringList terms;
    for (const RowTerm& term : condition.terms)
        terms << termSql(term, out);
    out.sql = QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    return out;
}

MatchingRows::MatchingRows(Database& db, const RowCondition& condition)
    : m_db(db), m_sql(conditionSql(condition)) {}

std::vector<std::int64_t> MatchingRows::keys(const QString& table) {
    int next = 0;
    Statement st = conditionQuery(m_db, table, m_sql, QStringLiteral(" ORDER BY INDEXKEY"), next);
    return allKeys(st);
}

std::vector<std::int64_t> MatchingRows::keysAmong(const QString& table,
                                                  const std::vector<std::int64_t>& candidates) {
    if (candidates.empty())
        return {};
    // One query that looks the candidates up by row id, handed over as one JSON array.
    int listParam = 0;
    Statement st = conditionQuery(
        m_db, table, m_sql,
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
    return allKeys(st);
}

namespace {

// The columns of a hit row, with the date where the table has one.
QString hitColumns(Database& db, const QString& table) {
    return QStringLiteral(
               "SELECT INDEXKEY, NAME, EXTENSION, DESCRIPTION, ISDIR, "
               "FILESIZE, PATH, PARENT, %1 FROM %2 ")
        .arg(hasDateColumn(db, table) ? QStringLiteral("MTIME") : QStringLiteral("NULL"),
             quoteIdentifier(table));
}

HitRow hitOf(const Statement& st) {
    HitRow hit;
    hit.indexKey = st.toInt64(0);
    hit.name = st.toBytes(1);
    hit.hasExtension = !st.isNull(2);
    hit.extension = st.toBytes(2);
    hit.description = st.toBytes(3);
    hit.isDir = st.toInt64(4) != 0;
    hit.fileSize = st.toInt64(5);
    hit.path = st.toBytes(6);
    hit.parent = st.toInt64(7);
    if (!st.isNull(8))
        hit.mtime = st.toInt64(8);
    return hit;
}

}  // namespace

HitRows::HitRows(Database& db, const QString& table)
    : m_row(db.prepare(hitColumns(db, table) + QStringLiteral("WHERE INDEXKEY = ?"))) {}

std::optional<HitRow> HitRows::find(std::int64_t key) {
    m_row.reset();
    m_row.bind(1, key);
    if (!m_row.step())
        return std::nullopt;
    return hitOf(m_row);
}

HitRowCursor::HitRowCursor(Database& db, const QString& table, std::int64_t fromKey)
    : m_rows(
          db.query(hitColumns(db, table) + QStringLiteral("WHERE INDEXKEY >= ? ORDER BY INDEXKEY"),
                   {fromKey})) {}

HitRow HitRowCursor::row() const {
    return hitOf(m_rows);
}

}  // namespace kadrix
