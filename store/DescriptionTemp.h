#pragma once

#include "store/Database.h"

#include <QByteArray>

#include <cstdint>

namespace kadrix {

// The table "Description Temp": descriptions a re-catalogue found no entry
// for, kept by path for the user.
namespace DescriptionTemp {

// Empties it (a failure is left unsaid: the rows are only a leftover).
void clear(Database& db);

// Rows stored with the rowids given, through one prepared insert.
class Writer {
public:
    explicit Writer(Database& db);
    void insert(std::int64_t rowid, const QByteArray& path, const QByteArray& description);

private:
    Statement m_insert;
};

}  // namespace DescriptionTemp

}  // namespace kadrix
