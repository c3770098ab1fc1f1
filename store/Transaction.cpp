#include "store/Transaction.h"

#include "store/Database.h"

namespace kadrix {

Transaction::Transaction(Database& db) : m_db(db) {
    m_db.execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_db.m_lostTransaction.reset();
    m_db.m_ignored.clear();
}

Transaction::~Transaction() {
    if (!m_done)
        m_db.tryExecute(QStringLiteral("ROLLBACK"));
    // The engine ended it already where it was lost; the connection serves again.
    m_db.m_lostTransaction.reset();
}

void Transaction::commit() {
    m_db.execute(QStringLiteral("COMMIT"));
    m_done = true;
}

}  // namespace kadrix
