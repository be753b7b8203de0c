// The records of an open pair: every change is one transaction (begin, rows, meta row, commit),
// and the records held in memory follow only once it has committed.
#include "store/TableFile.h"

#include "platform/Clock.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/RowCodec.h"

#include <functional>

namespace norvik {

using sqlite::Access;
using sqlite::Statement;
using Kind = Outcome::Kind;
using Blob = std::vector<unsigned char>;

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

namespace {

// A joint write's database, attached to the pair's connection for one change and detached again
// when the change is over. Without a path nothing is attached (the records alone, an import).
class JointAttachment {
public:
    explicit JointAttachment(sqlite3* db) : db_(db) {}
    ~JointAttachment() {
        if (schema_)
            sqlite::detach(db_, schema_);
    }
    JointAttachment(const JointAttachment&) = delete;
    JointAttachment& operator=(const JointAttachment&) = delete;

    Outcome attach(const JointWrite& joint) {
        if (joint.path.isEmpty())
            return Outcome::success();
        if (Outcome attached = sqlite::attach(db_, joint.path, joint.schema, Access::Write); !attached)
            return attached;
        schema_ = joint.schema;
        return sqlite::configureSchema(db_, joint.schema, Access::Write);
    }

private:
    sqlite3* db_;
    const char* schema_ = nullptr;
};

}  // namespace

void TableFile::sealRecordRow(const TableKeys& keys, const Record& record, Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeRecordRow(record.deleted, record.values, recordFields_, format_ >= 2 ? &record.times : nullptr, plain);
    keys.seal(TableFileTag::Records, record.rid, plain, blob);
    mark = keys.rowMark(TableFileTag::Records, record.rid, blob.data(), blob.size());
}

void TableFile::sealMemoRow(const TableKeys& keys, const Record& record, Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeMemoRow(record.values, memoFields_, plain);
    keys.seal(TableFileTag::Memos, record.rid, plain, blob);
    mark = keys.rowMark(TableFileTag::Memos, record.rid, blob.data(), blob.size());
}

Outcome TableFile::writeRows(Statement& recordChange, Statement& memoChange, std::int64_t rid, const Blob& recordBlob,
                             const Blob& memoBlob) {
    if (Outcome written = sqlite::runChange(connection_.db, recordChange, rid, &recordBlob); !written)
        return written;
    return sqlite::runChange(connection_.db, memoChange, rid, &memoBlob);
}

Outcome TableFile::writeMeta(const TableKeys& keys, std::int64_t nextRid, std::int64_t count, const RowMark& digest,
                             const TableHash& passwordHash) {
    const TableHash mac = keys.metaMac(format_, nextRid, count, fieldsBlob_, passwordHash, digest);
    Statement& s = statements_->updateMeta;
    s.bindBlob(1, passwordHash.data(), passwordHash.size());
    s.bindInt(2, nextRid);
    s.bindInt(3, count);
    s.bindBlob(4, digest.data(), digest.size());
    s.bindBlob(5, mac.data(), mac.size());
    return sqlite::changeOneRow(connection_.db, s);
}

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
        std::int64_t v = -1;
        if (s.next(Access::Read))
            v = s.integer(0);
        s.reset();
        return v;
    };
    const std::int64_t recordVersion = version(statements_->recordVersion);
    const std::int64_t memoVersion = version(statements_->memoVersion);
    if (filesTouched || recordVersion != recordVersion_ || memoVersion != memoVersion_) {
        // Also our own rollback that finished late (a write error stopped it, and the journal
        // was played back on the next read) changes the versions; that leaves the files holding
        // exactly what is held here, which the meta row and the keyed marks of every row show.
        if (!filesHoldHeldState()) {
            rollback();
            return Outcome::failure(Kind::Conflict, outcome::shareConflict());
        }
        recordVersion_ = recordVersion;
        memoVersion_ = memoVersion;
    }
    return Outcome::success();
}

bool TableFile::filesHoldHeldState() {
    sqlite3* db = connection_.db;
    // Someone may have added SQL of their own since the table was opened.
    if (!sqlite::schemaIsExactlyOurs(db, format_))
        return false;
    Statement meta;
    if (!meta.prepare(db, "SELECT mac FROM main.meta WHERE id = 1", Access::Read) || !meta.next(Access::Read))
        return false;
    const TableHash expected = keys_.metaMac(format_, nextRid_, count(), fieldsBlob_, passwordHash_, digest_);
    const QByteArrayView mac = meta.blob(0);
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
            if (!blob.data() || size < kRowNonceSize + kRowTagSize)
                return false;
            xorInto(digest,
                    keys_.rowMark(tag, rows.integer(0), reinterpret_cast<const unsigned char*>(blob.data()), size));
            ++n;
        }
        if (row.kind != Kind::NotFound || n != count())
            return false;
    }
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
        if (row.kind != Kind::NotFound || n != held)
            return false;
    }
    return equalSecrets(digest.data(), digest_.data(), digest.size());
}

