#pragma once
// The write transaction of an open pair, shared by the files that change a pair's records.
#include "store/TableFile.h"

#include <functional>

namespace norvik {

// One write transaction over the pair. Unless commit() succeeds it is rolled back when the guard
// goes, and forget runs: what a change prepared in memory (decrypted values of new records) is
// wiped and never joins the records held.
class TableFile::Transaction {
public:
    explicit Transaction(TableFile& table, std::function<void()> forget = {})
        : table_(table), forget_(std::move(forget)) {}
    ~Transaction() {
        if (committed_)
            return;
        if (begun_)
            table_.rollback();
        if (forget_)
            forget_();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Outcome begin() {
        Outcome begun = table_.begin();
        begun_ = begun.ok();
        return begun;
    }
    // Every change ends the same way: the meta row that seals the table's state, then the commit.
    Outcome commit(const TableKeys& keys, std::int64_t nextRid, std::int64_t count, const RowMark& digest,
                   const TableHash& passwordHash) {
        if (Outcome written = table_.writeMeta(keys, nextRid, count, digest, passwordHash); !written)
            return written;
        Outcome committed = table_.commit();
        committed_ = committed.ok();
        return committed;
    }

private:
    TableFile& table_;
    std::function<void()> forget_;
    bool begun_ = false;
    bool committed_ = false;
};

}  // namespace norvik
