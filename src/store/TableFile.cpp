// The pair's life: making an empty pair, opening and checking one, telling which key it is under.
#include "store/TableFile.h"

#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/RowCodec.h"
#include "store/TableProbe.h"

#include <algorithm>
#include <cstring>

namespace norvik {

using sqlite::Access;
using sqlite::Statement;
using Kind = Outcome::Kind;

namespace {

// A count read from a file reserves no more than this many records up front: a damaged count
// must not claim memory before the records it names have been read.
constexpr std::int64_t kMaxReservedRecords = std::int64_t{1} << 24;

Outcome damagedOutcome() {
    return Outcome::failure(Kind::Damaged, outcome::damaged());
}

// A row the query should have found: missing means the file is not what we wrote.
Outcome rowOutcome(const Outcome& row) {
    // A row the query should have returned but did not, such as a missing meta row, becomes
    // damaged; other failures keep their own outcome.
    return row.kind == Kind::NotFound ? damagedOutcome() : row;
}

// Writes the empty table into the pair, in one transaction; rolled back unless it commits.
Outcome writeEmptyPair(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                       const VaultKey& vaultKey, const Text& password, bool replace) {
    // Made owner-only before SQLite opens them: the databases keep that mode, and their journals
    // take it from them.
    if (!replace && (!createOwnerOnlyFile(recordPath) || !createOwnerOnlyFile(memoPath)))
        return Outcome::failure(Kind::Refused, outcome::invalidPath());
    // With create set, the record file is made if missing, and the attach on this connection makes
    // a missing memo file as well.
    sqlite::Connection c;
    if (Outcome opened = sqlite::open(recordPath, true, c, Access::Write); !opened)
        return opened;
    sqlite::harden(c.db);
    if (Outcome ready = sqlite::attachMemo(c.db, memoPath, Access::Write); !ready)
        return ready;
    if (Outcome ready = sqlite::configure(c.db, Access::Write); !ready)
        return ready;
    // IMMEDIATE takes the write lock at once, so a conflict shows before anything has changed.
    if (Outcome begun = sqlite::exec(c.db, "BEGIN IMMEDIATE", Access::Write); !begun)
        return begun;
    // Every early return after this point rolls back; committed is set only once COMMIT has
    // succeeded, so a replaced pair keeps its old table on any failure.
    struct RollbackUnlessCommitted {
        sqlite3* db;
        bool committed = false;
        ~RollbackUnlessCommitted() {
            if (!committed)
                (void)sqlite::exec(db, "ROLLBACK", Access::Write);
        }
    } guard{c.db};
    if (replace) {
        if (Outcome dropped = sqlite::dropAll(c.db, "main"); !dropped)
            return dropped;
        if (Outcome dropped = sqlite::dropAll(c.db, "memo"); !dropped)
            return dropped;
    }
    if (Outcome made = sqlite::createPairSchema(c.db); !made)
        return made;

    // A salt from newTableSalt is stored in both meta rows; every later open derives the table's
    // keys from the vault key and that salt.
    const TableKeys keys = TableKeys::derive(vaultKey, newTableSalt());
    if (!keys.isValid())
        return Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
    const QByteArray fieldsBlob = encodeFields(fields);
    const TableHash pwHash = keys.passwordHash(password);
    const RowMark digest{};
    // The MAC covers exactly the values the INSERT writes: format, next_rid 1, count 0, the
    // fields, the password hash and a zero digest. A zero digest is what loadRecords and
    // loadHistory compute for a table with no rows, so a new pair opens as undamaged.
    const TableHash mac = keys.metaMac(TableFile::kFormat, 1, 0, fieldsBlob, pwHash, digest);
    {
        Statement s;
        if (Outcome prepared = s.prepare(c.db,
                                         "INSERT INTO main.meta(id, format, salt, fields, password, next_rid, count,"
                                         " digest, mac) VALUES(1, ?1, ?2, ?3, ?4, 1, 0, ?5, ?6)",
                                         Access::Write);
            !prepared)
            return prepared;
        s.bindInt(1, TableFile::kFormat);
        s.bindBlob(2, keys.salt().data(), keys.salt().size());
        s.bindBlob(3, fieldsBlob.constData(), static_cast<std::size_t>(fieldsBlob.size()));
        s.bindBlob(4, pwHash.data(), pwHash.size());
        s.bindBlob(5, digest.data(), digest.size());
        s.bindBlob(6, mac.data(), mac.size());
        if (Outcome written = s.run(Access::Write); !written)
            return written;
    }
    {
        Statement s;
        // The memo file gets the same salt, which checkMemoMeta requires at open.
        if (Outcome prepared =
                s.prepare(c.db, "INSERT INTO memo.meta(id, format, salt) VALUES(1, ?1, ?2)", Access::Write);
            !prepared)
            return prepared;
        s.bindInt(1, TableFile::kFormat);
        s.bindBlob(2, keys.salt().data(), keys.salt().size());
        if (Outcome written = s.run(Access::Write); !written)
            return written;
    }
    if (Outcome committed = sqlite::exec(c.db, "COMMIT", Access::Write); !committed)
        return committed;
    guard.committed = true;
    // VACUUM cannot run inside a transaction, so it comes after the commit, and its result is
    // ignored.
    if (replace) {
        // The old contents are zeroed already (secure_delete); shrink the files back. The
        // logical contents do not change, so an interrupted vacuum loses nothing.
        (void)sqlite::exec(c.db, "VACUUM main", Access::Write);
        (void)sqlite::exec(c.db, "VACUUM memo", Access::Write);
    }
    return Outcome::success();
}

// Accepts a non-empty list whose fields are all named, of text or memo type, and unique in name
// without regard to case, so "Name" after "name" is refused. Widths are not checked here.
bool fieldsAreValid(const std::vector<FieldDef>& fields) {
    if (fields.empty())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        if (f.name.isEmpty() || (f.type != kTextFieldType && f.type != kMemoFieldType))
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (toQString(fields[j].name).compare(toQString(f.name), Qt::CaseInsensitive) == 0)
                return false;
    }
    return true;
}

// A failure while writing that SQLite calls damage is, for a file we just made, a failed write.
Outcome asWriteFailure(const Outcome& failed) {
    // Goes by the outcome's text, not its kind, so a mismatch (Kind::WriteFailed with the damaged
    // text) is also reworded.
    if (failed.text == outcome::damaged())
        return Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
    return failed;
}

}  // namespace

