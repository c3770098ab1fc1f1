#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// The waiting descriptions: those a re-catalogue of a volume found no entry
// for, kept per volume until the user attaches or discards them. Description
// Temp holds the same rows only until the next catalogue of any volume; this
// table is touched by nothing but the re-catalogue of its own volume (which
// adds) and the user's decision (which removes).
//
// One shared table keyed by the volume's table name, made when the first
// description is left waiting; the '#' of its name keeps it from ever being
// taken for a volume table. A catalog without it has none waiting.
inline constexpr const char* kOrphanDescriptionsTable = "#Orphan Descriptions";

struct OrphanDescription {
    std::int64_t id = 0;  // the row's id: what removes it
    QString tableName;    // the volume's table, lower case
    QByteArray path;      // the PATH text its entry had
    QByteArray description;
    std::int64_t since = 0;  // when it was left: seconds since 1970, UTC
};

namespace OrphanDescriptions {

// Adds the descriptions one re-catalogue left, on the import's connection
// and inside its transaction; the table is made with the first of them.
class Writer {
public:
    Writer(Database& db, const QString& tableName, std::int64_t since);
    void add(const QByteArray& path, const QByteArray& description);

private:
    Database& m_db;
    QString m_tableName;
    std::int64_t m_since = 0;
    std::optional<Statement> m_insert;
};

// The waiting descriptions of one volume (an empty name: of every volume),
// by volume and in the order they were left. None without the table.
[[nodiscard]] std::vector<OrphanDescription> list(Database& db, const QString& tableName = {});

// Removes rows by id; returns how many went.
std::int64_t remove(Database& db, const std::vector<std::int64_t>& ids);

}  // namespace OrphanDescriptions

}  // namespace kadrix
