/*
 * Empties the table, and fills it through one insert that a Writer prepares at construction, so
 * the table must exist before a Writer is made.
 */
#include "store/DescriptionTemp.h"

namespace kadrix {

void DescriptionTemp::clear(Database& db) {
    db.tryExecute(QStringLiteral("DELETE FROM \"Description Temp\""));
}

DescriptionTemp::Writer::Writer(Database& db)
    : m_insert(db.prepare(QStringLiteral(
          "INSERT INTO \"Description Temp\" (rowid, path, description) VALUES (?, ?, ?)"))) {}

void DescriptionTemp::Writer::insert(std::int64_t rowid, const QByteArray& path,
                                     const QByteArray& description) {
    m_insert.run({rowid, path, description});
}

}  // namespace kadrix
