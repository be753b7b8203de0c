#pragma once
// The table store: each category is a table, the pair name.edb (records) and name.edt (memo
// fields), both SQLite databases changed together in one transaction. Record values are kept on
// disk only as XChaCha20-Poly1305 ciphertext under a key derived from the signed-in user's vault
// key. Open tables keep their records in memory in storage order; every change is written through
// before the call returns.
//
// How this layer reports failure: every call that can fail returns an Outcome
// (platform/Outcome.h): success, or the kind of failure and its outcome text
// (store/OutcomeText.h), which callers log or show as it stands. Nothing keeps the text of an
// earlier call. A call that also yields a value takes the place to put it (readField), or returns
// a struct that holds the outcome beside the value (PasswordChange.h). Plain queries that cannot
// fail (recordCount, currentTable) return their value.
#include "crypto/VaultKey.h"
#include "platform/Outcome.h"
#include "store/RecordTimes.h"
#include "store/SharedState.h"

#include <QList>
#include <functional>
#include <memory>
#include <vector>

namespace norvik {

// Called once per examined record; inside it readField reads that record.
using RecordCondition = std::function<bool()>;

class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // A table password no table may have: the stored form would not tell it from a query.
    static constexpr char kRefusedPassword[] = "?";

    // The signed-in user's vault key; tables are created and opened under it.
    void setVaultKey(VaultKey key);
    bool hasVaultKey() const;

    // The alias rule: empty, or a letter (ASCII or full-width), "_" or Chinese character followed
    // by those or digits.
    static bool isValidAlias(const Text& alias);

    // The new pair is protected by password from the start ("" for none), so a table never
    // lies on disk without the password it is meant to have.
    Outcome createTable(const Text& path, const std::vector<FieldDef>& fields, const Text& password = Text());
    Outcome openTable(const Text& path, const Text& alias, const Text& password);
    bool isTableOpen(const Text& path) const;
    Outcome selectTable(const Text& name);
    Outcome setTablePassword(const Text& password);

    // The current table's records; 0 without a current table.
    int recordCount() const;
    Outcome firstRecord();
    Outcome nextRecord();
    // The field of the current record into value ("" when it cannot be read).
    Outcome readField(const Text& name, Text& value) const;
    // The same, for conditions and loops that only look: "" when the field cannot be read.
    Text readField(const Text& name) const;
    Outcome writeField(const Text& name, const Text& value);
    // Overwrites several fields (name, text) of the current record in one transaction: all of
    // them or, on failure, none.
    Outcome writeFields(const QList<std::pair<Text, Text>>& values);
    Outcome addRecord(const QList<Text>& values);
    // Appends several records (each as addRecord takes its values) in one transaction: all or
    // none. The last one becomes current. For imports and for building large tables quickly.
    Outcome addRecords(const QList<QList<Text>>& records);
    // From the current position on, the first record for which condition holds becomes current:
    // success; Kind::NotFound without a text when none does (the position stays).
    Outcome findRecord(const RecordCondition& condition);
    Outcome markDeleted(const RecordCondition& condition);
    Outcome purgeDeleted();
    // markDeleted followed by purgeDeleted as one transaction: either every match (and every
    // record marked before) is gone, or nothing changed. Position 0 afterwards.
    Outcome markAndPurge(const RecordCondition& condition);

    // Closes the table found as selectTable finds it; "" closes the current table.
    void closeTable(const Text& name);
    // Closes every table and forgets the vault key.
    void closeAllTables();

    // Earlier versions kept per record by writeFields (0 to 100; 0 keeps none). 10 until set.
    void setHistoryLimit(int limit);
    int historyLimit() const;
    // Sets the limit and removes from every open table the versions beyond it (one transaction
    // per table; the first failure stops and is returned).
    Outcome trimHistory(int limit);
    // The current record's times; all zero without a current record.
    RecordTimes readTimes() const;
    // The current record's earlier versions, oldest first, each value in field order.
    Outcome readHistory(std::vector<RecordVersion>& versions) const;
    // The current table's field names in field order (none without a current table).
    QList<Text> fieldNames() const;
    // The records of the current table for which condition holds leave it with their history,
    // and joint runs in the same transaction (moved holds them, in field order, when it runs).
    // Position 0 afterwards.
    Outcome moveOut(const RecordCondition& condition, std::vector<MovedRecord>& moved, const JointWrite& joint);
    // Every record of the current table with its times and history, in field order.
    Outcome copyRecords(std::vector<MovedRecord>& records) const;
    // Appends records with their times and history to the current table, joint in the same
    // transaction (a joint without a path: the records alone, as an import adds them). The last
    // one becomes current.
    Outcome addMoved(const std::vector<MovedRecord>& records, const JointWrite& joint);
    // The signed-in user's vault key (invalid while none is held).
    const VaultKey& vaultKey() const;

    // True when the store's vault key is key (the signed-in user's).
    bool holdsVaultKey(const VaultKey& key) const;
    // Seals the open table at path anew under newKey, in one transaction; password is the
    // table's own. The store's own key is left as it is: setVaultKey follows once every table of
    // the user has moved.
    Outcome resealTable(const Text& path, const VaultKey& newKey, const Text& password);

    // The full path of the current table, "" when there is none.
    Text currentTable() const;
    // 0-based; the record count when past the last record; -1 without a current table.
    int currentPosition() const;

    // For readers of every category at once (the find index): calls visit(position, values) for
    // each record of the open table that selectTable(name) would select, in storage order, with
    // the values of fieldNames in that order ("" for a field the table lacks). The current table
    // and its position stay as they are. Refused when no such table is open.
    Outcome readAllRecords(const Text& name, const QList<Text>& fieldNames,
                           const std::function<void(int position, const std::vector<Text>& values)>& visit) const;
    // The same with each record's times, for readers that judge records by age (the health report).
    Outcome readAllRecords(const Text& name, const QList<Text>& fieldNames,
                           const std::function<void(int position, const std::vector<Text>& values,
                                                    const RecordTimes& times)>& visit) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace norvik
