// A pair's earlier versions and the moves of records with them: reading and trimming the
// history, records leaving for the recycle bin or coming back in one transaction with it, and the
// upgrade of a pair of the first layout.
#include "platform/Clock.h"
#include "store/OutcomeText.h"
#include "store/RowCodec.h"
#include "store/TableTransaction.h"

namespace norvik {

using sqlite::Access;
using sqlite::Statement;
using Kind = Outcome::Kind;
using Blob = std::vector<unsigned char>;

namespace {

// A joint write's database, attached to the pair's connection for one change and detached again
// when the change is over. Without a path nothing is attached (the records alone, an import).
class JointAttachment {
public:
    explicit JointAttachment(sqlite3* db) : db_(db) {}
    // Detaches only if attach got as far as attaching. Declared before a change's Transaction, it
    // outlives that transaction, so the detach runs after the transaction has ended.
    ~JointAttachment() {
        if (schema_)
            sqlite::detach(db_, schema_);
    }
    JointAttachment(const JointAttachment&) = delete;
    JointAttachment& operator=(const JointAttachment&) = delete;

    Outcome attach(const JointWrite& joint) {
        // An empty path attaches nothing and succeeds, so the change runs on the pair alone.
        if (joint.path.isEmpty())
            return Outcome::success();
        if (Outcome attached = sqlite::attach(db_, joint.path, joint.schema, Access::Write); !attached)
            return attached;
        // schema_ is set once the attach succeeds and before the schema is configured, so a
        // failing configure still leaves the destructor to detach it.
        schema_ = joint.schema;
        return sqlite::configureSchema(db_, joint.schema, Access::Write);
    }

private:
    sqlite3* db_;
    const char* schema_ = nullptr;
};

}  // namespace

// The version is sealed under the History tag and hid, with its owner's rid inside the plaintext.
// The mark is keyed on both ids over the ciphertext, so readVersion can tell a replaced row or one
// moved to another record.
void TableFile::sealVersionRow(const TableKeys& keys, std::int64_t hid, std::int64_t rid, const RecordVersion& version,
                               Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeVersionRow(rid, version, plain);
    keys.seal(TableFileTag::History, hid, plain, blob);
    mark = keys.rowMark(TableFileTag::History, historyMarkId(hid, rid), blob.data(), blob.size());
}

// Stops at the first failed delete, leaving digest partly updated, so callers pass a working copy
// and adopt it only after commit. XOR-ing a mark that is already in the digest takes it out again.
Outcome TableFile::deleteHistoryRows(const std::vector<HistoryRow>& rows, RowMark& digest) {
    for (const HistoryRow& h : rows) {
        if (Outcome removed = sqlite::runChange(connection_.db, statements_->deleteHistory, h.hid, nullptr); !removed)
            return removed;
        xorInto(digest, h.mark);
    }
    return Outcome::success();
}

Outcome TableFile::readVersion(const Record& record, const HistoryRow& stored, RecordVersion& version) {
    const std::int64_t hid = stored.hid;
    const std::int64_t rid = record.rid;
    Statement& s = statements_->readHistory;
    s.bindInt(1, hid);
    const Outcome row = s.next(Access::Read);
    // Resets the shared prepared statement on every return. Declared after the step, it runs only
    // after blob, which points into the statement's current row, is no longer used.
    struct ResetAfter {
        Statement& s;
        ~ResetAfter() { s.reset(); }
    } resetAfter{s};
    if (!row)
        return Outcome::failure(Kind::Damaged, outcome::damaged());
    const QByteArrayView blob = s.blob(1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    const auto size = static_cast<std::size_t>(blob.size());
    // The row must still be the one whose mark is held: nothing replaced it since the open.
    const RowMark mark = keys_.rowMark(TableFileTag::History, historyMarkId(hid, rid), bytes, size);
    const bool known = equalSecrets(stored.mark.data(), mark.data(), mark.size());
    ScratchBytes plain;
    std::int64_t owner = 0;
    // The checks stop at the first false, and each must hold: the held mark, a blob column, a
    // stored owner column equal to rid, the unseal under hid, the decode at the current field
    // count, and the owner sealed in the plaintext.
    const bool ok = known && s.isBlob(1) && s.integer(0) == rid &&
                    keys_.unseal(TableFileTag::History, hid, bytes, size, plain) &&
                    decodeVersionRow(plain, fields_.size(), owner, version) && owner == rid;
    plain.wipe();
    // A failed decode may have filled part of version, so its texts are wiped before the damage is
    // reported.
    if (!ok) {
        wipeTexts(version.values);
        return Outcome::failure(Kind::Damaged, outcome::damaged());
    }
    return Outcome::success();
}

// All or nothing: the caller's old versions are wiped first. If any version fails, those already
// read are wiped and versions comes back empty. index must be in range.
Outcome TableFile::readHistory(int index, std::vector<RecordVersion>& versions) {
    const Record& r = records_[static_cast<std::size_t>(index)];
    for (RecordVersion& v : versions)
        wipeTexts(v.values);
    versions.clear();
    versions.reserve(r.history.size());
    for (const HistoryRow& h : r.history) {
        RecordVersion v;
        if (Outcome read = readVersion(r, h, v); !read) {
            for (RecordVersion& done : versions)
                wipeTexts(done.values);
            versions.clear();
            return read;
        }
        versions.push_back(std::move(v));
    }
    return Outcome::success();
}

Outcome TableFile::trimHistory(int limit) {
    // A negative limit counts as 0 and drops every version. Example: with limit 2, a record with 5
    // versions, oldest first, loses its first 3.
    const auto keep = static_cast<std::size_t>(std::max(limit, 0));
    RowMark digest = digest_;
    std::vector<HistoryRow> dropped;
    for (const Record& r : records_)
        if (r.history.size() > keep)
            dropped.insert(dropped.end(), r.history.begin(),
                           r.history.begin() + static_cast<std::ptrdiff_t>(r.history.size() - keep));
    // With nothing beyond the limit, no transaction begins and nothing is written.
    if (dropped.empty())
        return Outcome::success();
    Transaction transaction(*this);
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    if (Outcome removed = deleteHistoryRows(dropped, digest); !removed)
        return removed;
    // The meta row keeps nextRid_ and the record count, and only the digest changes. The held
    // histories are cut after the commit, by the same count as the collection above.
    if (Outcome committed = transaction.commit(keys_, nextRid_, count(), digest, passwordHash_); !committed)
        return committed;
    for (Record& r : records_)
        if (r.history.size() > keep)
            r.history.erase(r.history.begin(),
                            r.history.begin() + static_cast<std::ptrdiff_t>(r.history.size() - keep));
    digest_ = digest;
    return Outcome::success();
}

Outcome TableFile::moveOut(const std::vector<int>& indices, std::vector<MovedRecord>& moved, const JointWrite& joint) {
    // moved is wiped and emptied first, so an empty indices returns it empty.
    for (MovedRecord& m : moved)
        wipeMovedRecord(m);
    moved.clear();
    if (indices.empty())
        return Outcome::success();
    // What leaves: every value, the times and the whole history, opened before anything is written.
    for (int i : indices) {
        const Record& r = records_[static_cast<std::size_t>(i)];
        MovedRecord m;
        m.values = r.values;
        m.times = r.times;
        // A failed history read wipes everything gathered so far and returns before anything is
        // deleted.
        if (Outcome read = readHistory(i, m.history); !read) {
            wipeMovedRecord(m);
            for (MovedRecord& done : moved)
                wipeMovedRecord(done);
            moved.clear();
            return read;
        }
        moved.push_back(std::move(m));
    }
    // Attached after the reads and before the transaction begins. It is detached after the inner
    // block has closed the transaction.
    JointAttachment attachment(connection_.db);
    if (Outcome attached = attachment.attach(joint); !attached)
        return attached;
    // Flags by position for dropRecords, which wipes the removed records and closes the gaps once
    // the commit has held.
    std::vector<bool> gone(records_.size(), false);
    for (int i : indices)
        gone[static_cast<std::size_t>(i)] = true;
    RowMark digest = digest_;
    {
        Transaction transaction(*this);
        if (Outcome begun = transaction.begin(); !begun)
            return begun;
        // Each record leaves with its .edb row, its .edt row and every version row. All of their
        // marks are XOR-ed out of the working digest.
        for (int i : indices) {
            const Record& r = records_[static_cast<std::size_t>(i)];
            if (Outcome removed = sqlite::runChange(connection_.db, statements_->deleteRecord, r.rid, nullptr);
                !removed)
                return removed;
            if (Outcome removed = sqlite::runChange(connection_.db, statements_->deleteMemo, r.rid, nullptr); !removed)
                return removed;
            xorInto(digest, r.recordMark);
            xorInto(digest, r.memoMark);
            if (Outcome removed = deleteHistoryRows(r.history, digest); !removed)
                return removed;
        }
        // joint.write runs inside the same transaction after the deletes, so its writes and the
        // removals are committed together.
        if (Outcome written = joint.write(connection_.db); !written)
            return written;
        const auto removedCount = static_cast<std::int64_t>(indices.size());
        // Example: 10 records and 3 indices give a meta count of 7. On failure, moved keeps what
        // was read and the held records and digest stay as they were.
        if (Outcome committed = transaction.commit(keys_, nextRid_, count() - removedCount, digest, passwordHash_);
            !committed)
            return committed;
    }
    dropRecords(gone);
    digest_ = digest;
    return Outcome::success();
}

Outcome TableFile::addMoved(const std::vector<MovedRecord>& moved, const JointWrite& joint) {
    std::vector<Record> fresh;
    fresh.reserve(moved.size());
    RowMark digest = digest_;
    std::int64_t nextHid = nextHid_;
    JointAttachment attachment(connection_.db);
    if (Outcome attached = attachment.attach(joint); !attached)
        return attached;
    {
        // The callback handed to the transaction wipes the records built so far. A record still
        // being built is wiped where its own write fails.
        Transaction transaction(*this, [&] {
            for (Record& r : fresh)
                wipeRecord(r);
        });
        if (Outcome begun = transaction.begin(); !begun)
            return begun;
        Blob recordBlob, memoBlob, versionBlob;
        for (const MovedRecord& m : moved) {
            Record r;
            // Records get new consecutive ids after the last one given. With nextRid_ at 40, three
            // moved records become 40, 41 and 42, and the meta's next_rid becomes 43.
            r.rid = nextRid_ + static_cast<std::int64_t>(fresh.size());
            r.values.resize(fields_.size());
            // Values beyond the current field list are dropped. Fields the moved record lacks keep
            // a default-constructed Text.
            for (std::size_t i = 0; i < fields_.size() && i < m.values.size(); ++i)
                r.values[i] = m.values[i];
            r.times = m.times;
            sealRecordRow(keys_, r, recordBlob, r.recordMark);
            sealMemoRow(keys_, r, memoBlob, r.memoMark);
            xorInto(digest, r.recordMark);
            xorInto(digest, r.memoMark);
            if (Outcome written =
                    writeRows(statements_->insertRecord, statements_->insertMemo, r.rid, recordBlob, memoBlob);
                !written) {
                wipeRecord(r);
                return written;
            }
            for (const RecordVersion& v : m.history) {
                // Each version is cut to the current fields the same way. It takes the next hid
                // from a local counter and is sealed to the record's new rid; nextHid_ follows
                // only after the commit.
                RecordVersion version{std::vector<Text>(fields_.size()), v.times};
                for (std::size_t i = 0; i < fields_.size() && i < v.values.size(); ++i)
                    version.values[i] = v.values[i];
                HistoryRow h{nextHid++, {}};
                sealVersionRow(keys_, h.hid, r.rid, version, versionBlob, h.mark);
                wipeTexts(version.values);
                xorInto(digest, h.mark);
                // The owner is bound by hand as parameter 3, while the hid and blob go through
                // runChange.
                statements_->insertHistory.bindInt(3, r.rid);
                if (Outcome written =
                        sqlite::runChange(connection_.db, statements_->insertHistory, h.hid, &versionBlob);
                    !written) {
                    wipeRecord(r);
                    return written;
                }
                r.history.push_back(h);
            }
            fresh.push_back(std::move(r));
        }
        // Here joint.write is optional, and an empty one skips the joint step.
        if (joint.write)
            if (Outcome written = joint.write(connection_.db); !written)
                return written;
        const auto added = static_cast<std::int64_t>(fresh.size());
        if (Outcome committed = transaction.commit(keys_, nextRid_ + added, count() + added, digest, passwordHash_);
            !committed)
            return committed;
    }
    // After the commit the new records join the end of records_, keeping storage order by rid.
    const auto added = static_cast<std::int64_t>(fresh.size());
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    nextRid_ += added;
    nextHid_ = nextHid;
    digest_ = digest;
    return Outcome::success();
}

Outcome TableFile::upgrade() {
    // Local wall-clock seconds: every record gets this time, marked estimated.
    const std::int64_t now = currentLocalTime().toSecsSinceEpoch();
    sqlite3* db = connection_.db;
    // BEGIN IMMEDIATE takes the write lock at once, so the held-state check below and the writes
    // see the same files.
    if (Outcome begun = sqlite::exec(db, "BEGIN IMMEDIATE", Access::Write); !begun)
        return begun;
    struct RollbackUnlessCommitted {
        TableFile& table;
        bool committed = false;
        // On any early return the guard rolls back a still-open transaction and puts format_ back
        // to 1, so the held state keeps the first layout.
        ~RollbackUnlessCommitted() {
            if (!committed) {
                if (sqlite::inTransaction(table.connection_.db))
                    (void)sqlite::exec(table.connection_.db, "ROLLBACK", Access::Write);
                table.format_ = 1;
            }
        }
    } guard{*this};
    // Someone may have written between the open's read and this write.
    if (!filesHoldHeldState())
        return Outcome::failure(Kind::Conflict, outcome::shareConflict());
    // format_ is raised before the records are sealed and the MAC is made, since metaMac reads it.
    // The guard undoes it on failure.
    format_ = 2;
    if (Outcome made = sqlite::upgradePairSchema(db); !made)
        return made;
    for (const char* sql :
         {"UPDATE main.meta SET format = 2 WHERE id = 1", "UPDATE memo.meta SET format = 2 WHERE id = 1"})
        if (Outcome written = sqlite::exec(db, sql, Access::Write); !written)
            return written;
    Statement update;
    if (Outcome prepared = update.prepare(db, "UPDATE main.records SET data = ?2 WHERE rid = ?1", Access::Write);
        !prepared)
        return prepared;
    // Records written before records had times: the moment of the upgrade, marked estimated.
    std::vector<RowMark> marks(records_.size());
    RowMark digest = digest_;
    Blob blob;
    // Each record is sealed from a copy, so held values and times stay untouched until commit. Its
    // old mark is XOR-ed out of the digest and the new one in. Memo rows are not rewritten, so
    // their marks stay.
    for (std::size_t i = 0; i < records_.size(); ++i) {
        Record copy;
        copy.rid = records_[i].rid;
        copy.deleted = records_[i].deleted;
        copy.values = records_[i].values;
        copy.times = RecordTimes::at(now, true);
        sealRecordRow(keys_, copy, blob, marks[i]);
        wipeRecord(copy);
        xorInto(digest, records_[i].recordMark);
        xorInto(digest, marks[i]);
        if (Outcome written = sqlite::runChange(db, update, records_[i].rid, &blob); !written)
            return written;
    }
    Statement meta;
    // Only digest and mac change in the meta row: next_rid, count, fields and password keep their
    // stored values. The MAC covers the new format and digest.
    const TableHash mac = keys_.metaMac(format_, nextRid_, count(), fieldsBlob_, passwordHash_, digest);
    if (Outcome prepared = meta.prepare(db, "UPDATE main.meta SET digest = ?1, mac = ?2 WHERE id = 1", Access::Write);
        !prepared)
        return prepared;
    meta.bindBlob(1, digest.data(), digest.size());
    meta.bindBlob(2, mac.data(), mac.size());
    if (Outcome written = sqlite::changeOneRow(db, meta); !written)
        return written;
    if (Outcome committed = sqlite::exec(db, "COMMIT", Access::Write); !committed)
        return committed;
    guard.committed = true;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        records_[i].recordMark = marks[i];
        records_[i].times = RecordTimes::at(now, true);
    }
    digest_ = digest;
    stamps_ = stamps();
    sqlite::queryInt(db, "PRAGMA main.data_version", recordVersion_, Access::Read).ok();
    sqlite::queryInt(db, "PRAGMA memo.data_version", memoVersion_, Access::Read).ok();
    return Outcome::success();
}

}  // namespace norvik
