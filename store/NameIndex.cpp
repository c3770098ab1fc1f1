#include "store/NameIndex.h"

#include "store/CrashPoint.h"
#include "store/TextFold.h"

#include <algorithm>
#include <cstring>

namespace kadrix {

namespace {

// The two texts a volume's rows are indexed by, one row kind each, so that a
// search reads only the blobs of the criterion it has.
enum Kind : std::int64_t { kNames = 0, kExtensions = 1 };

// A chunk also ends before its texts pass this, so that offsets fit 32 bits.
constexpr std::size_t kChunkBytes = std::size_t(1) << 26;

// In a volume of at least kShareRuleRows rows, candidates for more than
// 1/kUsefulShareDivisor of them are no help: looking each up costs more than
// reading the table once.
constexpr std::int64_t kUsefulShareDivisor = 2;
constexpr std::int64_t kShareRuleRows = 10000;

QString table() {
    return quoteIdentifier(QString::fromLatin1(kNameIndexTable));
}

QByteArray marksBytes(const std::vector<std::uint32_t>& marks) {
    QByteArray bytes(qsizetype(marks.size() * 4), Qt::Uninitialized);
    char* out = bytes.data();
    for (const std::uint32_t m : marks) {
        // Little-endian whatever the host, so a catalog file moves between machines.
        *out++ = char(m & 0xFF);
        *out++ = char((m >> 8) & 0xFF);
        *out++ = char((m >> 16) & 0xFF);
        *out++ = char((m >> 24) & 0xFF);
    }
    return bytes;
}

std::uint32_t markAt(std::string_view marks, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(marks.data()) + i * 4;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// One chunk of one kind as stored.
struct StoredChunk {
    std::int64_t firstKey = 0;
    std::int64_t count = 0;
    std::string_view marks;
    std::string_view texts;
};

bool holds(const char* begin, const char* end, const std::string& run) {
    return memmem(begin, std::size_t(end - begin), run.data(), run.size()) != nullptr;
}

// Appends the keys of the chunk's entries whose text holds every run
// (runs[0], the longest, is searched for; the others checked per entry).
// False when the chunk is damaged (its marks or texts do not agree with its count).
bool findIn(const StoredChunk& c, const std::vector<std::string>& runs,
            std::vector<std::int64_t>& keys) {
    const std::size_t markCount = std::size_t(c.marks.size() / 4);
    const std::int64_t every = NameIndexBuilder::kMarkEvery;
    if (c.count <= 0 || markCount != std::size_t((c.count + every - 1) / every))
        return false;
    const char* const base = c.texts.data();
    const char* const end = base + c.texts.size();
    const std::string& needle = runs.front();
    const char* from = base;
    while (from < end) {
        const auto* hit = static_cast<const char*>(
            memmem(from, std::size_t(end - from), needle.data(), needle.size()));
        if (!hit)
            break;
        const auto offset = std::uint32_t(hit - base);
        // The last mark at or before the hit, then the entries after it.
        std::size_t lo = 0;
        std::size_t hi = markCount;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            (markAt(c.marks, mid) <= offset ? lo : hi) = mid;
        }
        std::int64_t entry = std::int64_t(lo) * every;
        const std::uint32_t mark = markAt(c.marks, lo);
        if (mark > offset)
            return false;
        const char* start = base + mark;
        const char* stop = nullptr;
        for (;;) {
            stop = static_cast<const char*>(std::memchr(start, 0, std::size_t(end - start)));
            if (!stop)
                return false;
            if (stop > hit)
                break;
            start = stop + 1;
            ++entry;
        }
        if (entry >= c.count)
            return false;
        bool all = true;
        for (std::size_t r = 1; r < runs.size() && all; ++r)
            all = holds(start, stop, runs[r]);
        if (all)
            keys.push_back(c.firstKey + entry);
        from = stop + 1;
    }
    return true;
}

// The table made when missing and the volume's rows removed.
void clearVolume(Database& db, const QString& folded) {
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT COLLATE NOCASE "
                              "NOT NULL, kind INTEGER NOT NULL, firstkey INTEGER NOT NULL, "
                              "count INTEGER NOT NULL, marks BLOB NOT NULL, texts BLOB NOT NULL);"
                              "CREATE INDEX IF NOT EXISTS %2 ON %1 (tablename, kind, firstkey)")
                   .arg(table(), quoteIdentifier(QStringLiteral("#NameIndexVolume"))));
    db.execute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(table()), {folded});
}

