#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

class Database;

// How a volume that carries no marker file (a read-only medium) is known
// again: what the system tells of it, written down in the catalog.
struct VolumeIdentityRecord {
    enum class Kind { Uuid, Label, Folder };
    Kind kind = Kind::Folder;
    QString tableName;       // the volume it names
    QString uuid;            // the file system's UUID (matched without regard to case)
    QString label;           // the file system's label, as the system gives it
    QString device;          // "major:minor" of the file system; Kind::Folder
    std::int64_t inode = 0;  // the root folder's; Kind::Folder
    // Of the root folder's listing (names and sizes); Kind::Label and Folder.
    QString fingerprint;
};

// The table "#Volume Identity" (docs/catalog-schema.md): one row per volume
// catalogued without a marker. Made on demand, so that older catalogs open
// as they are; the leading "#" keeps it apart from every volume table.
namespace VolumeIdentity {

inline constexpr const char* kTable = "#Volume Identity";

// The volume table an identity was written down for: a UUID matches by the
// UUID alone; a label by the label and the fingerprint; a folder by its
// device, inode and fingerprint. Nullopt when none matches or the catalog
// has no such table yet. Of several matches the first table name in order.
[[nodiscard]] std::optional<QString> find(Database& db, const VolumeIdentityRecord& identity);

// The identity written down for a volume table; nullopt when it has none
// (it carries a marker) or the catalog has no such table yet.
[[nodiscard]] std::optional<VolumeIdentityRecord> ofTable(Database& db, const QString& tableName);

// Writes the identity down for identity.tableName, replacing the one that
// table had; makes the table when the catalog has none yet.
void store(Database& db, const VolumeIdentityRecord& identity);

}  // namespace VolumeIdentity

}  // namespace kadrix
