#pragma once
// One category table on disk: name.edb (records) and name.edt (memo fields), two SQLite databases
// that change together in one transaction. Values exist on disk only as XChaCha20-Poly1305
// ciphertext under keys derived from the owner's vault key (crypto/TableCrypto.h); the decrypted
// records are held here in storage order. Every change is committed before the in-memory state
// follows it.
//
// Layout of name.edb
//   meta(id = 1, format, salt, fields, password, next_rid, count, digest, mac)
//     salt      16 random bytes made at creation; names the table in every derivation
//     fields    the declared field list (store/RowCodec.h), widths kept as declared
//     password  keyed hash of the table password ("" when it has none)
//     next_rid  the record id the next record gets; ids are never reused
//     count     the number of records
//     digest    XOR of the keyed mark of every row of both files, so a deleted, duplicated or
//               rolled-back row shows up on open
//     mac       keyed hash over all columns above
//   records(rid INTEGER PRIMARY KEY, data)   rid is the storage order; data = nonce || sealed row
//   history(hid INTEGER PRIMARY KEY, rid, data)   earlier versions of records (second layout on);
//                                                 data seals the version with its owner's rid
// Layout of name.edt
//   meta(id = 1, format, salt)               salt equal to the .edb's
//   memos(rid INTEGER PRIMARY KEY, data)     one row per record: every memo field
// Both files hold exactly these tables and nothing else (no trigger, view or index): a file that
// carries SQL of its own is refused as damaged. A pair of the first layout (no history, rows without
// times) is upgraded in place in one transaction the first time it opens; a layout newer than
// kFormat is refused, never misread. The password hash and the MAC are keyed by the
// vault key, so a table opens under exactly one vault key: that is the key it is under.
#include "crypto/TableCrypto.h"
#include "crypto/VaultKey.h"
#include "platform/FileIdentity.h"
#include "platform/Outcome.h"
#include "store/RecordTimes.h"
#include "store/SharedState.h"
#include "store/Sqlite.h"

#include <QList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norvik {

class TableFile {
public:
    // The layout version both meta rows carry.
    static constexpr std::int64_t kFormat = 2;

    // The number a version row's mark is keyed on: its own id and its owner's, so a version
    // moved to another record is found on open like one removed or altered.
    static std::int64_t historyMarkId(std::int64_t hid, std::int64_t rid) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(rid) << 32) ^ static_cast<std::uint64_t>(hid));
    }

    // One stored earlier version: only its id and mark are held; its values are read on demand.
    struct HistoryRow {
        std::int64_t hid = 0;
        RowMark mark{};
    };

    struct Record {
        std::int64_t rid = 0;
        bool deleted = false;
        RowMark recordMark{};      // keyed hash of the .edb row
        RowMark memoMark{};        // keyed hash of the .edt row
        std::vector<Text> values;  // in field order
        RecordTimes times;
        std::vector<HistoryRow> history;  // oldest first
    };

    // The pair's life (TableFile.cpp): made, opened, checked, asked for its key.

    // Writes an empty pair protected by password ("" for none), replacing what is there, and
    // leaves it closed. On failure both files are as they were.
    static Outcome create(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                          const VaultKey& vaultKey, const Text& password);
    // Opens, checks the schema, the password and every seal, and loads all records into table.
    // A pair of the first layout is upgraded first; its records get the time of the upgrade,
    // marked estimated.
    static Outcome open(const Text& recordPath, const Text& memoPath, const VaultKey& vaultKey, const Text& password,
                        std::unique_ptr<TableFile>& table);

    // Which of keys the pair is under, told by its keyed password hash or its meta MAC, without
    // reading a record: success with the index into keys; Kind::WrongKey when the pair reads but
    // no key matches; another failure when it cannot be read (missing, damaged, locked, not ours).
    static Outcome keyIndexOf(const Text& recordPath, const Text& memoPath, const QList<const VaultKey*>& keys,
                              const Text& password, int& index);

    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const std::vector<FieldDef>& fields() const { return fields_; }
    int count() const { return static_cast<int>(records_.size()); }
    const Record& record(int index) const { return records_[static_cast<std::size_t>(index)]; }

    // The records (TableRecords.cpp). Each change is one transaction; memory changes only after
    // its commit.

    // Appends the records; each row's values in field order, all made at now.
    Outcome add(const QList<QList<Text>>& rows, std::int64_t now);
    // Appends records with their own times and history (back from the recycle bin) and runs joint
    // in the same transaction.
    Outcome addMoved(const std::vector<MovedRecord>& records, const JointWrite& joint);
    // Sets fields (index, value) of one record at now. When anything changes, the replaced
    // version joins the record's history in the same transaction and the oldest versions beyond
    // historyLimit go; secretField (-1 for none) is the field whose change counts as a new password.
    Outcome setValues(int index, const std::vector<std::pair<int, Text>>& values, std::int64_t now, int historyLimit,
                      int secretField);
    // The record's earlier versions, oldest first, read and opened from the file.
    Outcome readHistory(int index, std::vector<RecordVersion>& versions);
    // Keeps at most limit versions of every record, in one transaction.
    Outcome trimHistory(int limit);
    // Removes the records of indices (ascending) with their history and runs joint in the same
    // transaction; joint.write reads the removed records from moved, filled before it runs.
    Outcome moveOut(const std::vector<int>& indices, std::vector<MovedRecord>& moved, const JointWrite& joint);
    // indices ascending; records already marked are left alone.
    Outcome markDeleted(const std::vector<int>& indices);
    // Removes the marked records and those of alsoRemove (ascending indices).
    Outcome purgeDeleted(const std::vector<int>& alsoRemove);
    Outcome setPassword(const Text& password);
    // Seals every row and the meta row anew under keys derived from newVaultKey: afterwards the
    // table opens under newVaultKey (with the same password) and no longer under the old one.
    // password must be the table's own.
    Outcome reseal(const VaultKey& newVaultKey, const Text& password);

