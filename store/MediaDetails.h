#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

// What a catalogue read for metadata found in the photos and the music of a
// volume (docs/metadata.md): one row per file row it read, by the row's
// INDEXKEY. Made the first time a catalogue reads details: a catalog that
// never did keeps the plain schema. The '#' keeps the name from ever being
// taken for a volume table.
inline constexpr const char* kMediaDetailsTable = "#Media Details";

struct MediaDetails {
    enum class Kind { Photo, Audio };
    Kind kind = Kind::Photo;
    // Photos: when taken, as the camera's clock read (whole seconds since
    // 1970, that clock's reading taken as UTC: a camera says no zone).
    std::optional<std::int64_t> taken;
    QString make, model;
    std::optional<std::int64_t> width, height;
    bool gps = false;
    // Music.
    QString title, artist, album;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> durationMs;
    // Why the file's details could not be read (all else empty then).
    QString note;

    [[nodiscard]] bool operator==(const MediaDetails&) const = default;
};

// The texts a details search looks in: every text field and the figures as
// shown, one line each, case-folded. Stored beside the fields.
[[nodiscard]] QString mediaSearchText(const MediaDetails& details);

namespace MediaDetailsRows {

[[nodiscard]] bool exist(Database& db);
// Makes the table and its index when missing.
void ensureTable(Database& db);
// Removes the volume's rows (its table is made anew or deleted).
void forgetVolume(Database& db, const QString& tableName);
// How many rows the volume has; 0 without the table.
[[nodiscard]] std::int64_t countFor(Database& db, const QString& tableName);

// The details of one catalogue, the insert prepared once; the caller makes
// the table first and owns the transaction.
class Writer {
public:
    Writer(Database& db, const QString& tableName);
    void put(std::int64_t key, const MediaDetails& details);

private:
    QString m_tableName;
    Statement m_put;
};

// The details of a volume's rows by key, the look-up prepared once. Without
// the table every look-up finds nothing.
class Reader {
public:
    Reader(Database& db, const QString& tableName);
    [[nodiscard]] std::optional<MediaDetails> find(std::int64_t key);

private:
    QString m_tableName;
    std::optional<Statement> m_find;
};

}  // namespace MediaDetailsRows

// The SQL a search term on the details is made of: "INDEXKEY IN (...)" over
// the rows of the volume whose table name is bound first (the term's first
// parameter), then the term's own value: a case-folded text found anywhere
// in the search text, or a time taken at or after / before seconds.
enum class MediaTerm { TextContains, TakenFrom, TakenBefore };
[[nodiscard]] QString mediaTermSql(MediaTerm term);

}  // namespace kadrix
