// The records of an open pair: every change is one transaction (begin, rows, meta row, commit),
// and the records held in memory follow only once it has committed.
#include "store/TableFile.h"

#include "platform/Clock.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/RowCodec.h"
#include "store/TableTransaction.h"

#include <functional>

namespace norvik {

using sqlite::Access;
using sqlite::Statement;
using Kind = Outcome::Kind;
using Blob = std::vector<unsigned char>;


// Encodes the record row, with times only from format 2 on, and seals it under the row's rid into
// blob. It then computes the keyed mark of the sealed bytes, which callers XOR into the table
// digest.
void TableFile::sealRecordRow(const TableKeys& keys, const Record& record, Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeRecordRow(record.deleted, record.values, recordFields_, format_ >= 2 ? &record.times : nullptr, plain);
    keys.seal(TableFileTag::Records, record.rid, plain, blob);
    mark = keys.rowMark(TableFileTag::Records, record.rid, blob.data(), blob.size());
}

// Same as sealRecordRow for the memo file: only memo fields, no times, and the Memos tag instead
// of Records.
void TableFile::sealMemoRow(const TableKeys& keys, const Record& record, Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeMemoRow(record.values, memoFields_, plain);
    keys.seal(TableFileTag::Memos, record.rid, plain, blob);
    mark = keys.rowMark(TableFileTag::Memos, record.rid, blob.data(), blob.size());
}

// The memo row is written only if the record row succeeded, and the first failure is returned to
// the caller as it is.
Outcome TableFile::writeRows(Statement& recordChange, Statement& memoChange, std::int64_t rid, const Blob& recordBlob,
                             const Blob& memoBlob) {
    if (Outcome written = sqlite::runChange(connection_.db, recordChange, rid, &recordBlob); !written)
        return written;
    return sqlite::runChange(connection_.db, memoChange, rid, &memoBlob);
}

Outcome TableFile::writeMeta(const TableKeys& keys, std::int64_t nextRid, std::int64_t count, const RowMark& digest,
                             const TableHash& passwordHash) {
    // The MAC covers format, next rid, count, field layout, password hash and row digest, so
    // filesHoldHeldState can later check the meta row against all of these at once.
    const TableHash mac = keys.metaMac(format_, nextRid, count, fieldsBlob_, passwordHash, digest);
    Statement& s = statements_->updateMeta;
    s.bindBlob(1, passwordHash.data(), passwordHash.size());
    s.bindInt(2, nextRid);
    s.bindInt(3, count);
    s.bindBlob(4, digest.data(), digest.size());
    s.bindBlob(5, mac.data(), mac.size());
    return sqlite::changeOneRow(connection_.db, s);
}

// Starts a write transaction and checks that the files still hold what is held here. On a mismatch
// it rolls back and returns a conflict, so nothing is written over changes made elsewhere.
Outcome TableFile::begin() {
    // Files written by someone else behind SQLite's back: drop the cached pages first, so that
    // what follows reads the files as they are now.
    const bool filesTouched = stamps() != stamps_;
    if (filesTouched)
        sqlite::dropCache(connection_.db);
    if (Outcome begun = statements_->begin.run(Access::Write); !begun)
        return begun;
    // Another program (or another store) committed to these files since they were read: the
    // records held here are out of date, and writing would overwrite its changes.
    auto version = [](Statement& s) {
        // -1 stands for no row, and the statement is reset either way so the next begin can run it
        // again.
        std::int64_t v = -1;
        if (s.next(Access::Read))
            v = s.integer(0);
        s.reset();
        return v;
    };
    const std::int64_t recordVersion = version(statements_->recordVersion);
    const std::int64_t memoVersion = version(statements_->memoVersion);
    // The versions are read inside the write transaction just begun, so they describe the state
    // this transaction will write over.
    if (filesTouched || recordVersion != recordVersion_ || memoVersion != memoVersion_) {
        // Also our own rollback that finished late (a write error stopped it, and the journal
        // was played back on the next read) changes the versions; that leaves the files holding
        // exactly what is held here, which the meta row and the keyed marks of every row show.
        if (!filesHoldHeldState()) {
            rollback();
            return Outcome::failure(Kind::Conflict, outcome::shareConflict());
        }
        // The new versions are adopted only after the full check passes, so a later begin compares
        // against them and does not repeat the scan.
        recordVersion_ = recordVersion;
        memoVersion_ = memoVersion;
    }
    return Outcome::success();
}

// True only when the schema, the meta MAC and the XOR of every row's keyed mark all match what is
// held in memory. Any prepare or read error counts as a mismatch.
bool TableFile::filesHoldHeldState() {
    sqlite3* db = connection_.db;
    // Someone may have added SQL of their own since the table was opened.
    if (!sqlite::schemaIsExactlyOurs(db, format_))
        return false;
    Statement meta;
    if (!meta.prepare(db, "SELECT mac FROM main.meta WHERE id = 1", Access::Read) || !meta.next(Access::Read))
        return false;
    // The expected MAC is built from the held fields, not from what the files say, so a meta row
    // with other counts, digest or password hash fails here.
    const TableHash expected = keys_.metaMac(format_, nextRid_, count(), fieldsBlob_, passwordHash_, digest_);
    const QByteArrayView mac = meta.blob(0);
    // A MAC of the wrong type or length is rejected first, and the bytes are then compared with
    // equalSecrets.
    if (!meta.isBlob(0) || static_cast<std::size_t>(mac.size()) != expected.size() ||
        !equalSecrets(reinterpret_cast<const unsigned char*>(mac.data()), expected.data(), expected.size()))
        return false;
    // Every row of both files, against the digest of the rows held here.
    RowMark digest{};
    for (const auto& [sql, tag] : {std::pair{"SELECT rid, data FROM main.records", TableFileTag::Records},
                                   std::pair{"SELECT rid, data FROM memo.memos", TableFileTag::Memos}}) {
        Statement rows;
        if (!rows.prepare(db, sql, Access::Read))
            return false;
        int n = 0;
        Outcome row;
        while ((row = rows.next(Access::Read))) {
            const QByteArrayView blob = rows.blob(1);
            const auto size = static_cast<std::size_t>(blob.size());
            // A blob too short to hold a nonce and a tag cannot be a sealed row, and null data is
            // rejected too.
            if (!blob.data() || size < kRowNonceSize + kRowTagSize)
                return false;
            xorInto(digest,
                    keys_.rowMark(tag, rows.integer(0), reinterpret_cast<const unsigned char*>(blob.data()), size));
            ++n;
        }
        // The loop must end with NotFound rather than an error, and each file must hold exactly
        // count() rows.
        if (row.kind != Kind::NotFound || n != count())
            return false;
    }
    // From format 2 on, history rows count as well, each marked under an id built from its hid and
    // rid.
    if (format_ >= 2) {
        std::size_t held = 0;
        for (const Record& r : records_)
            held += r.history.size();
        Statement rows;
        if (!rows.prepare(db, "SELECT hid, rid, data FROM main.history", Access::Read))
            return false;
        std::size_t n = 0;
        Outcome row;
        while ((row = rows.next(Access::Read))) {
            const QByteArrayView blob = rows.blob(2);
            const auto size = static_cast<std::size_t>(blob.size());
            if (!blob.data() || size < kRowNonceSize + kRowTagSize)
                return false;
            xorInto(digest, keys_.rowMark(TableFileTag::History, historyMarkId(rows.integer(0), rows.integer(1)),
                                          reinterpret_cast<const unsigned char*>(blob.data()), size));
            ++n;
        }
        // held is the number of history entries over all records in memory, so a missing or extra
        // history row fails here.
        if (row.kind != Kind::NotFound || n != held)
            return false;
    }
    // The digest of records, memos and history together must equal digest_.
    return equalSecrets(digest.data(), digest_.data(), digest.size());
}

// Stamps are refreshed only after a successful commit, so begin treats this table's own writes as
// known and any later change to the files as coming from outside.
Outcome TableFile::commit() {
    Outcome committed = statements_->commit.run(Access::Write);
    if (committed)
        stamps_ = stamps();
    return committed;
}

// Rolls back only while a transaction is open, and clears stale super-journals of both files
// either way.
void TableFile::rollback() {
    if (sqlite::inTransaction(connection_.db))
        (void)statements_->rollback.run(Access::Write);  // a rollback that fails is played back on the next read
    removeStaleSuperJournals(recordPath_, memoPath_);
}

// Adds one record per row, in one transaction. records_, nextRid_ and digest_ change only after
// commit, and the callback given to Transaction wipes the records built here.
Outcome TableFile::add(const QList<QList<Text>>& rows, std::int64_t now) {
    std::vector<Record> fresh;
    fresh.reserve(static_cast<std::size_t>(rows.size()));
    RowMark digest = digest_;
    Blob recordBlob, memoBlob;
    Transaction transaction(*this, [&] {
        for (Record& r : fresh)
            wipeRecord(r);
    });
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    for (const QList<Text>& values : rows) {
        Record r;
        // Example: with nextRid_ 10, three rows get rids 10, 11 and 12, and nextRid_ becomes 13
        // after commit.
        r.rid = nextRid_ + static_cast<std::int64_t>(fresh.size());
        r.values.resize(fields_.size());
        // Values beyond the field count are dropped, and fields without a value stay empty.
        for (std::size_t i = 0; i < fields_.size() && i < static_cast<std::size_t>(values.size()); ++i)
            r.values[i] = values[static_cast<qsizetype>(i)];
        r.times = RecordTimes::at(now);
        sealRecordRow(keys_, r, recordBlob, r.recordMark);
        sealMemoRow(keys_, r, memoBlob, r.memoMark);
        // Marks go into a copy of the digest, so a failed add leaves digest_ as it was.
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        fresh.push_back(std::move(r));
        // The blobs are reused: each row is written before the next row reseals into them.
        if (Outcome written =
                writeRows(statements_->insertRecord, statements_->insertMemo, fresh.back().rid, recordBlob, memoBlob);
            !written)
            return written;
    }
    const auto added = static_cast<std::int64_t>(fresh.size());
    // The meta row gets the new next rid and count in the same transaction as the rows.
    if (Outcome committed = transaction.commit(keys_, nextRid_ + added, count() + added, digest, passwordHash_);
        !committed)
        return committed;
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    nextRid_ += added;
    digest_ = digest;
    return Outcome::success();
}

// index must name a held record. Values equal to the current ones are skipped. When historyLimit
// is above zero, the replaced version is kept in history, and history beyond the limit is trimmed
// in the same transaction.
Outcome TableFile::setValues(int index, const std::vector<std::pair<int, Text>>& values, std::int64_t now,
                             int historyLimit, int secretField) {
    Record& current = records_[static_cast<std::size_t>(index)];
    Record changed;
    changed.rid = current.rid;
    changed.deleted = current.deleted;
    changed.values = current.values;
    changed.times = current.times;
    bool recordChanged = false;
    bool memoChanged = false;
    bool secretChanged = false;
    for (const auto& [field, value] : values) {
        const auto f = static_cast<std::size_t>(field);
        if (changed.values[f] == value)
            continue;
        changed.values[f] = value;
        (fields_[f].type == kMemoFieldType ? memoChanged : recordChanged) = true;
        // Only a change to secretField also moves the passwordChanged time.
        secretChanged = secretChanged || field == secretField;
    }
    // Rewriting values with themselves changes nothing on disk: skip the durable commit.
    if (!recordChanged && !memoChanged) {
        wipeRecord(changed);
        return Outcome::success();
    }
    // The record row carries the times: it changes with every change.
    recordChanged = true;
    changed.times.modified = now;
    changed.times.modifiedEstimated = false;
    if (secretChanged) {
        changed.times.passwordChanged = now;
        changed.times.passwordChangedEstimated = false;
    }
    Blob recordBlob, memoBlob, versionBlob;
    RowMark recordMark = current.recordMark;
    RowMark memoMark = current.memoMark;
    RowMark digest = digest_;
    // The new record mark replaces the old one in the digest: the current mark is XORed out and
    // the new one XORed in.
    sealRecordRow(keys_, changed, recordBlob, recordMark);
    xorInto(digest, current.recordMark);
    xorInto(digest, recordMark);
    if (memoChanged) {
        sealMemoRow(keys_, changed, memoBlob, memoMark);
        xorInto(digest, current.memoMark);
        xorInto(digest, memoMark);
    }
    // The replaced version joins the history; the oldest beyond the limit go in the same step.
    const int limit = std::max(historyLimit, 0);
    // kept takes the next hid, and nextHid_ advances only after the version has been committed.
    HistoryRow kept{nextHid_, {}};
    if (limit > 0) {
        const RecordVersion replaced{current.values, current.times};
        sealVersionRow(keys_, kept.hid, current.rid, replaced, versionBlob, kept.mark);
        xorInto(digest, kept.mark);
    }
    const std::size_t after = current.history.size() + (limit > 0 ? 1 : 0);
    // Example: with 5 entries and limit 5, after is 6 and dropCount 1, so the oldest goes. With
    // limit 0, after is 5 and all 5 go, and nothing is kept.
    const std::size_t dropCount = after > static_cast<std::size_t>(limit) ? after - static_cast<std::size_t>(limit) : 0;
    // History is held oldest first (new versions are appended), so the dropped entries are a
    // prefix.
    const std::vector<HistoryRow> dropped(
        current.history.begin(),
        current.history.begin() + static_cast<std::ptrdiff_t>(std::min(dropCount, current.history.size())));

    Transaction transaction(*this, [&] { wipeRecord(changed); });
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    // Every field of one call lands in one transaction: an entry is never left half changed.
    if (Outcome written = sqlite::runChange(connection_.db, statements_->updateRecord, current.rid, &recordBlob);
        !written)
        return written;
    if (memoChanged)
        if (Outcome written = sqlite::runChange(connection_.db, statements_->updateMemo, current.rid, &memoBlob);
            !written)
            return written;
    if (limit > 0) {
        // runChange here gets the hid and the blob, so the rid is bound to parameter 3 first.
        statements_->insertHistory.bindInt(3, current.rid);
        if (Outcome written = sqlite::runChange(connection_.db, statements_->insertHistory, kept.hid, &versionBlob);
            !written)
            return written;
    }
    // digest is passed in so the marks of the dropped rows come out of it.
    if (Outcome removed = deleteHistoryRows(dropped, digest); !removed)
        return removed;
    if (Outcome committed = transaction.commit(keys_, nextRid_, count(), digest, passwordHash_); !committed)
        return committed;
    // History is rebuilt only after commit: the entries after the dropped prefix, then the kept
    // version.
    std::vector<HistoryRow> history(current.history.begin() + static_cast<std::ptrdiff_t>(dropped.size()),
                                    current.history.end());
    if (limit > 0) {
        history.push_back(kept);
        ++nextHid_;
    }
    // The old record's texts are wiped before changed takes its place.
    wipeRecord(current);
    changed.recordMark = recordMark;
    changed.memoMark = memoMark;
    changed.history = std::move(history);
    current = std::move(changed);
    digest_ = digest;
    return Outcome::success();
}

// Sets the deleted flag without removing rows, skipping records already deleted. Only the record
// row is rewritten, because the flag is stored there.
Outcome TableFile::markDeleted(const std::vector<int>& indices) {
    struct Change {
        std::size_t index;
        Blob blob;
        RowMark mark;
    };
    std::vector<Change> changes;
    RowMark digest = digest_;
    for (int i : indices) {
        const Record& current = records_[static_cast<std::size_t>(i)];
        if (current.deleted)
            continue;
        Record marked;
        marked.rid = current.rid;
        marked.deleted = true;
        marked.values = current.values;
        marked.times = current.times;
        Change c{static_cast<std::size_t>(i), {}, {}};
        sealRecordRow(keys_, marked, c.blob, c.mark);
        // Only the sealed blob is needed from here on, so the plain copy is wiped at once.
        wipeRecord(marked);
        xorInto(digest, current.recordMark);
        xorInto(digest, c.mark);
        changes.push_back(std::move(c));
    }
    if (changes.empty())
        return Outcome::success();
    Transaction transaction(*this);
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    for (const Change& c : changes)
        if (Outcome written =
                sqlite::runChange(connection_.db, statements_->updateRecord, records_[c.index].rid, &c.blob);
            !written)
            return written;
    if (Outcome committed = transaction.commit(keys_, nextRid_, count(), digest, passwordHash_); !committed)
        return committed;
    // The held flags and marks change only once the commit has succeeded.
    for (const Change& c : changes) {
        records_[c.index].deleted = true;
        records_[c.index].recordMark = c.mark;
    }
    digest_ = digest;
    return Outcome::success();
}

// Removes every record marked deleted, plus those named in alsoRemove, with their memo and history
// rows, in one transaction. Indices out of range are ignored.
Outcome TableFile::purgeDeleted(const std::vector<int>& alsoRemove) {
    // The records to remove: those marked, and those named (marked in this same transaction).
    std::vector<bool> gone(records_.size(), false);
    for (std::size_t i = 0; i < records_.size(); ++i)
        gone[i] = records_[i].deleted;
    for (int i : alsoRemove)
        if (i >= 0 && static_cast<std::size_t>(i) < gone.size())
            gone[static_cast<std::size_t>(i)] = true;
    RowMark digest = digest_;
    std::int64_t removed = 0;
    // All of a removed record's marks, history included, leave the digest before anything is
    // written.
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!gone[i])
            continue;
        xorInto(digest, records_[i].recordMark);
        xorInto(digest, records_[i].memoMark);
        for (const HistoryRow& h : records_[i].history)
            xorInto(digest, h.mark);
        ++removed;
    }
    if (removed == 0)
        return Outcome::success();
    Transaction transaction(*this);
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!gone[i])
            continue;
        if (Outcome removedRow = sqlite::runChange(connection_.db, statements_->deleteRecord, records_[i].rid, nullptr);
            !removedRow)
            return removedRow;
        if (Outcome removedRow = sqlite::runChange(connection_.db, statements_->deleteMemo, records_[i].rid, nullptr);
            !removedRow)
            return removedRow;
        // The removed record's versions go with it; digest has their marks out already.
        RowMark unused{};
        if (Outcome removedRows = deleteHistoryRows(records_[i].history, unused); !removedRows)
            return removedRows;
    }
    // The count drops by removed while nextRid_ stays, so add does not hand out the removed rids
    // again.
    if (Outcome committed = transaction.commit(keys_, nextRid_, count() - removed, digest, passwordHash_); !committed)
        return committed;
    dropRecords(gone);
    digest_ = digest;
    return Outcome::success();
}

