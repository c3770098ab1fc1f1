#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// The tables of content identity (docs/content-hashes.md). They are made the
// first time a volume is hashed or verified: a catalog that never was keeps
// the plain schema. Their names can never be volume tables
// (isReservedTableName).
inline constexpr const char* kHashesTable = "Hashes";
inline constexpr const char* kVerificationsTable = "Verifications";
inline constexpr const char* kVerificationProblemsTable = "Verification Problems";
inline constexpr const char* kHashesIndex = "#Hashes volume";

// The algorithm beside each hash, so that another one can come later without
// a change of the format. 1: XXH3 with 128 bits, canonical (big-endian) bytes.
inline constexpr int kHashXxh3_128 = 1;

// The head hash beside a file's hash covers this many bytes from its start:
// enough to tell most files of one size apart without reading them whole.
inline constexpr std::int64_t kHashHeadBytes = 4096;

// One file's stored content hash, or the record that it could not be read.
struct StoredHash {
    QByteArray path;  // from the volume's root, "/" between the names, bytes as on the medium
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970 UTC
    std::int64_t inode = 0;
    int algorithm = kHashXxh3_128;
    QByteArray hash;  // the digest in canonical byte order; empty when unreadable
    // The same algorithm over the first kHashHeadBytes bytes, canonical bytes;
    // empty for a file no longer than that (its hash is its head) and in rows
    // written before heads were kept. Rules candidates out, never in.
    QByteArray head;
    std::int64_t taken = 0;  // when it was read, seconds since 1970 UTC
    QString error;           // non-empty: the file could not be read, this is why
    // When a verification last read the file, seconds since 1970 UTC.
    std::optional<std::int64_t> verified;

    [[nodiscard]] bool hashed() const { return error.isEmpty() && !hash.isEmpty(); }
};

namespace ContentHashes {

// Whether the catalog holds the Hashes table at all.
[[nodiscard]] bool exist(Database& db);
// Makes the Hashes table and its index when missing, and adds the head
// column to a table made before it existed.
void ensureTable(Database& db);
// The volume's rows, by path (byte order). None when there is no table.
[[nodiscard]] std::vector<StoredHash> forVolume(Database& db, const QString& tableName);
// How many hashed files the volume has; 0 when there is no table.
[[nodiscard]] std::int64_t hashedCount(Database& db, const QString& tableName);
// Removes every row of the volume (its catalogue was deleted). No table: nothing.
void forgetVolume(Database& db, const QString& tableName);

// The writes of one pass over a volume, each statement prepared once. The
// caller makes the table first (ensureTable) and owns the transactions.
class Writer {
public:
    Writer(Database& db, const QString& tableName);
    // Adds or replaces the row of the path; `verified` is kept as given.
    void put(const StoredHash& row);
    void remove(const QByteArray& path);
    // A verification read the file at `when` (the row's other columns stay).
    void setVerified(const QByteArray& path, std::int64_t when);

private:
    QString m_tableName;
    bool m_heads = false;  // the table has the head column
    Statement m_put;
    Statement m_remove;
    Statement m_verified;
};

}  // namespace ContentHashes

}  // namespace kadrix
