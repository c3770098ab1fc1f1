/*
 * Copies what can still be read of a damaged catalog into a newly made one, table by table.
 * salvageCatalog opens the source, from a padded copy if it was cut short, makes the target and
 * drives a Salvage object over both. readIndex comes first, because copyVolume looks up each
 * volume's Index row in what it gathered, and reportMissingTables comes after the volumes, because
 * it needs the set of tables tried. Row copies go through readPastDamage, which steps over
 * unreadable stretches. Losses are told in the result's unread list, while an error that ends the
 * run goes into its error field.
 */
#include "store/CatalogSalvage.h"

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"
#include "store/DescriptionTemp.h"
#include "store/IndexRow.h"
#include "store/NameIndex.h"
#include "store/OrphanDescriptions.h"
#include "store/SchemaCheck.h"
#include "store/VolumeIdentity.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <functional>
#include <limits>
#include <optional>

namespace kadrix {

namespace {

bool isDamage(const DbError& e) {
    // Extended codes are reduced to their primary one: SQLITE_CORRUPT_VTAB (267) counts as
    // SQLITE_CORRUPT (11).
    const int primary = e.code() & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR ||
           primary == SQLITE_TOOBIG || primary == SQLITE_FORMAT || primary == SQLITE_RANGE;
}

// Reads a table's rows in key order through select (key > ?, ordered by key,
// the key its first column). Past a stretch that cannot be read it looks for
// the next key that can (probe: the first key >= ?), at growing distances,
// and goes on from there. Returns how many stretches were lost.
int readPastDamage(Database& db, const QString& select, const QString& probe,
                   const std::function<void(const Statement&)>& visit) {
    // last is the highest key dealt with, read or stepped over. Each round of the loop runs the
    // select from there; a damage error leads to the search for a new last, other errors leave the
    // function.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    int lost = 0;
    for (;;) {
        try {
            Statement st = db.query(select, {last});
            for (; !st.atEnd(); st.next()) {
                const std::int64_t key = st.toInt64(0);
                visit(st);
                // Moved only after visit returned, so a row that failed halfway is not taken as
                // read.
                last = key;
            }
            return lost;
        } catch (const DbError& e) {
            if (!isDamage(e))
                throw;
        }
        ++lost;
        bool found = false;
        // The distance doubles from 1 to 2^40, so even a long stretch costs at most 41 probes.
        // After key 100 they ask for the first key from 101, 102, 104, 108 and so on. Comparing
        // last with kMax - step keeps last + step from overflowing.
        for (std::int64_t step = 1; step <= (std::int64_t(1) << 40) && last <= kMax - step;
             step *= 2) {
            try {
                Statement p = db.query(probe, {last + step});
                // No key lies at or beyond the probe, so there is nothing left to resume at.
                if (p.atEnd())
                    return lost;
                // With last 100 and next 105, last becomes 104 and the select starts at 105 again.
                // Should that row fail, the next probe finds 105, which is now last + 1, and last
                // becomes 105, so the select goes on behind it. Without this step the loop would
                // meet the same row forever.
                const std::int64_t next = p.toInt64(0);
                // The row right after the last one read is the unreadable one.
                last = next == last + 1 ? next : next - 1;
                found = true;
                break;
            } catch (const DbError& e) {
                // A damage error here only means that this distance still lands in the bad
                // stretch; a longer one is tried.
                if (!isDamage(e))
                    throw;
            }
        }
        if (!found)
            return lost;
    }
}

// Keeps NULL apart from empty text, and passes bytes on without a round trip through QString,
// which would replace invalid UTF-8.
Param textOrNull(const Statement& st, int column) {
    if (st.isNull(column))
        return nullptr;
    return st.toBytes(column);
}

Param intOrNull(const Statement& st, int column) {
    if (st.isNull(column))
        return nullptr;
    return st.toInt64(column);
}

QString volumeLabel(const QString& tableName, const std::optional<IndexRow>& row) {
    if (row && !row->name.isEmpty())
        return QStringLiteral("volume \"%1\" (table \"%2\")").arg(row->name, tableName);
    return QStringLiteral("table \"%1\"").arg(tableName);
}

class Salvage {
public:
    Salvage(Database& from, Database& to, SalvageResult& result)
        : m_from(from), m_to(to), m_result(result) {}