// Compacts records_ in place and keeps the order: gone entries are wiped, survivors move down, and
// the tail is cut. Example: gone {false, true, false} moves index 2 to 1 and leaves 2 records.
void TableFile::dropRecords(const std::vector<bool>& gone) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (gone[i]) {
            wipeRecord(records_[i]);
            continue;
        }
        if (kept != i)
            records_[kept] = std::move(records_[i]);
        ++kept;
    }
    records_.resize(kept);
}

// Only the meta row changes: the same next rid, count and digest are MACed with the new password
// hash.
Outcome TableFile::setPassword(const Text& password) {
    const TableHash pwHash = keys_.passwordHash(password);
    Transaction transaction(*this);
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    if (Outcome committed = transaction.commit(keys_, nextRid_, count(), digest_, pwHash); !committed)
        return committed;
    passwordHash_ = pwHash;
    return Outcome::success();
}

// Reseals every record, memo and history row under keys derived from the new vault key, in one
// transaction, once the password matches the stored hash.
Outcome TableFile::reseal(const VaultKey& newVaultKey, const Text& password) {
    // Only the table's own password may carry it over to the new key.
    const TableHash current = keys_.passwordHash(password);
    if (!equalSecrets(current.data(), passwordHash_.data(), current.size()))
        return Outcome::failure(Kind::WrongKey, outcome::badPassword());
    // The same salt: the table keeps its name in every derivation, only the vault key changes.
    TableKeys keys = TableKeys::derive(newVaultKey, keys_.salt());
    if (!keys.isValid())
        return Outcome::failure(Kind::Refused, outcome::noVaultKey());
    const TableHash pwHash = keys.passwordHash(password);
    // The new marks are collected aside and installed only after commit, so a failure leaves keys_
    // and the held marks matching the files.
    std::vector<std::pair<RowMark, RowMark>> marks(records_.size());
    std::vector<std::vector<RowMark>> historyMarks(records_.size());
    // The digest is rebuilt from zero because every mark changes with the keys.
    RowMark digest{};
    Transaction transaction(*this);
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    Blob recordBlob, memoBlob, versionBlob;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        sealRecordRow(keys, r, recordBlob, marks[i].first);
        sealMemoRow(keys, r, memoBlob, marks[i].second);
        xorInto(digest, marks[i].first);
        xorInto(digest, marks[i].second);
        if (Outcome written =
                writeRows(statements_->updateRecord, statements_->updateMemo, r.rid, recordBlob, memoBlob);
            !written)
            return written;
        // Earlier versions hold old passwords: they move to the new key with the record.
        for (const HistoryRow& h : r.history) {
            RecordVersion version;
            // readVersion runs while keys_ still holds the old keys, which are replaced only after
            // commit.
            if (Outcome read = readVersion(r, h, version); !read)
                return read;
            RowMark mark{};
            sealVersionRow(keys, h.hid, r.rid, version, versionBlob, mark);
            wipeTexts(version.values);
            xorInto(digest, mark);
            historyMarks[i].push_back(mark);
            if (Outcome written = sqlite::runChange(connection_.db, statements_->updateHistory, h.hid, &versionBlob);
                !written)
                return written;
        }
    }
    if (Outcome committed = transaction.commit(keys, nextRid_, count(), digest, pwHash); !committed)
        return committed;
    keys_ = std::move(keys);
    passwordHash_ = pwHash;
    digest_ = digest;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        records_[i].recordMark = marks[i].first;
        records_[i].memoMark = marks[i].second;
        for (std::size_t k = 0; k < historyMarks[i].size(); ++k)
            records_[i].history[k].mark = historyMarks[i][k];
    }
    return Outcome::success();
}

}  // namespace norvik