Statement prepareInsert(Database& db) {
    // Bytes, not text: a NUL ends each entry and the bytes need not be UTF-8.
    return db.prepare(
        QStringLiteral("INSERT INTO %1 (tablename, kind, firstkey, "
                       "count, marks, texts) VALUES (?, ?, ?, ?, CAST(? AS BLOB), CAST(? AS BLOB))")
            .arg(table()));
}

// A chunk's two rows; `first` says whether any row of the volume went before.
void insertChunk(Statement& insert, const QString& folded, const NameIndexBuilder::Chunk& c,
                 bool& first) {
    for (const Kind kind : {kNames, kExtensions}) {
        const std::string& texts = kind == kNames ? c.names : c.extensions;
        insert.run({folded, std::int64_t(kind), c.firstKey, c.count,
                    marksBytes(kind == kNames ? c.nameMarks : c.extensionMarks),
                    QByteArray(texts.data(), qsizetype(texts.size()))});
        if (first)
            crashPoint("import-name-index");
        first = false;
    }
}

}  // namespace

// The chunks of a builder that writes as it goes, on the volume's connection.
class NameIndexBuilder::Writer {
public:
    Writer(Database& db, const QString& tableName) : m_db(db), m_folded(tableName.toLower()) {
        clearVolume(db, m_folded);
        m_insert.emplace(prepareInsert(db));
    }
    void put(const Chunk& c) { insertChunk(*m_insert, m_folded, c, m_first); }
    [[nodiscard]] Database& db() const { return m_db; }

private:
    Database& m_db;
    QString m_folded;
    std::optional<Statement> m_insert;
    bool m_first = true;
};

NameIndexBuilder::NameIndexBuilder(Database& db, const QString& tableName)
    : m_writer(std::make_unique<Writer>(db, tableName)) {}
NameIndexBuilder::NameIndexBuilder() = default;
NameIndexBuilder::NameIndexBuilder(NameIndexBuilder&&) noexcept = default;
NameIndexBuilder::~NameIndexBuilder() = default;

bool NameIndexBuilder::chunkFull(std::int64_t key) const {
    const Chunk& c = m_chunks.back();
    return key != c.firstKey + c.count || c.count >= kChunkEntries ||
           c.names.size() > kChunkBytes || c.extensions.size() > kChunkBytes;
}

void NameIndexBuilder::add(std::int64_t key, bool isDir, std::string_view name,
                           std::optional<std::string_view> extension) {
    if (m_chunks.empty() || chunkFull(key)) {
        if (m_writer && !m_chunks.empty()) {
            // Written and emptied in place: its buffers serve the next chunk.
            Chunk& done = m_chunks.back();
            m_writer->put(done);
            m_written += done.count;
            done.count = 0;
            done.names.clear();
            done.extensions.clear();
            done.nameMarks.clear();
            done.extensionMarks.clear();
            done.firstKey = key;
        } else {
            m_chunks.emplace_back().firstKey = key;
        }
    }
    Chunk& c = m_chunks.back();
    if (c.count % kMarkEvery == 0) {
        c.nameMarks.push_back(std::uint32_t(c.names.size()));
        c.extensionMarks.push_back(std::uint32_t(c.extensions.size()));
    }
    if (!isDir) {
        appendFolded(c.names, name);
        if (extension)
            appendFolded(c.extensions, *extension);
    }
    c.names += '\0';
    c.extensions += '\0';
    ++c.count;
}