Outcome TableFile::create(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                          const VaultKey& vaultKey, const Text& password) {
    // Bad fields are refused before any file is touched.
    if (!fieldsAreValid(fields))
        return Outcome::failure(Kind::Refused, outcome::badFields());
    if (directoryExists(recordPath) || directoryExists(memoPath))
        return Outcome::failure(Kind::Refused, outcome::invalidPath());

    // Remembering which files existed lets the cleanup below remove only files this call created.
    const bool recordExisted = fileExists(recordPath);
    const bool memoExisted = fileExists(memoPath);
    if (recordExisted || memoExisted) {
        const Outcome replaced = writeEmptyPair(recordPath, memoPath, fields, vaultKey, password, true);
        // Reused files kept their old mode, so they are narrowed to the owner only after the
        // replace succeeds.
        if (replaced) {
            restrictToOwner(recordPath);
            restrictToOwner(memoPath);
            return replaced;
        }
        // Files that are no database we can change are built anew below; any other failure stands.
        if (replaced.kind != Kind::Damaged) {
            // The attempt may have made the missing file of the pair. For example, if the record
            // file existed and the memo did not, a lock conflict removes the new memo file and
            // keeps the record file.
            if (!recordExisted)
                removeDatabaseFiles(recordPath);
            if (!memoExisted)
                removeDatabaseFiles(memoPath);
            return asWriteFailure(replaced);
        }
    }

    // A new table (or one over files that are no database we can change in a transaction) is
    // built beside under names no listing matches and moved into place, the memo file first:
    // the table file appears last and whole, so a crash never leaves a category that cannot open.
    const Text suffix = ".~new" + QByteArray::number(randomNumber(), 16);
    // The temporary names are the final paths plus ".~new" and a random number in hex.
    const Text newRecord = recordPath + suffix;
    const Text newMemo = memoPath + suffix;
    const Outcome written = writeEmptyPair(newRecord, newMemo, fields, vaultKey, password, false);
    bool moved = false;
    // The memo file moves first. If its rename succeeds but the record file's fails, the new memo
    // file stays at memoPath.
    if (written)
        moved = renameFile(newMemo, memoPath) && renameFile(newRecord, recordPath);
    // Whatever is left under the temporary names is removed in every case.
    removeDatabaseFiles(newRecord);
    removeDatabaseFiles(newMemo);
    if (!written || !moved) {
        // When nothing existed before and no record file arrived, a memo file that was moved in
        // alone is removed.
        if (!recordExisted && !fileExists(recordPath) && !memoExisted)
            removeDatabaseFiles(memoPath);
        return !written ? asWriteFailure(written) : Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
    }
    return Outcome::success();
}