private:
    TableFile() = default;
    // Prepared once per open table.
    struct Statements {
        sqlite::Statement insertRecord, insertMemo, updateRecord, updateMemo, deleteRecord, deleteMemo, updateMeta,
            begin, commit, rollback, recordVersion, memoVersion, insertHistory, deleteHistory, readHistory,
            updateHistory;
    };
    class Transaction;

    // Opens both files and checks that they are a pair of ours with exactly our schema, inside a
    // read transaction that stays open.
    static Outcome openFiles(const Text& recordPath, const Text& memoPath, std::unique_ptr<TableFile>& t);

    // The meta row as it is stored; nothing in it is checked against a key yet.
    struct StoredMeta {
        std::int64_t count = 0;
        std::int64_t format = 0;
        TableSalt salt{};
        TableHash password{};
        TableHash mac{};
    };
    Outcome readMeta(StoredMeta& meta);
    Outcome checkMemoMeta();
    Outcome loadRecords();
    Outcome loadHistory();
    // First layout to second, in one transaction; every record gets now as estimated times.
    Outcome upgrade();
    // The opened plain version of one of record's history rows, checked against its held mark.
    Outcome readVersion(const Record& record, const HistoryRow& stored, RecordVersion& version);
    // Seals a version row for hid; mark receives its keyed hash.
    void sealVersionRow(const TableKeys& keys, std::int64_t hid, std::int64_t rid, const RecordVersion& version,
                        std::vector<unsigned char>& blob, RowMark& mark) const;
    // Deletes history rows inside the running transaction, XOR-ing their marks out of digest.
    Outcome deleteHistoryRows(const std::vector<HistoryRow>& rows, RowMark& digest);
    Outcome prepareStatements();
    void sealRecordRow(const TableKeys& keys, const Record& record, std::vector<unsigned char>& blob,
                       RowMark& mark) const;
    void sealMemoRow(const TableKeys& keys, const Record& record, std::vector<unsigned char>& blob,
                     RowMark& mark) const;
    // Writes the sealed pair of one record (insert or update) with its marks.
    Outcome writeRows(sqlite::Statement& recordChange, sqlite::Statement& memoChange, std::int64_t rid,
                      const std::vector<unsigned char>& recordBlob, const std::vector<unsigned char>& memoBlob);
    Outcome writeMeta(const TableKeys& keys, std::int64_t nextRid, std::int64_t count, const RowMark& digest,
                      const TableHash& passwordHash);
    Outcome begin();
    // True when the files hold exactly the records held here (meta row and every row's mark).
    bool filesHoldHeldState();
    Outcome commit();
    void rollback();
    std::vector<FileStamp> stamps() const;
    static void wipeRecord(Record& record);
    // After a committed removal: the records marked gone are wiped and the rest close up.
    void dropRecords(const std::vector<bool>& gone);

    Text recordPath_;
    Text memoPath_;
    std::int64_t format_ = kFormat;
    std::int64_t nextHid_ = 1;
    std::vector<FileStamp> stamps_;   // the files' identity, size and change time after our last commit
    std::int64_t recordVersion_ = 0;  // PRAGMA data_version of each file as last read
    std::int64_t memoVersion_ = 0;

    sqlite::Connection connection_;
    std::unique_ptr<Statements> statements_;
    std::vector<FieldDef> fields_;
    std::vector<int> recordFields_;  // indices of fields kept in .edb
    std::vector<int> memoFields_;    // indices of fields kept in .edt
    QByteArray fieldsBlob_;
    TableKeys keys_;
    TableHash passwordHash_{};
    std::int64_t nextRid_ = 1;
    RowMark digest_{};
    std::vector<Record> records_;
};

}  // namespace norvik