Outcome TableFile::commit() {
    Outcome committed = statements_->commit.run(Access::Write);
    if (committed)
        stamps_ = stamps();
    return committed;
}

void TableFile::rollback() {
    if (sqlite::inTransaction(connection_.db))
        (void)statements_->rollback.run(Access::Write);  // a rollback that fails is played back on the next read
    removeStaleSuperJournals(recordPath_, memoPath_);
}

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
        r.rid = nextRid_ + static_cast<std::int64_t>(fresh.size());
        r.values.resize(fields_.size());
        for (std::size_t i = 0; i < fields_.size() && i < static_cast<std::size_t>(values.size()); ++i)
            r.values[i] = values[static_cast<qsizetype>(i)];
        r.times = RecordTimes::at(now);
        sealRecordRow(keys_, r, recordBlob, r.recordMark);
        sealMemoRow(keys_, r, memoBlob, r.memoMark);
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        fresh.push_back(std::move(r));
        if (Outcome written =
                writeRows(statements_->insertRecord, statements_->insertMemo, fresh.back().rid, recordBlob, memoBlob);
            !written)
            return written;
    }
    const auto added = static_cast<std::int64_t>(fresh.size());
    if (Outcome committed = transaction.commit(keys_, nextRid_ + added, count() + added, digest, passwordHash_);
        !committed)
        return committed;
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    nextRid_ += added;
    digest_ = digest;
    return Outcome::success();
}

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
    HistoryRow kept{nextHid_, {}};
    if (limit > 0) {
        const RecordVersion replaced{current.values, current.times};
        sealVersionRow(keys_, kept.hid, current.rid, replaced, versionBlob, kept.mark);
        xorInto(digest, kept.mark);
    }
    const std::size_t after = current.history.size() + (limit > 0 ? 1 : 0);
    const std::size_t dropCount = after > static_cast<std::size_t>(limit) ? after - static_cast<std::size_t>(limit) : 0;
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
        statements_->insertHistory.bindInt(3, current.rid);
        if (Outcome written = sqlite::runChange(connection_.db, statements_->insertHistory, kept.hid, &versionBlob);
            !written)
            return written;
    }
    if (Outcome removed = deleteHistoryRows(dropped, digest); !removed)
        return removed;
    if (Outcome committed = transaction.commit(keys_, nextRid_, count(), digest, passwordHash_); !committed)
        return committed;
    std::vector<HistoryRow> history(current.history.begin() + static_cast<std::ptrdiff_t>(dropped.size()),
                                    current.history.end());
    if (limit > 0) {
        history.push_back(kept);
        ++nextHid_;
    }
    wipeRecord(current);
    changed.recordMark = recordMark;
    changed.memoMark = memoMark;
    changed.history = std::move(history);
    current = std::move(changed);
    digest_ = digest;
    return Outcome::success();
}

void TableFile::sealVersionRow(const TableKeys& keys, std::int64_t hid, std::int64_t rid, const RecordVersion& version,
                               Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeVersionRow(rid, version, plain);
    keys.seal(TableFileTag::History, hid, plain, blob);
    mark = keys.rowMark(TableFileTag::History, historyMarkId(hid, rid), blob.data(), blob.size());
}

Outcome TableFile::deleteHistoryRows(const std::vector<HistoryRow>& rows, RowMark& digest) {
    for (const HistoryRow& h : rows) {
        if (Outcome removed = sqlite::runChange(connection_.db, statements_->deleteHistory, h.hid, nullptr); !removed)
            return removed;
        xorInto(digest, h.mark);
    }
    return Outcome::success();
}

Outcome TableFile::readVersion(std::int64_t hid, std::int64_t rid, RecordVersion& version) {
    Statement& s = statements_->readHistory;
    s.bindInt(1, hid);
    const Outcome row = s.next(Access::Read);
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
    ScratchBytes plain;
    std::int64_t owner = 0;
    const Record* record = nullptr;
    for (const Record& r : records_)
        if (r.rid == rid)
            record = &r;
    bool known = false;
    if (record)
        for (const HistoryRow& h : record->history)
            known = known || (h.hid == hid && equalSecrets(h.mark.data(), mark.data(), mark.size()));
    const bool ok = known && s.isBlob(1) && s.integer(0) == rid &&
                    keys_.unseal(TableFileTag::History, hid, bytes, size, plain) &&
                    decodeVersionRow(plain, fields_.size(), owner, version) && owner == rid;
    plain.wipe();
    if (!ok) {
        wipeTexts(version.values);
        return Outcome::failure(Kind::Damaged, outcome::damaged());
    }
    return Outcome::success();
}