Outcome TableFile::openFiles(const Text& recordPath, const Text& memoPath, std::unique_ptr<TableFile>& t) {
    if (!fileExists(recordPath))
        return Outcome::failure(Kind::NotFound, outcome::fileNotFound());
    // A table without its memo file has lost data.
    if (!fileExists(memoPath))
        return damagedOutcome();
    // The table is built in the caller's pointer, so a failure leaves a partly opened TableFile
    // there for the caller to discard.
    t.reset(new TableFile);
    t->recordPath_ = recordPath;
    t->memoPath_ = memoPath;
    if (Outcome opened = sqlite::open(recordPath, false, t->connection_, Access::Read); !opened)
        return opened;
    sqlite3* db = t->connection_.db;
    sqlite::harden(db);
    // Without SQLITE_OPEN_CREATE the attach never makes a missing file.
    if (Outcome attached = sqlite::attachMemo(db, memoPath, Access::Read); !attached)
        return attached;
    // One read transaction over both files: a consistent picture even if another program
    // writes meanwhile, and the data versions that later writes compare against.
    if (Outcome begun = sqlite::exec(db, "BEGIN", Access::Read); !begun)
        return begun;
    std::int64_t recordId = 0, memoId = 0;
    if (Outcome read = sqlite::queryInt(db, "PRAGMA main.application_id", recordId, Access::Read); !read)
        return read;
    if (Outcome read = sqlite::queryInt(db, "PRAGMA memo.application_id", memoId, Access::Read); !read)
        return read;
    // Both files must carry their own application id and pass SQLite's structural check before
    // anything inside them is read.
    if (recordId != kRecordFileApplicationId || memoId != kMemoFileApplicationId ||
        !sqlite::structureIsSound(db, "main") || !sqlite::structureIsSound(db, "memo"))
        return damagedOutcome();
    // A pair a newer program wrote says so in its layout version: refused as such, never misread.
    std::int64_t layout = 0;
    if (Outcome read = sqlite::queryInt(db, "PRAGMA main.user_version", layout, Access::Read); !read)
        return read;
    // The layout is tested against both references, newest first, and a pair that matches neither
    // is damaged. readMeta and checkMemoMeta then require both meta rows to state the chosen
    // format_.
    if (layout > kFormat)
        return Outcome::failure(Kind::Refused, outcome::newerFormat());
    // The layout the schema shows; the meta rows must say the same.
    if (sqlite::schemaIsExactlyOurs(db, kFormat))
        t->format_ = kFormat;
    else if (sqlite::schemaIsExactlyOurs(db, 1))
        t->format_ = 1;
    else
        return damagedOutcome();
    return Outcome::success();
}

