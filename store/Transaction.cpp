#include "store/Transaction.h"

#include "store/Database.h"

namespace kadrix {

Transaction::Transaction(Database& db) : m_db(db) {
    m_db.execute(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction() {
    if (!m_done)
        m_db.tryExecute(QStringLiteral("ROLLBACK"));
}

void Transaction::commit() {
    m_db.execute(QStringLiteral("COMMIT"));
    m_done = true;
}

}  // namespace kadrix
