#pragma once

namespace kadrix {

class Database;

// A deferred transaction around a run of reads: one snapshot and one lock for
// all of them instead of one per statement (a look-up per row otherwise pays
// for the locking each time). Inside a transaction already, it does nothing.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    // Neither copied nor moved: it ends once.
    ReadTransaction(ReadTransaction&&) = delete;

private:
    Database* m_db = nullptr;  // null when a transaction was open already
};

}  // namespace kadrix
