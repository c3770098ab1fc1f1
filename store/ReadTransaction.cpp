/*
 * Sends BEGIN when made and COMMIT when destroyed, but the COMMIT only if its own BEGIN succeeded.
 */
#include "store/ReadTransaction.h"

#include "store/Database.h"

namespace kadrix {

ReadTransaction::ReadTransaction(Database& db)
    : m_db(db.tryExecute(QStringLiteral("BEGIN")) ? &db : nullptr) {}

ReadTransaction::~ReadTransaction() {
    if (m_db)
        m_db->tryExecute(QStringLiteral("COMMIT"));
}

}  // namespace kadrix
