/*
 * Gives RecordStore a private Impl that holds a vault key and an error text. Of the table state,
 * only the key is ever set or read here. Every table call returns a fixed failure or empty value
 * without touching Impl. closeAllTables is the one call that changes the key after it is set.
 */
#include "vault/RecordStore.h"

// Placeholder bodies until the SQLite store lands: every table operation fails.
namespace norvik {

// The state behind d_: the key setVaultKey hands over, and the text lastErrorText returns. Nothing
// here assigns the error, so it stays default-constructed.
struct RecordStore::Impl {
    VaultKey key;
    Text error;
};

RecordStore::RecordStore() : d_(std::make_unique<Impl>()) {}
RecordStore::~RecordStore() = default;
// Taken by value and moved in, so the caller's copy can be moved away rather than left as a second
// copy.
void RecordStore::setVaultKey(VaultKey key) { d_->key = std::move(key); }
bool RecordStore::hasVaultKey() const { return d_->key.isValid(); }
bool RecordStore::createTable(const Text&, const std::vector<FieldDef>&) { return false; }
bool RecordStore::openTable(const Text&, const Text&, const Text&) { return false; }
bool RecordStore::isTableOpen(const Text&) const { return false; }
bool RecordStore::selectTable(const Text&) { return false; }
bool RecordStore::setTablePassword(const Text&) { return false; }
int RecordStore::recordCount() { return 0; }
bool RecordStore::firstRecord() { return false; }
bool RecordStore::nextRecord() { return false; }
Text RecordStore::readField(const Text&) { return Text(); }
bool RecordStore::writeField(const Text&, const Text&) { return false; }
bool RecordStore::addRecord(const QList<Text>&) { return false; }
bool RecordStore::findRecord(const RecordCondition&) { return false; }
bool RecordStore::markDeleted(const RecordCondition&) { return false; }
bool RecordStore::purgeDeleted() { return false; }
void RecordStore::closeTable(const Text&) {}
// Only closing all tables wipes the key; closeTable of a single table leaves it in place.
void RecordStore::closeAllTables() { d_->key.wipe(); }
Text RecordStore::lastErrorText() const { return d_->error; }
Text RecordStore::currentTable() const { return Text(); }
int RecordStore::currentPosition() const { return -1; }

}  // namespace norvik