Outcome TableFile::readHistory(int index, std::vector<RecordVersion>& versions) {
    const Record& r = records_[static_cast<std::size_t>(index)];
    for (RecordVersion& v : versions)
        wipeTexts(v.values);
    versions.clear();
    versions.reserve(r.history.size());
    for (const HistoryRow& h : r.history) {
        RecordVersion v;
        if (Outcome read = readVersion(h.hid, r.rid, v); !read) {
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
    const auto keep = static_cast<std::size_t>(std::max(limit, 0));
    RowMark digest = digest_;
    std::vector<HistoryRow> dropped;
    for (const Record& r : records_)
        if (r.history.size() > keep)
            dropped.insert(dropped.end(), r.history.begin(),
                           r.history.begin() + static_cast<std::ptrdiff_t>(r.history.size() - keep));
    if (dropped.empty())
        return Outcome::success();
    Transaction transaction(*this);
    if (Outcome begun = transaction.begin(); !begun)
        return begun;
    if (Outcome removed = deleteHistoryRows(dropped, digest); !removed)
        return removed;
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
        if (Outcome read = readHistory(i, m.history); !read) {
            wipeMovedRecord(m);
            for (MovedRecord& done : moved)
                wipeMovedRecord(done);
            moved.clear();
            return read;
        }
        moved.push_back(std::move(m));
    }
    JointAttachment attachment(connection_.db);
    if (Outcome attached = attachment.attach(joint); !attached)
        return attached;
    std::vector<bool> gone(records_.size(), false);
    for (int i : indices)
        gone[static_cast<std::size_t>(i)] = true;
    RowMark digest = digest_;
    {
        Transaction transaction(*this);
        if (Outcome begun = transaction.begin(); !begun)
            return begun;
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
        if (Outcome written = joint.write(connection_.db); !written)
            return written;
        const auto removedCount = static_cast<std::int64_t>(indices.size());
        if (Outcome committed = transaction.commit(keys_, nextRid_, count() - removedCount, digest, passwordHash_);
            !committed)
            return committed;
    }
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
        Transaction transaction(*this, [&] {
            for (Record& r : fresh)
                wipeRecord(r);
        });
        if (Outcome begun = transaction.begin(); !begun)
            return begun;
        Blob recordBlob, memoBlob, versionBlob;
        for (const MovedRecord& m : moved) {
            Record r;
            r.rid = nextRid_ + static_cast<std::int64_t>(fresh.size());
            r.values.resize(fields_.size());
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
                RecordVersion version{std::vector<Text>(fields_.size()), v.times};
                for (std::size_t i = 0; i < fields_.size() && i < v.values.size(); ++i)
                    version.values[i] = v.values[i];
                HistoryRow h{nextHid++, {}};
                sealVersionRow(keys_, h.hid, r.rid, version, versionBlob, h.mark);
                wipeTexts(version.values);
                xorInto(digest, h.mark);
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
        if (joint.write)
            if (Outcome written = joint.write(connection_.db); !written)
                return written;
        const auto added = static_cast<std::int64_t>(fresh.size());
        if (Outcome committed = transaction.commit(keys_, nextRid_ + added, count() + added, digest, passwordHash_);
            !committed)
            return committed;
    }
    const auto added = static_cast<std::int64_t>(fresh.size());
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    nextRid_ += added;
    nextHid_ = nextHid;
    digest_ = digest;
    return Outcome::success();
}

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
    for (const Change& c : changes) {
        records_[c.index].deleted = true;
        records_[c.index].recordMark = c.mark;
    }
    digest_ = digest;
    return Outcome::success();
}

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
    if (Outcome committed = transaction.commit(keys_, nextRid_, count() - removed, digest, passwordHash_); !committed)
        return committed;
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
    digest_ = digest;
    return Outcome::success();
}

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
    std::vector<std::pair<RowMark, RowMark>> marks(records_.size());
    std::vector<std::vector<RowMark>> historyMarks(records_.size());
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
            if (Outcome read = readVersion(h.hid, r.rid, version); !read)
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

Outcome TableFile::upgrade() {
    const std::int64_t now = currentLocalTime().toSecsSinceEpoch();
    sqlite3* db = connection_.db;
    if (Outcome begun = sqlite::exec(db, "BEGIN IMMEDIATE", Access::Write); !begun)
        return begun;
    struct RollbackUnlessCommitted {
        TableFile& table;
        bool committed = false;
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