// Keys are tried in list order and the first match wins. A key whose derivation is invalid is
// skipped, index is set only on success, and an empty list gives Kind::WrongKey.
Outcome TableFile::keyIndexOf(const Text& recordPath, const Text& memoPath, const QList<const VaultKey*>& keys,
                              const Text& password, int& index) {
    std::unique_ptr<TableFile> t;
    StoredMeta meta;
    if (Outcome opened = openFiles(recordPath, memoPath, t); !opened)
        return opened;
    if (Outcome read = t->readMeta(meta); !read)
        return read;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const TableKeys tableKeys = TableKeys::derive(*keys[i], meta.salt);
        if (!tableKeys.isValid())
            continue;
        // Either keyed value tells the key: the password hash also when the MAC is damaged, the
        // MAC also for a table kept under another password.
        const TableHash given = tableKeys.passwordHash(password);
        // The MAC is computed over the stored password hash, so the right vault key matches it
        // even when the given password is wrong.
        const TableHash mac =
            tableKeys.metaMac(t->format_, t->nextRid_, meta.count, t->fieldsBlob_, meta.password, t->digest_);
        if (equalSecrets(given.data(), meta.password.data(), given.size()) ||
            equalSecrets(mac.data(), meta.mac.data(), mac.size())) {
            index = static_cast<int>(i);
            return Outcome::success();
        }
    }
    return Outcome::failure(Kind::WrongKey, outcome::badPassword());
}

Outcome TableFile::open(const Text& recordPath, const Text& memoPath, const VaultKey& vaultKey, const Text& password,
                        std::unique_ptr<TableFile>& table) {
    // Clearing the caller's pointer first means that after any failure the caller holds no table.
    table.reset();
    std::unique_ptr<TableFile> t;
    if (Outcome opened = openFiles(recordPath, memoPath, t); !opened)
        return opened;

    StoredMeta meta;
    if (Outcome read = t->readMeta(meta); !read)
        return read;
    t->keys_ = TableKeys::derive(vaultKey, meta.salt);
    if (!t->keys_.isValid())
        return Outcome::failure(Kind::Refused, outcome::cannotOpen());
    // The password hash is keyed by the vault key: another user's table fails here as well.
    const TableHash given = t->keys_.passwordHash(password);
    if (!equalSecrets(given.data(), meta.password.data(), given.size()))
        return Outcome::failure(Kind::WrongKey, outcome::badPassword());
    // The stored hash is kept because the meta MAC is computed over it.
    t->passwordHash_ = meta.password;
    const TableHash mac =
        t->keys_.metaMac(t->format_, t->nextRid_, meta.count, t->fieldsBlob_, t->passwordHash_, t->digest_);
    // next_rid must be at least 1, and count must lie between 0 and next_rid - 1, since rids run
    // from 1 up to next_rid - 1; next_rid 5 allows at most 4 records. The fields blob must also
    // decode.
    if (!equalSecrets(mac.data(), meta.mac.data(), mac.size()) || t->nextRid_ < 1 || meta.count < 0 ||
        meta.count >= t->nextRid_ || !decodeFields(t->fieldsBlob_, t->fields_))
        return damagedOutcome();
    // Splits the field indices by file. Types text, memo, text give recordFields_ {0, 2} and
    // memoFields_ {1}; decodeFields has already refused unknown types.
    for (std::size_t i = 0; i < t->fields_.size(); ++i)
        (t->fields_[i].type == kMemoFieldType ? t->memoFields_ : t->recordFields_).push_back(static_cast<int>(i));
    if (Outcome checked = t->checkMemoMeta(); !checked)
        return checked;
    // The reservation is capped at 2^24 records, whatever count the file claims.
    t->records_.reserve(static_cast<std::size_t>(std::min(meta.count, kMaxReservedRecords)));
    if (Outcome loaded = t->loadRecords(); !loaded)
        return loaded;
    if (Outcome loaded = t->loadHistory(); !loaded)
        return loaded;
    // The count is compared only after both loads have checked every row and the digest.
    if (static_cast<std::int64_t>(t->records_.size()) != meta.count)
        return damagedOutcome();
    sqlite3* db = t->connection_.db;
    // The data versions are read in the same read transaction as the rows, so a later change by
    // another connection shows up as a different value.
    if (Outcome read = sqlite::queryInt(db, "PRAGMA main.data_version", t->recordVersion_, Access::Read); !read)
        return read;
    if (Outcome read = sqlite::queryInt(db, "PRAGMA memo.data_version", t->memoVersion_, Access::Read); !read)
        return read;
    if (Outcome ended = sqlite::exec(db, "COMMIT", Access::Read); !ended)
        return ended;
    t->stamps_ = t->stamps();

    // This follows the COMMIT because the journal mode cannot change inside a transaction.
    if (Outcome configured = sqlite::configure(db, Access::Read); !configured)
        return configured;
    if (t->format_ < kFormat)
        if (Outcome upgraded = t->upgrade(); !upgraded)
            return upgraded;
    // Statements are prepared only after the upgrade, because the history statements need the
    // history table to exist. Any failure here counts as damage.
    if (!t->prepareStatements())
        return damagedOutcome();
    table = std::move(t);
    return Outcome::success();
}

