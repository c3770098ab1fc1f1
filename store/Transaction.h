#pragma once

namespace kadrix {

class Database;

// Begins a transaction on construction; rolls back on destruction unless
// commit() ran. Changes that belong together go through one of these.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

}  // namespace kadrix