    // Gathers the Index rows in memory and writes nothing to the new catalog; copyVolume adds each
    // row along with its table. After an early return m_rows is empty, so every volume is treated
    // as one without a row.
    void readIndex() {
        // Only tables are read: a stranger's view in their place would run.
        if (!isPlainTable(m_from, QString::fromLatin1(kIndexTable))) {
            m_result.unread << QStringLiteral(
                "the Index is no table; volumes are copied under "
                "their table names");
            return;
        }
        // NOT INDEXED keeps the engine on the table itself, reached by rowid, so a damaged index
        // cannot spoil or reorder the reading.
        const int lost = readPastDamage(
            m_from,
            QStringLiteral("SELECT rowid, tablename, name, date, size, free, used, dirs, files, "
                           "volumetype, version FROM \"Index\" NOT INDEXED WHERE rowid > ? "
                           "ORDER BY rowid"),
            QStringLiteral("SELECT rowid FROM \"Index\" NOT INDEXED WHERE rowid >= ? ORDER BY "
                           "rowid LIMIT 1"),
            [this](const Statement& st) {
                IndexRow r;
                r.tableName = st.toString(1);
                r.name = st.isNull(2) ? QString() : st.toString(2);
                r.date = st.toBytes(3);
                r.size = st.toDouble(4);
                r.free = st.toDouble(5);
                r.used = st.toDouble(6);
                r.dirs = st.toInt64(7);
                r.files = st.toInt64(8);
                r.volumeType = int(st.toInt64(9));
                // A missing version is filled with the current number, so the new row has one.
                r.version = st.isNull(10) ? kVersionNumber : st.toDouble(10);
                const QString key = r.tableName.toLower();
                // The first row for a table wins; a duplicate, also one differing only in case, is
                // dropped. The key is taken before r is moved from.
                if (!m_rows.contains(key)) {
                    m_order << key;
                    m_rows.insert(key, std::move(r));
                }
            });
        if (lost > 0)
            m_result.unread << QStringLiteral(
                "part of the Index could not be read; volumes whose "
                "row was lost are copied under their table name");
    }