// The meta row must have integer format, next_rid and count columns, a format equal to the
// schema's layout, and salt, password, digest and MAC blobs of exactly their fixed sizes. The
// fields blob may have any size.
Outcome TableFile::readMeta(StoredMeta& meta) {
    Statement s;
    if (Outcome prepared = s.prepare(connection_.db,
                                     "SELECT format, salt, fields, password, next_rid, count, digest, mac"
                                     " FROM main.meta WHERE id = 1",
                                     Access::Read);
        !prepared)
        return prepared;
    if (Outcome row = s.next(Access::Read); !row)
        return rowOutcome(row);
    auto blobOf = [&s](int column, std::size_t size, unsigned char* out) {
        const QByteArrayView blob = s.blob(column);
        if (!s.isBlob(column) || static_cast<std::size_t>(blob.size()) != size)
            return false;
        std::memcpy(out, blob.data(), size);
        return true;
    };
    if (!s.isInteger(0) || s.integer(0) != format_ || !s.isBlob(2) || !s.isInteger(4) || !s.isInteger(5) ||
        !blobOf(1, meta.salt.size(), meta.salt.data()) || !blobOf(3, meta.password.size(), meta.password.data()) ||
        !blobOf(6, digest_.size(), digest_.data()) || !blobOf(7, meta.mac.size(), meta.mac.data()))
        return damagedOutcome();
    // The fields blob is copied because the view is valid only until the next step. The digest
    // goes into digest_, the rest into meta.
    fieldsBlob_ = s.blob(2).toByteArray();
    nextRid_ = s.integer(4);
    meta.count = s.integer(5);
    return Outcome::success();
}

Outcome TableFile::checkMemoMeta() {
    Statement s;
    if (Outcome prepared = s.prepare(connection_.db, "SELECT format, salt FROM memo.meta WHERE id = 1", Access::Read);
        !prepared)
        return prepared;
    if (Outcome row = s.next(Access::Read); !row)
        return rowOutcome(row);
    // keys_ must already be derived. The memo file's salt must match the table's salt byte for
    // byte, so a memo file from another pair fails here.
    const TableSalt& salt = keys_.salt();
    const QByteArrayView stored = s.blob(1);
    if (s.integer(0) != format_ || !s.isBlob(1) || static_cast<std::size_t>(stored.size()) != salt.size() ||
        std::memcmp(stored.data(), salt.data(), salt.size()) != 0)
        return damagedOutcome();
    return Outcome::success();
}

