#pragma once
// The recycle bin of one user: the file "recycle.bin" in the user's folder. The name holds a "."
// and does not end in ".edb", so no category name reaches it and no category listing takes it.
// Like a table it exists on disk only sealed under keys derived from the vault key and a salt of
// its own, and a keyed digest of every row in its authenticated meta row shows a row removed,
// added or rolled back.
//
// Layout
//   meta(id = 1, format, salt, next_id, count, digest, mac)   count: the number of items
//   items(id INTEGER PRIMARY KEY, data)     one per deleted thing; data seals its header
//   entries(id INTEGER PRIMARY KEY, data)   an item's records (ids firstEntry .. firstEntry +
//                                           entryCount - 1), each sealed as a moved record; for an
//                                           item kept as files, the two files' bytes
// An item's rows are written in the same transaction as the change that moved them, on the same
// connection (the bin attached to the table pair's, schema "bin"): a move is all or nothing.
#include "crypto/TableCrypto.h"
#include "crypto/VaultKey.h"
#include "platform/Outcome.h"
#include "store/RecordTimes.h"

#include <cstdint>
#include <functional>
#include <vector>

struct sqlite3;

namespace norvik {

namespace sqlite {
class Statement;
}

enum class BinItemKind : unsigned char {
    Entry = 1,     // one record of a category
    Category = 2,  // a whole category, every record
    Files = 3,     // a category whose table did not open: its two files as they were
};

// A category move cut short by a crash is finished from here at the next sign-in.
enum class BinItemState : unsigned char {
    Kept = 0,
    Deleting = 1,   // written here; the pair (identity) may still be on disk
    Restoring = 2,  // going back to restoreName; the pair made there may not be complete
};

struct BinItemHeader {
    std::int64_t id = 0;
    BinItemKind kind = BinItemKind::Entry;
    BinItemState state = BinItemState::Kept;
    std::int64_t deletedAt = 0;  // seconds since the epoch, UTC
    Text category;
    Text restoreName;
    QByteArray identity;  // Category and Files: digest of the pair's bytes when it was moved
    std::int64_t firstEntry = 0;
    std::int64_t entryCount = 0;
};

class BinFile {
public:
    static constexpr std::int64_t kFormat = 1;

    // The bin's file in a user's folder (directory ends in a separator).
    static Text pathIn(const Text& directory);

    // Makes an empty bin under vaultKey when none exists; an existing one is left as it is.
    // made tells whether this call made it (a move that then fails takes it away again).
    static Outcome ensure(const Text& path, const VaultKey& vaultKey, bool* made = nullptr);

    // Runs work on the bin at path in one transaction of its own connection (a write
    // transaction when write): the meta row is read and checked first and, after a write,
    // written last. Kind::NotFound when no bin exists.
    static Outcome run(const Text& path, const VaultKey& vaultKey, bool write,
                       const std::function<Outcome(BinFile& bin)>& work);

    // The same inside a transaction of another connection, the bin attached as schema (a
    // JointWrite's write).
    static Outcome runAttached(sqlite3* db, const char* schema, const VaultKey& vaultKey,
                               const std::function<Outcome(BinFile& bin)>& work);

    // Every item's header, oldest first, after checking every row of the file against the
    // digest.
    Outcome readItems(std::vector<BinItemHeader>& items);
    // The records of an Entry or Category item, each with fieldCount values.
    Outcome readRecords(const BinItemHeader& item, std::size_t fieldCount, std::vector<MovedRecord>& records);
    // The two files of a Files item.
    Outcome readFiles(const BinItemHeader& item, QByteArray& recordBytes, QByteArray& memoBytes);

    // Adds an item (its id and entry range are given here) with its records, or its files.
    Outcome addItem(BinItemHeader& item, const std::vector<MovedRecord>& records);
    Outcome addFilesItem(BinItemHeader& item, const QByteArray& recordBytes, const QByteArray& memoBytes);
    // Rewrites an item's header (its state).
    Outcome updateItem(const BinItemHeader& item);
    // Removes an item with its entries.
    Outcome removeItem(const BinItemHeader& item);
    // Seals every row anew under newVaultKey's keys (same salt); the file then opens under it
    // and no longer under the old key.
    Outcome reseal(const VaultKey& newVaultKey);

    // True when the file's meta row is under vaultKey (its MAC checks), without reading items.
    static bool isUnder(const Text& path, const VaultKey& vaultKey);

private:
    BinFile() = default;
    Outcome load(const VaultKey& vaultKey);
    Outcome writeMeta();
    Outcome insertRow(const char* table, TableFileTag tag, std::int64_t id, const ScratchBytes& plain);
    Outcome markOf(const char* table, TableFileTag tag, std::int64_t id, RowMark& mark);
    // XORs the mark of every entry row a query (id, data) returns into digest, counting them.
    Outcome xorEntryMarks(sqlite::Statement& rows, RowMark& digest, std::int64_t& count) const;
    QByteArray sql(const char* text) const;

    sqlite3* db_ = nullptr;
    QByteArray schema_;
    TableKeys keys_;
    std::int64_t nextId_ = 1;
    std::int64_t count_ = 0;
    RowMark digest_{};
    bool changed_ = false;
};

}  // namespace norvik
