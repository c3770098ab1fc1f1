#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kadrix {

// The name index: for each volume, the case-folded NAME and EXTENSION of its
// files in a few large blobs, so that a search for a file name or an
// extension finds its candidate rows with one memmem pass per blob instead of
// running the matcher over every row. It holds candidates only; the search
// applies its full condition to them. Folders and the root hold empty texts
// (both criteria match files alone).
//
// One shared table keyed by the volume's table name; the '#' of its name keeps
// it from ever being taken for a volume table. A volume's rows are written in
// the transaction that writes the volume table and removed by DropVolume. A
// catalog made before the index, or a volume without rows in it, is searched
// by the full pass.
inline constexpr const char* kNameIndexTable = "#NameIndex";

// Collects a volume's rows while they are inserted and writes them at the end;
// or, made with the volume's connection, writes each chunk as it fills, so
// that what it holds stays one chunk whatever the volume's size.
class NameIndexBuilder {
public:
    NameIndexBuilder();
    // Writes as it goes: replaces the volume's index rows on `db` at once
    // (inside the caller's transaction, which must outlive the builder's
    // writes), then adds each full chunk. write() adds the last.
    NameIndexBuilder(Database& db, const QString& tableName);
    NameIndexBuilder(NameIndexBuilder&&) noexcept;
    NameIndexBuilder& operator=(NameIndexBuilder&&) = delete;
    ~NameIndexBuilder();

    // One row, in ascending key order. Only files (isDir 0) carry their texts.
    void add(std::int64_t key, bool isDir, std::string_view name,
             std::optional<std::string_view> extension);
    // Replaces the volume's index rows with the ones collected, on the given
    // connection (inside the caller's transaction); creates the table when
    // the catalog has none yet. A builder that writes as it goes adds the
    // chunks it still holds, on its own connection (which `db` must be).
    void write(Database& db, const QString& tableName) const;
    [[nodiscard]] std::int64_t entries() const noexcept;

    // A run of consecutive keys; its texts, each ended by a NUL, and the
    // offset of every kMarkEvery-th entry.
    struct Chunk {
        std::int64_t firstKey = 0;
        std::int64_t count = 0;
        std::string names, extensions;
        std::vector<std::uint32_t> nameMarks, extensionMarks;
    };
    static constexpr std::int64_t kChunkEntries = 1 << 16;
    static constexpr std::int64_t kMarkEvery = 64;

private:
    class Writer;
    [[nodiscard]] bool chunkFull(std::int64_t key) const;

    std::vector<Chunk> m_chunks;
    std::int64_t m_written = 0;  // entries of the chunks written already
    std::unique_ptr<Writer> m_writer;
};

// Removes a volume's index rows; no table is no error.
void dropNameIndex(Database& db, const QString& tableName) noexcept;

// Finds candidate rows in the name index of one connection, volume after
// volume, keeping its prepared statement for the next.
class NameIndexReader {
public:
    explicit NameIndexReader(Database& db);
    NameIndexReader(const NameIndexReader&) = delete;
    NameIndexReader& operator=(const NameIndexReader&) = delete;
    ~NameIndexReader();

    // The keys, ascending, of the volume's rows whose indexed texts hold
    // every one of nameRuns (over the file names) and of extensionRuns (over
    // the extensions), each case-folded as appendFolded folds (a pattern's
    // literal runs): a superset of the rows the patterns match. Nothing when
    // the index cannot tell (no index table or no rows in it for the volume,
    // rows counted in its Index row that the index does not hold, no run at
    // all), or when the
    // candidates are so many in a large volume that reading it whole is
    // cheaper: the caller then reads every row.
    [[nodiscard]] std::optional<std::vector<std::int64_t>> candidates(
        const QString& tableName, const std::vector<std::string>& nameRuns,
        const std::vector<std::string>& extensionRuns);

private:
    Database& m_db;
    std::optional<Statement> m_chunks;
    bool m_missing = false;  // the catalog has no name index
};

}  // namespace kadrix