Outcome TableFile::prepareStatements() {
    sqlite3* db = connection_.db;
    // Each statement stays prepared for the table's life, and the first one that fails stops the
    // rest. In the history insert, ?1 is hid, ?2 is data and ?3 is rid, so runChange's binds of ?1
    // and ?2 fit it.
    auto& st = *(statements_ = std::make_unique<Statements>());
    const std::pair<Statement*, const char*> statements[] = {
        {&st.insertRecord, "INSERT INTO main.records(rid, data) VALUES(?1, ?2)"},
        {&st.insertMemo, "INSERT INTO memo.memos(rid, data) VALUES(?1, ?2)"},
        {&st.updateRecord, "UPDATE main.records SET data = ?2 WHERE rid = ?1"},
        {&st.updateMemo, "UPDATE memo.memos SET data = ?2 WHERE rid = ?1"},
        {&st.deleteRecord, "DELETE FROM main.records WHERE rid = ?1"},
        {&st.deleteMemo, "DELETE FROM memo.memos WHERE rid = ?1"},
        {&st.updateMeta, "UPDATE main.meta SET password = ?1, next_rid = ?2, count = ?3, digest = ?4, mac = ?5"
                         " WHERE id = 1"},
        {&st.begin, "BEGIN IMMEDIATE"},
        {&st.commit, "COMMIT"},
        {&st.rollback, "ROLLBACK"},
        {&st.recordVersion, "PRAGMA main.data_version"},
        {&st.memoVersion, "PRAGMA memo.data_version"},
        {&st.insertHistory, "INSERT INTO main.history(hid, rid, data) VALUES(?1, ?3, ?2)"},
        {&st.deleteHistory, "DELETE FROM main.history WHERE hid = ?1"},
        {&st.readHistory, "SELECT rid, data FROM main.history WHERE hid = ?1"},
        {&st.updateHistory, "UPDATE main.history SET data = ?2 WHERE hid = ?1"},
    };
    for (const auto& [statement, sql] : statements)
        if (Outcome prepared = statement->prepare(db, sql, Access::Read); !prepared)
            return prepared;
    return Outcome::success();
}

Outcome TableFile::loadRecords() {
    Statement records, memos;
    if (Outcome prepared =
            records.prepare(connection_.db, "SELECT rid, data FROM main.records ORDER BY rid", Access::Read);
        !prepared)
        return prepared;
    if (Outcome prepared = memos.prepare(connection_.db, "SELECT rid, data FROM memo.memos ORDER BY rid", Access::Read);
        !prepared)
        return prepared;
    ScratchBytes plain;
    RowMark digest{};
    const std::size_t fieldCount = fields_.size();
    // Steps both tables in rid order together; each record row must pair with a memo row of the
    // same rid, and both tables must end at the same step.
    for (;;) {
        const Outcome recordRow = records.next(Access::Read);
        const Outcome memoRow = memos.next(Access::Read);
        if (recordRow.kind == Kind::NotFound && memoRow.kind == Kind::NotFound)
            break;
        if (!recordRow || !memoRow) {
            // One file ends before the other: rows are missing. A failed read says why.
            const Outcome& failed = !recordRow && recordRow.kind != Kind::NotFound ? recordRow : memoRow;
            return rowOutcome(failed.ok() ? Outcome::failure(Kind::NotFound, Text()) : failed);
        }
        Record r;
        r.rid = records.integer(0);
        // Rids are unique, ascending and within [1, nextRid_). That ascending order is what
        // loadHistory's lower_bound relies on.
        if (!records.isInteger(0) || memos.integer(0) != r.rid || r.rid < 1 || r.rid >= nextRid_ ||
            !records.isBlob(1) || !memos.isBlob(1))
            return damagedOutcome();
        r.values.resize(fieldCount);
        const QByteArrayView recordBlob = records.blob(1);
        const QByteArrayView memoBlob = memos.blob(1);
        const auto* recordBytes = reinterpret_cast<const unsigned char*>(recordBlob.data());
        const auto* memoBytes = reinterpret_cast<const unsigned char*>(memoBlob.data());
        const auto recordSize = static_cast<std::size_t>(recordBlob.size());
        const auto memoSize = static_cast<std::size_t>(memoBlob.size());
        // Unseal is given the file's tag and the rid. Rows are decoded with times only from layout
        // 2 on, since rows of layout 1 carry none.
        bool ok = keys_.unseal(TableFileTag::Records, r.rid, recordBytes, recordSize, plain) &&
                  decodeRecordRow(plain, recordFields_, r.deleted, format_ >= 2 ? &r.times : nullptr, r.values);
        // The plaintext is wiped after each decode, before the buffer is reused for the memo row.
        plain.wipe();
        ok = ok && keys_.unseal(TableFileTag::Memos, r.rid, memoBytes, memoSize, plain) &&
             decodeMemoRow(plain, memoFields_, r.values);
        plain.wipe();
        if (!ok) {
            // Values decoded before the failure are wiped before the record is dropped.
            wipeRecord(r);
            return damagedOutcome();
        }
        // Marks are taken over the sealed bytes and XORed into the digest, so the digest does not
        // depend on the order of rows.
        r.recordMark = keys_.rowMark(TableFileTag::Records, r.rid, recordBytes, recordSize);
        r.memoMark = keys_.rowMark(TableFileTag::Memos, r.rid, memoBytes, memoSize);
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        records_.push_back(std::move(r));
    }
    // From the second layout on the history's marks are in the digest too: loadHistory checks.
    if (format_ < 2 && !equalSecrets(digest.data(), digest_.data(), digest.size()))
        return damagedOutcome();
    return Outcome::success();
}

