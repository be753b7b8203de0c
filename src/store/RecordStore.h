#pragma once
// The table store: each category is a table, the pair name.edb (records) and name.edt (memo
// fields), both SQLite databases changed together in one transaction. Record values are kept on
// disk only as XChaCha20-Poly1305 ciphertext under a key derived from the signed-in user's vault
// key. Open tables keep their records in memory in storage order; every change is written through
// before the call returns. Every operation leaves an outcome text ("" after success).
#include "crypto/VaultKey.h"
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

    // The signed-in user's vault key; tables are created and opened under it.
    void setVaultKey(VaultKey key);
    bool hasVaultKey() const;

    // The alias rule: empty, or a letter (ASCII or full-width), "_" or Chinese character followed
    // by those or digits.
    static bool isValidAlias(const Text& alias);

    // The new pair is protected by password from the start ("" for none), so a table never
    // lies on disk without the password it is meant to have.
    [[nodiscard]] bool createTable(const Text& path, const std::vector<FieldDef>& fields, const Text& password = Text());
    [[nodiscard]] bool openTable(const Text& path, const Text& alias, const Text& password);
    bool isTableOpen(const Text& path) const;
    [[nodiscard]] bool selectTable(const Text& name);
    [[nodiscard]] bool setTablePassword(const Text& password);

    int recordCount();
    bool firstRecord();
    bool nextRecord();
    Text readField(const Text& name);
    [[nodiscard]] bool writeField(const Text& name, const Text& value);
    // Overwrites several fields (name, text) of the current record in one transaction: all of
    // them or, on failure, none.
    [[nodiscard]] bool writeFields(const QList<std::pair<Text, Text>>& values);
    [[nodiscard]] bool addRecord(const QList<Text>& values);
    // Appends several records (each as addRecord takes its values) in one transaction: all or
    // none. The last one becomes current. For imports and for building large tables quickly.
    [[nodiscard]] bool addRecords(const QList<QList<Text>>& records);
    bool findRecord(const RecordCondition& condition);
    [[nodiscard]] bool markDeleted(const RecordCondition& condition);
    [[nodiscard]] bool purgeDeleted();
    // markDeleted followed by purgeDeleted as one transaction: either every match (and every
    // record marked before) is gone, or nothing changed. Position 0 afterwards.
    [[nodiscard]] bool markAndPurge(const RecordCondition& condition);

    // Closes the table found as selectTable finds it; "" closes the current table.
    void closeTable(const Text& name);
    // Closes every table and forgets the vault key.
    void closeAllTables();

    // True when the store's vault key is key (the signed-in user's).
    bool holdsVaultKey(const VaultKey& key) const;
    // Seals the open table at path anew under newKey, in one transaction; password is the
    // table's own. The store's own key is left as it is: setVaultKey follows once every table of
    // the user has moved.
    [[nodiscard]] bool resealTable(const Text& path, const VaultKey& newKey, const Text& password);

    Text lastErrorText() const;
    // The full path of the current table, "" when there is none.
    Text currentTable() const;
    // 0-based; the record count when past the last record; -1 without a current table.
    int currentPosition() const;

    // For readers of every category at once (the find index): calls visit(position, values) for
    // each record of the open table that selectTable(name) would select, in storage order, with
    // the values of fieldNames in that order ("" for a field the table lacks). The current table,
    // its position and lastErrorText stay as they are. False when no such table is open.
    bool readAllRecords(const Text& name, const QList<Text>& fieldNames,
                        const std::function<void(int position, const std::vector<Text>& values)>& visit) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace norvik
