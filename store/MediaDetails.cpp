/*
 * Stores the metadata of photos and music as one row per volume and file key, in a table of its
 * own. A Writer saves each MediaDetails beside its case-folded search text, and a Reader builds
 * the struct again from the row. mediaTermSql() supplies the conditions that search those rows.
 * ensureTable() must come before a Writer, whose insert is prepared at construction; the other
 * functions of MediaDetailsRows accept a missing table.
 */
#include "store/MediaDetails.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

namespace kadrix {

namespace {

QString table() {
    return quoteIdentifier(QString::fromLatin1(kMediaDetailsTable));
}

// Writer and Reader share this order. Counting from 0, column n is parameter n + 3 in put() and
// result column n in find(): note is 12, so it is bound at 15 and read at 12.
constexpr const char* kColumns =
    "kind, taken, make, model, width, height, gps, title, artist, album, year, duration, note";

void bindOptional(Statement& s, int index, const std::optional<std::int64_t>& value) {
    if (value)
        s.bindInt64(index, *value);
    else
        s.bindNull(index);
}

// Empty and null texts both become NULL, so the table does not tell them apart.
void bindText(Statement& s, int index, const QString& text) {
    if (text.isEmpty())
        s.bindNull(index);
    else
        s.bind(index, text);
}

// Keeps a missing figure apart from a stored 0.
std::optional<std::int64_t> optionalAt(const Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.toInt64(column);
}

}  // namespace

// A title "Blue Sky" with year 1999 gives "blue sky", a line break and "1999". Fields without a
// value add no line; width, height, gps, duration and note are left out.
QString mediaSearchText(const MediaDetails& d) {
    QStringList fields;
    for (const QString* text : {&d.make, &d.model, &d.title, &d.artist, &d.album}) {
        if (!text->isEmpty())
            fields << *text;
    }
    if (d.year)
        fields << QString::number(*d.year);
    if (d.taken) {
        // UTC keeps the camera's own reading: 0 gives "1970-01-01 00:00:00", which a local zone
        // would shift.
        fields << QDateTime::fromSecsSinceEpoch(*d.taken, QTimeZone::utc())
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // One field a line, so that a text found never runs from one into the next.
    return fields.join(QLatin1Char('\n')).toCaseFolded();
}

bool MediaDetailsRows::exist(Database& db) {
    return db.tableExists(QString::fromLatin1(kMediaDetailsTable));
}

void MediaDetailsRows::ensureTable(Database& db) {
    // The unique index is what makes the Writer's INSERT OR REPLACE replace a file's earlier row;
    // without it a second put() of the same key would add a duplicate.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT COLLATE NOCASE NOT "
                              "NULL, indexkey INTEGER NOT NULL, kind INTEGER NOT NULL, taken "
                              "INTEGER, make TEXT, model TEXT, width INTEGER, height INTEGER, "
                              "gps INTEGER NOT NULL, title TEXT, artist TEXT, album TEXT, year "
                              "INTEGER, duration INTEGER, note TEXT, searchtext TEXT NOT NULL);"
                              "CREATE UNIQUE INDEX IF NOT EXISTS %2 ON %1 (tablename, indexkey)")
                   .arg(table(), quoteIdentifier(QStringLiteral("#Media Details volume"))));
}

void MediaDetailsRows::forgetVolume(Database& db, const QString& tableName) {
    if (!exist(db))
        return;
    db.execute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(table()),
               {tableName.toLower()});
}

std::int64_t MediaDetailsRows::countFor(Database& db, const QString& tableName) {
    if (!exist(db))
        return 0;
    Statement s =
        db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE tablename = ?").arg(table()),
                 {tableName.toLower()});
    return s.atEnd() ? 0 : s.toInt64(0);
}

MediaDetailsRows::Writer::Writer(Database& db, const QString& tableName)
    : m_tableName(tableName.toLower()),
      m_put(db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (tablename, indexkey, %2, "
                                      "searchtext) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?)")
                           .arg(table(), QLatin1String(kColumns)))) {}

void MediaDetailsRows::Writer::put(std::int64_t key, const MediaDetails& d) {
    // Every parameter is bound on each call, with NULL for what is missing, so no value of the
    // previous file stays in the reused statement.
    m_put.bind(1, m_tableName).bindInt64(2, key);
    m_put.bindInt64(3, d.kind == MediaDetails::Kind::Audio ? 1 : 0);
    bindOptional(m_put, 4, d.taken);
    bindText(m_put, 5, d.make);
    bindText(m_put, 6, d.model);
    bindOptional(m_put, 7, d.width);
    bindOptional(m_put, 8, d.height);
    m_put.bindInt64(9, d.gps ? 1 : 0);
    bindText(m_put, 10, d.title);
    bindText(m_put, 11, d.artist);
    bindText(m_put, 12, d.album);
    bindOptional(m_put, 13, d.year);
    bindOptional(m_put, 14, d.durationMs);
    bindText(m_put, 15, d.note);
    m_put.bind(16, mediaSearchText(d));
    m_put.run();
}

MediaDetailsRows::Reader::Reader(Database& db, const QString& tableName)
    : m_tableName(tableName.toLower()) {
    // Checked once: a Reader made before the table exists keeps finding nothing, even after the
    // table is made.
    if (exist(db)) {
        m_find.emplace(
            db.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE tablename = ? AND indexkey = ?")
                           .arg(QLatin1String(kColumns), table())));
    }
}

std::optional<MediaDetails> MediaDetailsRows::Reader::find(std::int64_t key) {
    if (!m_find)
        return std::nullopt;
    Statement& s = *m_find;
    // The previous find() may have left the statement on its row, and it must be rewound before it
    // is bound again.
    s.reset();
    s.bind(1, m_tableName).bindInt64(2, key);
    if (!s.step())
        return std::nullopt;
    MediaDetails d;
    d.kind = s.toInt64(0) == 1 ? MediaDetails::Kind::Audio : MediaDetails::Kind::Photo;
    d.taken = optionalAt(s, 1);
    d.make = s.toString(2);
    d.model = s.toString(3);
    d.width = optionalAt(s, 4);
    d.height = optionalAt(s, 5);
    d.gps = s.toInt64(6) != 0;
    d.title = s.toString(7);
    d.artist = s.toString(8);
    d.album = s.toString(9);
    d.year = optionalAt(s, 10);
    d.durationMs = optionalAt(s, 11);
    d.note = s.toString(12);
    return d;
}

QString mediaTermSql(MediaTerm term) {
    QString test;
    switch (term) {
        case MediaTerm::TextContains:
            // instr() matches exact characters, so the value must be folded as mediaSearchText()
            // folds; % and _ have no special meaning, as they would with LIKE.
            test = QStringLiteral("instr(searchtext, ?) > 0");
            break;
        case MediaTerm::TakenFrom:
            // With TakenBefore this makes a half-open range: from 100 and before 200 finds 100 to
            // 199. A NULL taken passes neither test.
            test = QStringLiteral("taken >= ?");
            break;
        case MediaTerm::TakenBefore:
            test = QStringLiteral("taken < ?");
            break;
    }
    return QStringLiteral("INDEXKEY IN (SELECT indexkey FROM %1 WHERE tablename = ? AND %2)")
        .arg(table(), test);
}

}  // namespace kadrix