Outcome TableFile::loadHistory() {
    if (format_ < 2)
        return Outcome::success();
    Statement rows;
    if (Outcome prepared =
            rows.prepare(connection_.db, "SELECT hid, rid, data FROM main.history ORDER BY hid", Access::Read);
        !prepared)
        return prepared;
    // Only the marks are taken now: the sealed versions are opened when someone asks for them.
    Outcome row;
    while ((row = rows.next(Access::Read))) {
        const std::int64_t hid = rows.integer(0);
        const std::int64_t rid = rows.integer(1);
        const QByteArrayView blob = rows.blob(2);
        const auto size = static_cast<std::size_t>(blob.size());
        // records_ is sorted by rid, so lower_bound finds the owner. A history row whose rid has
        // no record is damaged.
        const auto owner = std::lower_bound(records_.begin(), records_.end(), rid,
                                            [](const Record& r, std::int64_t id) { return r.rid < id; });
        // A sealed version shorter than a nonce plus a tag cannot be a row we wrote.
        if (!rows.isInteger(0) || !rows.isInteger(1) || !rows.isBlob(2) || hid < 1 || owner == records_.end() ||
            owner->rid != rid || size < kRowNonceSize + kRowTagSize)
            return damagedOutcome();
        HistoryRow h{hid, keys_.rowMark(TableFileTag::History, historyMarkId(hid, rid),
                                        reinterpret_cast<const unsigned char*>(blob.data()), size)};
        owner->history.push_back(h);
        // nextHid_ ends one past the largest hid found.
        nextHid_ = std::max(nextHid_, hid + 1);
    }
    if (row.kind != Kind::NotFound)
        return rowOutcome(row);
    // The digest is recomputed over every record, memo and history mark and compared with the one
    // stored in meta.
    RowMark digest{};
    for (const Record& r : records_) {
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        for (const HistoryRow& h : r.history)
            xorInto(digest, h.mark);
    }
    if (!equalSecrets(digest.data(), digest_.data(), digest.size()))
        return damagedOutcome();
    return Outcome::success();
}

TableFile::~TableFile() {
    for (Record& r : records_)
        wipeRecord(r);
    records_.clear();
    keys_.wipe();
    // The statements are finalized here, before the connection_ member is destroyed and closes the
    // database.
    statements_.reset();
}

// Only the field texts are wiped; times and history marks are left as they are.
void TableFile::wipeRecord(Record& record) {
    for (Text& v : record.values)
        wipeText(v);
}

std::vector<FileStamp> TableFile::stamps() const {
    // The record file's stamp comes first, then the memo file's.
    return {fileStamp(recordPath_), fileStamp(memoPath_)};
}

}  // namespace norvik