std::int64_t NameIndexBuilder::entries() const noexcept {
    std::int64_t n = m_written;
    for (const Chunk& c : m_chunks)
        n += c.count;
    return n;
}

void NameIndexBuilder::write(Database& db, const QString& tableName) const {
    if (m_writer) {
        Q_ASSERT(&db == &m_writer->db());
        for (const Chunk& c : m_chunks) {
            if (c.count > 0)
                m_writer->put(c);
        }
        return;
    }
    const QString t = tableName.toLower();
    clearVolume(db, t);
    Statement insert = prepareInsert(db);
    bool first = true;
    for (const Chunk& c : m_chunks)
        insertChunk(insert, t, c, first);
}

void dropNameIndex(Database& db, const QString& tableName) noexcept {
    try {
        if (db.tableExists(QString::fromLatin1(kNameIndexTable)))
            db.tryExecute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(table()),
                          {tableName.toLower()});
    } catch (const DbError&) {
        // Like the other removals of a volume: what cannot be read is left.
    }
}

NameIndexReader::NameIndexReader(Database& db) : m_db(db) {}

NameIndexReader::~NameIndexReader() = default;

std::optional<std::vector<std::int64_t>> NameIndexReader::candidates(
    const QString& tableName, const std::vector<std::string>& nameRuns,
    const std::vector<std::string>& extensionRuns) {
    if (m_missing || (nameRuns.empty() && extensionRuns.empty()))
        return std::nullopt;
    try {
        if (!m_chunks) {
            // The Index row's counts travel with each chunk: a volume whose
            // rows are not all indexed (catalogued again by a program that
            // writes no index) is read whole.
            m_chunks.emplace(m_db.prepare(
                QStringLiteral("SELECT firstkey, count, marks, texts, (SELECT sum(dirs + files) "
                               "FROM \"Index\" WHERE tablename = ?1) FROM %1 "
                               "WHERE tablename = ?1 AND kind = ?2 ORDER BY firstkey")
                    .arg(table())));
        }
    } catch (const DbError&) {
        // No index table: a catalog from before it.
        m_missing = true;
        return std::nullopt;
    }
    try {
        std::optional<std::vector<std::int64_t>> keys;
        std::int64_t indexed = 0;
        for (const auto& [kind, runs] :
             {std::pair{kNames, &nameRuns}, std::pair{kExtensions, &extensionRuns}}) {
            if (runs->empty())
                continue;
            Statement& rows = *m_chunks;
            rows.reset();
            rows.bind(1, tableName.toLower()).bind(2, std::int64_t(kind));
            std::vector<std::int64_t> found;
            std::int64_t counted = -1;
            indexed = 0;
            while (rows.step()) {
                StoredChunk c;
                c.firstKey = rows.toInt64(0);
                c.count = rows.toInt64(1);
                c.marks = rows.viewBytes(2);
                c.texts = rows.viewBytes(3);
                counted = rows.isNull(4) ? -1 : rows.toInt64(4);
                if (!findIn(c, *runs, found)) {
                    rows.reset();
                    return std::nullopt;
                }
                indexed += c.count;
            }
            rows.reset();
            if (indexed == 0 || indexed != counted)
                return std::nullopt;
            if (!keys) {
                keys = std::move(found);
                continue;
            }
            std::vector<std::int64_t> both;
            std::set_intersection(keys->begin(), keys->end(), found.begin(), found.end(),
                                  std::back_inserter(both));
            *keys = std::move(both);
        }
        if (indexed >= kShareRuleRows && std::int64_t(keys->size()) > indexed / kUsefulShareDivisor)
            return std::nullopt;
        return keys;
    } catch (const DbError&) {
        m_chunks.reset();
        return std::nullopt;
    }
}

}  // namespace kadrix