    // Copies one volume in a single transaction: table, rows, indexes, name index and Index row. A
    // return or an exception before the commit leaves none of it in the new catalog.
    void copyVolume(const QString& tableName) {
        const QString key = tableName.toLower();
        std::optional<IndexRow> row;
        if (auto it = m_rows.constFind(key); it != m_rows.constEnd())
            row = *it;
        // Marked before anything can fail: a table that is there but cannot be copied gets its own
        // message and must not be reported as missing too.
        m_copied.insert(key);
        const QString label = volumeLabel(tableName, row);
        const QString t = quoteIdentifier(tableName);
        bool withDate = false;
        try {
            // Decides whether MTIME may be named in the select, since naming a column the table
            // lacks would make the whole statement fail.
            withDate = hasDateColumn(m_from, tableName);
        } catch (const DbError&) {
            m_result.unread << QStringLiteral("%1: its columns could not be read").arg(label);
            return;
        }
        const QString columns = QStringLiteral(
                                    "INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                                    "HASCHILDREN, EXTENSION, DESCRIPTION, PATH") +
                                (withDate ? QStringLiteral(", MTIME") : QString());
        const QString select =
            QStringLiteral("SELECT %1 FROM %2 NOT INDEXED WHERE INDEXKEY > ? ORDER BY INDEXKEY")
                .arg(columns, t);
        // Preparing alone proves that the table has all the columns named, without reading a row.
        // It happens before the transaction, so a table of another kind leaves no trace in the
        // target.
        try {
            (void)m_from.prepare(select);
        } catch (const DbError&) {
            m_result.unread << QStringLiteral("%1 is not a volume table; not copied").arg(label);
            return;
        }
        Transaction tx(m_to);
        createVolumeTable(m_to, tableName);
        Statement insert =
            m_to.prepare(QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                                        "PARENT, ISDIR, HASCHILDREN, EXTENSION, DESCRIPTION, "
                                        "PATH, MTIME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(t));
        // The name index is built anew from the rows that were copied, so it cannot name an entry
        // that was lost.
        NameIndexBuilder names;
        std::int64_t rows = 0, dirs = 0, described = 0;
        const int lost = readPastDamage(
            m_from, select,
            QStringLiteral("SELECT INDEXKEY FROM %1 NOT INDEXED WHERE INDEXKEY >= ? ORDER BY "
                           "INDEXKEY LIMIT 1")
                .arg(t),
            [&](const Statement& st) {
                const bool isDir = st.toInt64(5) == 1;
                // Values go across as they are, keys included, so that PARENT still names the same
                // rows. MTIME is NULL when the source has no such column.
                insert.run({st.toInt64(0), textOrNull(st, 1), intOrNull(st, 2), intOrNull(st, 3),
                            intOrNull(st, 4), intOrNull(st, 5), intOrNull(st, 6), textOrNull(st, 7),
                            textOrNull(st, 8), textOrNull(st, 9),
                            withDate ? intOrNull(st, 10) : Param(nullptr)});
                const std::string_view name = st.viewBytes(1);
                std::optional<std::string_view> extension;
                if (!st.isNull(7))
                    extension = st.viewBytes(7);
                names.add(st.toInt64(0), isDir, name, extension);
                ++rows;
                dirs += isDir ? 1 : 0;
                described += st.isNull(8) || st.viewBytes(8).empty() ? 0 : 1;
            });
        // Both conditions matter: a volume with no rows and no loss was empty to begin with and is
        // copied as such.
        if (rows == 0 && lost > 0) {
            m_result.unread << QStringLiteral("%1: none of its entries could be read").arg(label);
            return;  // the transaction rolls back: no empty volume is made
        }
        // Made after the rows are in, which costs less than updating the indexes with each insert.
        createVolumeIndexes(m_to, tableName);
        names.write(m_to, tableName);
        IndexRow index = row.value_or(IndexRow{});
        // Without an Index row the table's name serves as the volume's name and the counts come
        // from the copy: 1000 rows with 40 folders give dirs 40 and files 960. The other fields
        // keep the defaults of IndexRow.
        if (!row) {
            index.tableName = key;
            index.name = tableName;
            index.dirs = dirs;
            index.files = rows - dirs;
        }
        // The counts of a surviving Index row describe the whole volume, so after a loss they are
        // replaced by what was copied. With nothing lost they stay as the row had them.
        if (lost > 0) {
            index.dirs = dirs;
            index.files = rows - dirs;
            ++m_result.partialVolumes;
            m_result.unread << QStringLiteral(
                                   "%1: %2 entries copied; %3 damaged part(s) could "
                                   "not be read (catalogue the volume again to "
                                   "complete it)")
                                   .arg(label)
                                   .arg(rows)
                                   .arg(lost);
        }
        // In the same transaction as the table, so neither can be in the new catalog without the
        // other.
        insertIndexRow(m_to, index);
        tx.commit();
        // These totals grow only after the commit, so they leave out a volume that was rolled
        // back.
        ++m_result.volumes;
        m_result.entries += rows;
        m_result.descriptions += described;
    }

    // Names the volumes that have an Index row but whose table was never handed to copyVolume.
    // Called earlier, it would report volumes still to be copied.
    void reportMissingTables() {
        for (const QString& key : m_order) {
            if (!m_copied.contains(key)) {
                m_result.unread << QStringLiteral("%1: its table is missing")
                                       .arg(volumeLabel(m_rows.value(key).tableName,
                                                        m_rows.value(key)));
            }
        }
    }

    void copyDescriptionTemp() {
        // A missing table is no loss, so nothing is reported for it.
        if (!isPlainTable(m_from, QString::fromLatin1(kDescriptionTemp)))
            return;
        Transaction tx(m_to);
        DescriptionTemp::Writer writer(m_to);
        const int lost = readPastDamage(
            m_from,
            QStringLiteral("SELECT rowid, path, description FROM \"Description Temp\" NOT INDEXED "
                           "WHERE rowid > ? ORDER BY rowid"),
            QStringLiteral("SELECT rowid FROM \"Description Temp\" NOT INDEXED WHERE rowid >= ? "
                           "ORDER BY rowid LIMIT 1"),
            [&](const Statement& st) {
                // The old rowid goes along, and the row is added to the same waiting count that
                // copyWaitingDescriptions uses.
                writer.insert(st.toInt64(0), st.toBytes(1), st.toBytes(2));
                ++m_result.waiting;
            });
        tx.commit();
        if (lost > 0)
            m_result.unread << QStringLiteral("part of Description Temp could not be read");
    }

    void copyWaitingDescriptions() {
        const QString table = QString::fromLatin1(kOrphanDescriptionsTable);
        if (!isPlainTable(m_from, table))
            return;
        const QString t = quoteIdentifier(table);
        Transaction tx(m_to);
        const int lost = readPastDamage(
            m_from,
            QStringLiteral("SELECT rowid, tablename, path, description, since FROM %1 NOT INDEXED "
                           "WHERE rowid > ? ORDER BY rowid")
                .arg(t),
            QStringLiteral("SELECT rowid FROM %1 NOT INDEXED WHERE rowid >= ? ORDER BY rowid "
                           "LIMIT 1")
                .arg(t),
            [&](const Statement& st) {
                // A new Writer for each row, because the volume and the since value are fixed in
                // its constructor and may differ from row to row. A NULL since becomes 0.
                OrphanDescriptions::Writer(m_to, st.toString(1), st.isNull(4) ? 0 : st.toInt64(4))
                    .add(st.toBytes(2), st.toBytes(3));
                ++m_result.waiting;
            });
        tx.commit();
        if (lost > 0)
            m_result.unread << QStringLiteral("part of the waiting descriptions could not be read");
    }

private:
    Database& m_from;
    Database& m_to;
    SalvageResult& m_result;
    QHash<QString, IndexRow> m_rows;  // by lower-case table name
    // Keys in the order the Index gave them, for messages in a steady order; the hash has none.
    QStringList m_order;
    // Keys of the tables copyVolume was called for, whether or not the copy succeeded.
    QSet<QString> m_copied;
};

// Copies the file into padded and fills it up with zero bytes to the page
// count its header gives; false when the header tells no more than the file holds.
bool padToHeaderSize(const QString& path, QTemporaryFile& padded) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // The SQLite header takes 100 bytes; with fewer the fields below cannot be relied on.
    if (bytes.size() < 100)
        return false;
    const auto byte = [&bytes](int i) {
        // Through unsigned char, because a plain char may be signed and a byte such as 0xF0 would
        // then spread ones over the upper bits.
        return std::uint32_t(static_cast<unsigned char>(bytes[i]));
    };
    // Big-endian: bytes 0x10 0x00 give 4096. The size 65536 does not fit in two bytes, so the
    // format writes it as 1.
    std::uint32_t pageSize = byte(16) << 8 | byte(17);
    if (pageSize == 1)
        pageSize = 65536;
    const std::uint32_t pages = byte(28) << 24 | byte(29) << 16 | byte(30) << 8 | byte(31);
    // Widened before multiplying: 65536 pages of 65536 bytes are 2^32, which would wrap to 0 in 32
    // bits. With a page size of 4096 and 1000 pages the copy must reach 4096000 bytes.
    const qint64 whole = qint64(pageSize) * pages;
    // At most 4 GB of empty pages: a header that claims more is no catalog's.
    if (pageSize < 512 || whole <= bytes.size() || whole > (qint64(1) << 32))
        return false;
    if (!padded.open())
        return false;
    if (padded.write(bytes) != bytes.size() || !padded.resize(whole) || !padded.flush())
        return false;
    // Closing keeps the file on disk; it is removed when the QTemporaryFile is destroyed, so
    // padded has to live as long as the copy is read.
    padded.close();
    return true;
}

}  // namespace

SalvageResult salvageCatalog(const QString& damagedPath, const QString& newPath,
                             const QString& templatePath) {
    SalvageResult result;
    if (databaseFileExists(newPath)) {
        result.error =
            QStringLiteral("%1 exists; nothing was written. Give a new file's name.").arg(newPath);
        return result;
    }
    std::optional<Database> from;
    std::vector<QString> tables;
    // A file cut short is read from a copy made whole again with empty
    // pages: the engine refuses a schema naming pages past the end.
    QTemporaryFile padded(QFileInfo(newPath).absoluteDir().filePath(
        QStringLiteral(".%1.salvage-XXXXXX").arg(QFileInfo(newPath).fileName())));
    // Listing the tables belongs to opening: it reads the schema, so damage that shows only there
    // also leads to the padded copy.
    const auto openFrom = [&](const QString& path) {
        Database::OpenOptions options;
        options.inspect = true;
        from.emplace(Database::open(path, options));
        tables = volumeTableCandidates(*from);
    };
    try {
        try {
            openFrom(damagedPath);
        } catch (const DbError& e) {
            // Only corruption can come from a cut file. For another code, or when padding does not
            // apply, the first error goes on to the outer catch.
            if ((e.code() & 0xff) != SQLITE_CORRUPT || !padToHeaderSize(damagedPath, padded))
                throw;
            // The first connection may be open still, if it was the listing that failed.
            from.reset();
            openFrom(padded.fileName());
            result.unread << QStringLiteral(
                "the file is shorter than its header says: the pages "
                "past its end are lost");
        }
    } catch (const DbError& e) {
        // The padded copy is ours: messages name the file the user gave.
        QString message = e.message();
        // The name is empty until the temporary file was opened, and replacing an empty string
        // would insert the path between all characters.
        if (!padded.fileName().isEmpty())
            message.replace(padded.fileName(), damagedPath);
        result.error =
            QStringLiteral("%1; nothing could be read, and no new catalog was made.").arg(message);
        return result;
    }
    NullProgress progress;
    // Refuse covers a file that appeared at the new name since the test above.
    const NewDatabaseResult made =
        createDatabase({templatePath, newPath, ExistingFile::Refuse}, progress);
    if (!made) {
        result.error = made.error;
        return result;
    }
    try {
        Database::OpenOptions options;
        options.rollbackJournal = true;
        options.singleThread = true;
        Database to = Database::open(newPath, options);
        Salvage salvage(*from, to, result);
        salvage.readIndex();
        for (const QString& t : tables) {
            if (!isReservedTableName(t))
                salvage.copyVolume(t);
        }
        salvage.reportMissingTables();
        salvage.copyDescriptionTemp();
        salvage.copyWaitingDescriptions();
        if (isPlainTable(*from, QString::fromLatin1(VolumeIdentity::kTable))) {
            result.unread << QStringLiteral(
                "how volumes without a marker file were known (#Volume Identity) was not "
                "copied: their next catalogue makes them new volumes");
        }
    } catch (const DbError& e) {
        // Volumes committed before the error stay in the new file, and ok stays false.
        result.error = QStringLiteral("%1 (the new catalog %2 holds what was copied so far)")
                           .arg(e.message(), newPath);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace kadrix
