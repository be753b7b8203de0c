#include "store/TableFile.h"

#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/RowCodec.h"
#include "store/Sqlite.h"
#include "store/TableProbe.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace norvik {

using sqlite::Statement;

namespace {

constexpr int kFormat = 1;
constexpr std::int64_t kRecordFileId = kRecordFileApplicationId;
constexpr std::int64_t kMemoFileId = kMemoFileApplicationId;
using Blob = std::vector<unsigned char>;

// Writes the empty table into the pair, in one transaction. SQLITE_OK or the failing code.
int writeEmptyPair(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                   const VaultKey& vaultKey, const Text& password, bool replace) {
    // Made owner-only before SQLite opens them: the databases keep that mode, and their journals
    // take it from them.
    if (!replace && (!createOwnerOnlyFile(recordPath) || !createOwnerOnlyFile(memoPath)))
        return SQLITE_CANTOPEN;
    sqlite::Connection c;
    int rc = sqlite::open(recordPath, true, c);
    if (rc != SQLITE_OK)
        return rc;
    sqlite::harden(c.db);
    if ((rc = sqlite::attachMemo(c.db, memoPath)) != SQLITE_OK || (rc = sqlite::configure(c.db)) != SQLITE_OK)
        return rc;
    if ((rc = sqlite::exec(c.db, "BEGIN IMMEDIATE")) != SQLITE_OK)
        return rc;
    auto fail = [&](int code) {
        sqlite::exec(c.db, "ROLLBACK");
        return code;
    };
    if (replace && ((rc = sqlite::dropAll(c.db, "main")) != SQLITE_OK || (rc = sqlite::dropAll(c.db, "memo")) != SQLITE_OK))
        return fail(rc);
    if ((rc = sqlite::createPairSchema(c.db)) != SQLITE_OK)
        return fail(rc);

    const TableKeys keys = TableKeys::derive(vaultKey, newTableSalt());
    if (!keys.isValid())
        return fail(SQLITE_NOMEM);
    const QByteArray fieldsBlob = encodeFields(fields);
    const TableHash pwHash = keys.passwordHash(password);
    const RowMark digest{};
    const TableHash mac = keys.metaMac(kFormat, 1, 0, fieldsBlob, pwHash, digest);
    {
        Statement s;
        if (!s.prepare(c.db, "INSERT INTO main.meta(id, format, salt, fields, password, next_rid, count,"
                             " digest, mac) VALUES(1, ?1, ?2, ?3, ?4, 1, 0, ?5, ?6)"))
            return fail(sqlite3_errcode(c.db));
        s.bindInt(1, kFormat);
        s.bindBlob(2, keys.salt().data(), keys.salt().size());
        s.bindBlob(3, fieldsBlob.constData(), static_cast<std::size_t>(fieldsBlob.size()));
        s.bindBlob(4, pwHash.data(), pwHash.size());
        s.bindBlob(5, digest.data(), digest.size());
        s.bindBlob(6, mac.data(), mac.size());
        if ((rc = s.run()) != SQLITE_DONE)
            return fail(rc);
    }
    {
        Statement s;
        if (!s.prepare(c.db, "INSERT INTO memo.meta(id, format, salt) VALUES(1, ?1, ?2)"))
            return fail(sqlite3_errcode(c.db));
        s.bindInt(1, kFormat);
        s.bindBlob(2, keys.salt().data(), keys.salt().size());
        if ((rc = s.run()) != SQLITE_DONE)
            return fail(rc);
    }
    if ((rc = sqlite::exec(c.db, "COMMIT")) != SQLITE_OK)
        return fail(rc);
    if (replace) {
        // The old contents are zeroed already (secure_delete); shrink the files back. The
        // logical contents do not change, so an interrupted vacuum loses nothing.
        sqlite::exec(c.db, "VACUUM main");
        sqlite::exec(c.db, "VACUUM memo");
    }
    return SQLITE_OK;
}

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
Text writeFailureText(int rc) {
    const Text text = sqlite::textForWriteCode(rc);
    return text == outcome::damaged() ? outcome::writeFailed() : text;
}

}  // namespace

struct TableFile::Statements {
    Statement insertRecord, insertMemo, updateRecord, updateMemo, deleteRecord, deleteMemo, updateMeta, begin, commit,
        rollback, recordVersion, memoVersion;
};

bool TableFile::create(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                       const VaultKey& vaultKey, const Text& password, Text& error) {
    if (!fieldsAreValid(fields)) {
        error = outcome::badFields();
        return false;
    }
    if (directoryExists(recordPath) || directoryExists(memoPath)) {
        error = outcome::invalidPath();
        return false;
    }

    const bool recordExisted = fileExists(recordPath);
    const bool memoExisted = fileExists(memoPath);
    if (recordExisted || memoExisted) {
        const int rc = writeEmptyPair(recordPath, memoPath, fields, vaultKey, password, true);
        if (rc == SQLITE_OK) {
            restrictToOwner(recordPath);
            restrictToOwner(memoPath);
            return true;
        }
        if (!sqlite::isUnreadable(rc)) {
            if (!recordExisted)
                removeDatabaseFiles(recordPath);
            if (!memoExisted)
                removeDatabaseFiles(memoPath);
            error = writeFailureText(rc);
            return false;
        }
    }

    // A new table (or one over files that are no database we can change in a transaction) is
    // built beside under names no listing matches and moved into place, the memo file first:
    // the table file appears last and whole, so a crash never leaves a category that cannot open.
    const Text suffix = ".~new" + QByteArray::number(randomNumber(), 16);
    const Text newRecord = recordPath + suffix;
    const Text newMemo = memoPath + suffix;
    const int rc = writeEmptyPair(newRecord, newMemo, fields, vaultKey, password, false);
    bool moved = false;
    if (rc == SQLITE_OK)
        moved = renameFile(newMemo, memoPath) && renameFile(newRecord, recordPath);
    removeDatabaseFiles(newRecord);
    removeDatabaseFiles(newMemo);
    if (rc != SQLITE_OK || !moved) {
        if (!recordExisted && !fileExists(recordPath) && !memoExisted)
            removeDatabaseFiles(memoPath);
        error = rc != SQLITE_OK ? writeFailureText(rc) : outcome::writeFailed();
        return false;
    }
    return true;
}

bool TableFile::openFiles(const Text& recordPath, const Text& memoPath, std::unique_ptr<TableFile>& t, Text& error) {
    if (!fileExists(recordPath)) {
        error = outcome::fileNotFound();
        return false;
    }
    // A table without its memo file has lost data.
    if (!fileExists(memoPath)) {
        error = outcome::damaged();
        return false;
    }
    t.reset(new TableFile);
    t->recordPath_ = recordPath;
    t->memoPath_ = memoPath;
    auto fail = [&](const Text& text) {
        error = text;
        return false;
    };
    {
        sqlite::Connection c;
        int rc = sqlite::open(recordPath, false, c);
        t->db_ = c.db;
        c.db = nullptr;
        if (rc != SQLITE_OK)
            return fail(sqlite::textForReadCode(rc));
    }
    sqlite::harden(t->db_);
    // Without SQLITE_OPEN_CREATE the attach never makes a missing file.
    int rc = sqlite::attachMemo(t->db_, memoPath);
    if (rc != SQLITE_OK)
        return fail(sqlite::textForReadCode(rc));
    // One read transaction over both files: a consistent picture even if another program
    // writes meanwhile, and the data versions that later writes compare against.
    if ((rc = sqlite::exec(t->db_, "BEGIN")) != SQLITE_OK)
        return fail(sqlite::textForReadCode(rc));
    std::int64_t recordId = 0, memoId = 0;
    if ((rc = sqlite::queryInt(t->db_, "PRAGMA main.application_id", recordId)) != SQLITE_OK ||
        (rc = sqlite::queryInt(t->db_, "PRAGMA memo.application_id", memoId)) != SQLITE_OK)
        return fail(sqlite::textForReadCode(rc));
    if (recordId != kRecordFileId || memoId != kMemoFileId || !sqlite::structureIsSound(t->db_, "main") ||
        !sqlite::structureIsSound(t->db_, "memo") || !sqlite::schemaIsExactlyOurs(t->db_))
        return fail(outcome::damaged());
    return true;
}

int TableFile::keyIndexOf(const Text& recordPath, const Text& memoPath, const QList<const VaultKey*>& keys,
                          const Text& password) {
    std::unique_ptr<TableFile> t;
    Text error;
    std::int64_t count = 0;
    TableSalt salt{};
    TableHash storedPassword{}, storedMac{};
    if (!openFiles(recordPath, memoPath, t, error) || !t->readMeta(count, salt, storedPassword, storedMac, error))
        return kUnreadable;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const TableKeys tableKeys = TableKeys::derive(*keys[i], salt);
        if (!tableKeys.isValid())
            continue;
        // Either keyed value tells the key: the password hash also when the MAC is damaged, the
        // MAC also for a table kept under another password.
        const TableHash given = tableKeys.passwordHash(password);
        const TableHash mac = tableKeys.metaMac(kFormat, t->nextRid_, count, t->fieldsBlob_, storedPassword, t->digest_);
        if (equalSecrets(given.data(), storedPassword.data(), given.size()) ||
            equalSecrets(mac.data(), storedMac.data(), mac.size()))
            return static_cast<int>(i);
    }
    return kOtherKey;
}

bool TableFile::open(const Text& recordPath, const Text& memoPath, const VaultKey& vaultKey, const Text& password,
                     std::unique_ptr<TableFile>& table, Text& error) {
    table.reset();
    std::unique_ptr<TableFile> t;
    if (!openFiles(recordPath, memoPath, t, error))
        return false;
    auto fail = [&](const Text& text) {
        error = text;
        return false;
    };
    int rc = SQLITE_OK;

    std::int64_t count = 0;
    TableSalt salt{};
    TableHash storedPassword{}, storedMac{};
    if (!t->readMeta(count, salt, storedPassword, storedMac, error))
        return false;
    t->keys_ = TableKeys::derive(vaultKey, salt);
    if (!t->keys_.isValid())
        return fail(outcome::cannotOpen());
    // The password hash is keyed by the vault key: another user's table fails here as well.
    const TableHash given = t->keys_.passwordHash(password);
    if (!equalSecrets(given.data(), storedPassword.data(), given.size()))
        return fail(outcome::badPassword());
    t->passwordHash_ = storedPassword;
    const TableHash mac = t->keys_.metaMac(kFormat, t->nextRid_, count, t->fieldsBlob_, t->passwordHash_, t->digest_);
    if (!equalSecrets(mac.data(), storedMac.data(), mac.size()) || t->nextRid_ < 1 || count < 0 ||
        count >= t->nextRid_ || !decodeFields(t->fieldsBlob_, t->fields_))
        return fail(outcome::damaged());
    for (std::size_t i = 0; i < t->fields_.size(); ++i)
        (t->fields_[i].type == kMemoFieldType ? t->memoFields_ : t->recordFields_).push_back(static_cast<int>(i));
    {
        Statement s;
        if (!s.prepare(t->db_, "SELECT format, salt FROM memo.meta WHERE id = 1"))
            return fail(sqlite::textForReadCode(sqlite3_errcode(t->db_)));
        rc = sqlite3_step(s.get());
        if (rc != SQLITE_ROW)
            return fail(rc == SQLITE_DONE ? outcome::damaged() : sqlite::textForReadCode(rc));
        const TableSalt& salt = t->keys_.salt();
        if (sqlite3_column_int64(s.get(), 0) != kFormat || sqlite3_column_type(s.get(), 1) != SQLITE_BLOB ||
            sqlite3_column_bytes(s.get(), 1) != static_cast<int>(salt.size()) ||
            std::memcmp(sqlite3_column_blob(s.get(), 1), salt.data(), salt.size()) != 0)
            return fail(outcome::damaged());
    }
    t->records_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 24)));
    if (!t->loadRecords(error))
        return false;
    if (static_cast<std::int64_t>(t->records_.size()) != count)
        return fail(outcome::damaged());
    if ((rc = sqlite::queryInt(t->db_, "PRAGMA main.data_version", t->recordVersion_)) != SQLITE_OK ||
        (rc = sqlite::queryInt(t->db_, "PRAGMA memo.data_version", t->memoVersion_)) != SQLITE_OK ||
        (rc = sqlite::exec(t->db_, "COMMIT")) != SQLITE_OK)
        return fail(sqlite::textForReadCode(rc));
    t->stamps_ = t->stamps();

    if ((rc = sqlite::configure(t->db_)) != SQLITE_OK)
        return fail(sqlite::textForReadCode(rc));
    if (!t->prepareStatements())
        return fail(outcome::damaged());
    error.clear();
    table = std::move(t);
    return true;
}

bool TableFile::readMeta(std::int64_t& count, TableSalt& salt, TableHash& storedPassword, TableHash& storedMac,
                         Text& error) {
    Statement s;
    if (!s.prepare(db_, "SELECT format, salt, fields, password, next_rid, count, digest, mac FROM main.meta WHERE id = 1")) {
        error = sqlite::textForReadCode(sqlite3_errcode(db_));
        return false;
    }
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? outcome::damaged() : sqlite::textForReadCode(rc);
        return false;
    }
    sqlite3_stmt* q = s.get();
    auto blobOf = [q](int column, std::size_t size, unsigned char* out) {
        if (sqlite3_column_type(q, column) != SQLITE_BLOB || static_cast<std::size_t>(sqlite3_column_bytes(q, column)) != size)
            return false;
        std::memcpy(out, sqlite3_column_blob(q, column), size);
        return true;
    };
    if (sqlite3_column_type(q, 0) != SQLITE_INTEGER || sqlite3_column_int64(q, 0) != kFormat ||
        sqlite3_column_type(q, 2) != SQLITE_BLOB || sqlite3_column_type(q, 4) != SQLITE_INTEGER ||
        sqlite3_column_type(q, 5) != SQLITE_INTEGER || !blobOf(1, salt.size(), salt.data()) ||
        !blobOf(3, storedPassword.size(), storedPassword.data()) || !blobOf(6, digest_.size(), digest_.data()) ||
        !blobOf(7, storedMac.size(), storedMac.data())) {
        error = outcome::damaged();
        return false;
    }
    fieldsBlob_ = QByteArray(static_cast<const char*>(sqlite3_column_blob(q, 2)), sqlite3_column_bytes(q, 2));
    nextRid_ = sqlite3_column_int64(q, 4);
    count = sqlite3_column_int64(q, 5);
    return true;
}

bool TableFile::prepareStatements() {
    auto& st = *(statements_ = std::make_unique<Statements>());
    return st.insertRecord.prepare(db_, "INSERT INTO main.records(rid, data) VALUES(?1, ?2)") &&
           st.insertMemo.prepare(db_, "INSERT INTO memo.memos(rid, data) VALUES(?1, ?2)") &&
           st.updateRecord.prepare(db_, "UPDATE main.records SET data = ?2 WHERE rid = ?1") &&
           st.updateMemo.prepare(db_, "UPDATE memo.memos SET data = ?2 WHERE rid = ?1") &&
           st.deleteRecord.prepare(db_, "DELETE FROM main.records WHERE rid = ?1") &&
           st.deleteMemo.prepare(db_, "DELETE FROM memo.memos WHERE rid = ?1") &&
           st.updateMeta.prepare(db_, "UPDATE main.meta SET password = ?1, next_rid = ?2, count = ?3,"
                                      " digest = ?4, mac = ?5 WHERE id = 1") &&
           st.begin.prepare(db_, "BEGIN IMMEDIATE") && st.commit.prepare(db_, "COMMIT") &&
           st.rollback.prepare(db_, "ROLLBACK") && st.recordVersion.prepare(db_, "PRAGMA main.data_version") &&
           st.memoVersion.prepare(db_, "PRAGMA memo.data_version");
}

bool TableFile::loadRecords(Text& error) {
    Statement records, memos;
    if (!records.prepare(db_, "SELECT rid, data FROM main.records ORDER BY rid") ||
        !memos.prepare(db_, "SELECT rid, data FROM memo.memos ORDER BY rid")) {
        error = sqlite::textForReadCode(sqlite3_errcode(db_));
        return false;
    }
    ScratchBytes plain;
    RowMark digest{};
    const std::size_t fieldCount = fields_.size();
    for (;;) {
        const int rcRecord = sqlite3_step(records.get());
        const int rcMemo = sqlite3_step(memos.get());
        if (rcRecord == SQLITE_DONE && rcMemo == SQLITE_DONE)
            break;
        if (rcRecord != SQLITE_ROW || rcMemo != SQLITE_ROW) {
            const int rc = rcRecord != SQLITE_ROW && rcRecord != SQLITE_DONE ? rcRecord : rcMemo;
            error = rc == SQLITE_ROW || rc == SQLITE_DONE ? outcome::damaged() : sqlite::textForReadCode(rc);
            return false;
        }
        Record r;
        r.rid = sqlite3_column_int64(records.get(), 0);
        if (sqlite3_column_type(records.get(), 0) != SQLITE_INTEGER || sqlite3_column_int64(memos.get(), 0) != r.rid ||
            r.rid < 1 || r.rid >= nextRid_ || sqlite3_column_type(records.get(), 1) != SQLITE_BLOB ||
            sqlite3_column_type(memos.get(), 1) != SQLITE_BLOB) {
            error = outcome::damaged();
            return false;
        }
        r.values.resize(fieldCount);
        const auto* recordBlob = static_cast<const unsigned char*>(sqlite3_column_blob(records.get(), 1));
        const auto recordSize = static_cast<std::size_t>(sqlite3_column_bytes(records.get(), 1));
        const auto* memoBlob = static_cast<const unsigned char*>(sqlite3_column_blob(memos.get(), 1));
        const auto memoSize = static_cast<std::size_t>(sqlite3_column_bytes(memos.get(), 1));
        bool ok = keys_.unseal(TableFileTag::Records, r.rid, recordBlob, recordSize, plain) &&
                  decodeRecordRow(plain, recordFields_, r.deleted, r.values);
        plain.wipe();
        ok = ok && keys_.unseal(TableFileTag::Memos, r.rid, memoBlob, memoSize, plain) &&
             decodeMemoRow(plain, memoFields_, r.values);
        plain.wipe();
        if (!ok) {
            wipeRecord(r);
            error = outcome::damaged();
            return false;
        }
        r.recordMark = keys_.rowMark(TableFileTag::Records, r.rid, recordBlob, recordSize);
        r.memoMark = keys_.rowMark(TableFileTag::Memos, r.rid, memoBlob, memoSize);
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        records_.push_back(std::move(r));
    }
    if (!equalSecrets(digest.data(), digest_.data(), digest.size())) {
        error = outcome::damaged();
        return false;
    }
    return true;
}

TableFile::~TableFile() {
    for (Record& r : records_)
        wipeRecord(r);
    records_.clear();
    keys_.wipe();
    statements_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

void TableFile::wipeRecord(Record& record) {
    for (Text& v : record.values)
        wipeText(v);
}

std::vector<FileStamp> TableFile::stamps() const {
    return {fileStamp(recordPath_), fileStamp(memoPath_)};
}

void TableFile::sealRecordRow(const TableKeys& keys, const Record& record, Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeRecordRow(record.deleted, record.values, recordFields_, plain);
    keys.seal(TableFileTag::Records, record.rid, plain, blob);
    mark = keys.rowMark(TableFileTag::Records, record.rid, blob.data(), blob.size());
}

void TableFile::sealMemoRow(const TableKeys& keys, const Record& record, Blob& blob, RowMark& mark) const {
    ScratchBytes plain;
    encodeMemoRow(record.values, memoFields_, plain);
    keys.seal(TableFileTag::Memos, record.rid, plain, blob);
    mark = keys.rowMark(TableFileTag::Memos, record.rid, blob.data(), blob.size());
}

int TableFile::writeMeta(const TableKeys& keys, std::int64_t nextRid, std::int64_t count, const RowMark& digest,
                         const TableHash& passwordHash) {
    const TableHash mac = keys.metaMac(kFormat, nextRid, count, fieldsBlob_, passwordHash, digest);
    Statement& s = statements_->updateMeta;
    s.bindBlob(1, passwordHash.data(), passwordHash.size());
    s.bindInt(2, nextRid);
    s.bindInt(3, count);
    s.bindBlob(4, digest.data(), digest.size());
    s.bindBlob(5, mac.data(), mac.size());
    const int rc = s.run();
    if (rc != SQLITE_DONE)
        return rc;
    return sqlite3_changes(db_) == 1 ? SQLITE_DONE : SQLITE_CORRUPT;
}

bool TableFile::begin(Text& error) {
    // Files written by someone else behind SQLite's back: drop the cached pages first, so that
    // what follows reads the files as they are now.
    const bool filesTouched = stamps() != stamps_;
    if (filesTouched)
        sqlite3_db_release_memory(db_);
    const int rc = statements_->begin.run();
    if (rc != SQLITE_DONE) {
        error = sqlite::textForWriteCode(rc);
        return false;
    }
    // Another program (or another store) committed to these files since they were read: the
    // records held here are out of date, and writing would overwrite its changes.
    auto version = [](Statement& s) {
        std::int64_t v = -1;
        if (sqlite3_step(s.get()) == SQLITE_ROW)
            v = sqlite3_column_int64(s.get(), 0);
        sqlite3_reset(s.get());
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
            error = outcome::shareConflict();
            return false;
        }
        recordVersion_ = recordVersion;
        memoVersion_ = memoVersion;
    }
    return true;
}

bool TableFile::filesHoldHeldState() {
    // Someone may have added SQL of their own since the table was opened.
    if (!sqlite::schemaIsExactlyOurs(db_))
        return false;
    Statement meta;
    if (!meta.prepare(db_, "SELECT mac FROM main.meta WHERE id = 1") || sqlite3_step(meta.get()) != SQLITE_ROW)
        return false;
    const TableHash expected = keys_.metaMac(kFormat, nextRid_, count(), fieldsBlob_, passwordHash_, digest_);
    if (sqlite3_column_type(meta.get(), 0) != SQLITE_BLOB ||
        static_cast<std::size_t>(sqlite3_column_bytes(meta.get(), 0)) != expected.size() ||
        !equalSecrets(static_cast<const unsigned char*>(sqlite3_column_blob(meta.get(), 0)), expected.data(),
                      expected.size()))
        return false;
    // Every row of both files, against the digest of the rows held here.
    RowMark digest{};
    for (const auto& [sql, tag] : {std::pair{"SELECT rid, data FROM main.records", TableFileTag::Records},
                                   std::pair{"SELECT rid, data FROM memo.memos", TableFileTag::Memos}}) {
        Statement rows;
        if (!rows.prepare(db_, sql))
            return false;
        int n = 0;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(rows.get(), 1));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1));
            if (!blob || size < kRowNonceSize + kRowTagSize)
                return false;
            xorInto(digest, keys_.rowMark(tag, sqlite3_column_int64(rows.get(), 0), blob, size));
            ++n;
        }
        if (rc != SQLITE_DONE || n != count())
            return false;
    }
    return equalSecrets(digest.data(), digest_.data(), digest.size());
}

bool TableFile::commit(Text& error) {
    const int rc = statements_->commit.run();
    if (rc == SQLITE_DONE) {
        stamps_ = stamps();
        return true;
    }
    return fail(rc, error);
}

bool TableFile::fail(int rc, Text& error) {
    error = sqlite::textForWriteCode(rc);
    rollback();
    return false;
}

void TableFile::rollback() {
    if (!sqlite3_get_autocommit(db_))
        statements_->rollback.run();
    removeStaleSuperJournals(recordPath_, memoPath_);
}

bool TableFile::add(const QList<QList<Text>>& rows, Text& error) {
    std::vector<Record> fresh;
    fresh.reserve(static_cast<std::size_t>(rows.size()));
    RowMark digest = digest_;
    Blob recordBlob, memoBlob;
    auto forget = [&] {
        for (Record& r : fresh)
            wipeRecord(r);
        return false;
    };
    if (!begin(error))
        return false;
    for (const QList<Text>& values : rows) {
        Record r;
        r.rid = nextRid_ + static_cast<std::int64_t>(fresh.size());
        r.values.resize(fields_.size());
        for (std::size_t i = 0; i < fields_.size() && i < static_cast<std::size_t>(values.size()); ++i)
            r.values[i] = values[static_cast<qsizetype>(i)];
        sealRecordRow(keys_, r, recordBlob, r.recordMark);
        sealMemoRow(keys_, r, memoBlob, r.memoMark);
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        fresh.push_back(std::move(r));
        int rc = sqlite::runChange(db_, statements_->insertRecord, fresh.back().rid, &recordBlob);
        if (rc == SQLITE_DONE)
            rc = sqlite::runChange(db_, statements_->insertMemo, fresh.back().rid, &memoBlob);
        if (rc != SQLITE_DONE)
            return fail(rc, error) || forget();
    }
    const auto added = static_cast<std::int64_t>(fresh.size());
    const int rc = writeMeta(keys_, nextRid_ + added, count() + added, digest, passwordHash_);
    if (rc != SQLITE_DONE)
        return fail(rc, error) || forget();
    if (!commit(error))
        return forget();
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    nextRid_ += added;
    digest_ = digest;
    return true;
}

bool TableFile::setValues(int index, const std::vector<std::pair<int, Text>>& values, Text& error) {
    Record& current = records_[static_cast<std::size_t>(index)];
    Record changed;
    changed.rid = current.rid;
    changed.deleted = current.deleted;
    changed.values = current.values;
    bool recordChanged = false;
    bool memoChanged = false;
    for (const auto& [field, value] : values) {
        const auto f = static_cast<std::size_t>(field);
        if (changed.values[f] == value)
            continue;
        changed.values[f] = value;
        (fields_[f].type == kMemoFieldType ? memoChanged : recordChanged) = true;
    }
    auto forget = [&] {
        wipeRecord(changed);
        return false;
    };
    // Rewriting values with themselves changes nothing on disk: skip the durable commit.
    if (!recordChanged && !memoChanged) {
        forget();
        return true;
    }
    Blob recordBlob, memoBlob;
    RowMark recordMark = current.recordMark;
    RowMark memoMark = current.memoMark;
    RowMark digest = digest_;
    if (recordChanged) {
        sealRecordRow(keys_, changed, recordBlob, recordMark);
        xorInto(digest, current.recordMark);
        xorInto(digest, recordMark);
    }
    if (memoChanged) {
        sealMemoRow(keys_, changed, memoBlob, memoMark);
        xorInto(digest, current.memoMark);
        xorInto(digest, memoMark);
    }
    if (!begin(error))
        return forget();
    // Every field of one call lands in one transaction: an entry is never left half changed.
    int rc = SQLITE_DONE;
    if (recordChanged)
        rc = sqlite::runChange(db_, statements_->updateRecord, current.rid, &recordBlob);
    if (rc == SQLITE_DONE && memoChanged)
        rc = sqlite::runChange(db_, statements_->updateMemo, current.rid, &memoBlob);
    if (rc == SQLITE_DONE)
        rc = writeMeta(keys_, nextRid_, count(), digest, passwordHash_);
    if (rc != SQLITE_DONE)
        return fail(rc, error) || forget();
    if (!commit(error))
        return forget();
    wipeRecord(current);
    changed.recordMark = recordMark;
    changed.memoMark = memoMark;
    current = std::move(changed);
    digest_ = digest;
    return true;
}

bool TableFile::markDeleted(const std::vector<int>& indices, Text& error) {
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
        Change c{static_cast<std::size_t>(i), {}, {}};
        sealRecordRow(keys_, marked, c.blob, c.mark);
        wipeRecord(marked);
        xorInto(digest, current.recordMark);
        xorInto(digest, c.mark);
        changes.push_back(std::move(c));
    }
    if (changes.empty())
        return true;
    if (!begin(error))
        return false;
    for (const Change& c : changes) {
        const int rc = sqlite::runChange(db_, statements_->updateRecord, records_[c.index].rid, &c.blob);
        if (rc != SQLITE_DONE)
            return fail(rc, error);
    }
    const int rc = writeMeta(keys_, nextRid_, count(), digest, passwordHash_);
    if (rc != SQLITE_DONE)
        return fail(rc, error);
    if (!commit(error))
        return false;
    for (const Change& c : changes) {
        records_[c.index].deleted = true;
        records_[c.index].recordMark = c.mark;
    }
    digest_ = digest;
    return true;
}

bool TableFile::purgeDeleted(const std::vector<int>& alsoRemove, Text& error) {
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
        ++removed;
    }
    if (removed == 0)
        return true;
    if (!begin(error))
        return false;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!gone[i])
            continue;
        int rc = sqlite::runChange(db_, statements_->deleteRecord, records_[i].rid, nullptr);
        if (rc == SQLITE_DONE)
            rc = sqlite::runChange(db_, statements_->deleteMemo, records_[i].rid, nullptr);
        if (rc != SQLITE_DONE)
            return fail(rc, error);
    }
    const int rc = writeMeta(keys_, nextRid_, count() - removed, digest, passwordHash_);
    if (rc != SQLITE_DONE)
        return fail(rc, error);
    if (!commit(error))
        return false;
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
    return true;
}

bool TableFile::setPassword(const Text& password, Text& error) {
    const TableHash pwHash = keys_.passwordHash(password);
    if (!begin(error))
        return false;
    const int rc = writeMeta(keys_, nextRid_, count(), digest_, pwHash);
    if (rc != SQLITE_DONE)
        return fail(rc, error);
    if (!commit(error))
        return false;
    passwordHash_ = pwHash;
    return true;
}

bool TableFile::reseal(const VaultKey& newVaultKey, const Text& password, Text& error) {
    // Only the table's own password may carry it over to the new key.
    const TableHash current = keys_.passwordHash(password);
    if (!equalSecrets(current.data(), passwordHash_.data(), current.size())) {
        error = outcome::badPassword();
        return false;
    }
    // The same salt: the table keeps its name in every derivation, only the vault key changes.
    TableKeys keys = TableKeys::derive(newVaultKey, keys_.salt());
    if (!keys.isValid()) {
        error = outcome::noVaultKey();
        return false;
    }
    const TableHash pwHash = keys.passwordHash(password);
    std::vector<std::pair<RowMark, RowMark>> marks(records_.size());
    RowMark digest{};
    if (!begin(error))
        return false;
    Blob recordBlob, memoBlob;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        sealRecordRow(keys, r, recordBlob, marks[i].first);
        sealMemoRow(keys, r, memoBlob, marks[i].second);
        xorInto(digest, marks[i].first);
        xorInto(digest, marks[i].second);
        int rc = sqlite::runChange(db_, statements_->updateRecord, r.rid, &recordBlob);
        if (rc == SQLITE_DONE)
            rc = sqlite::runChange(db_, statements_->updateMemo, r.rid, &memoBlob);
        if (rc != SQLITE_DONE)
            return fail(rc, error);
    }
    const int rc = writeMeta(keys, nextRid_, count(), digest, pwHash);
    if (rc != SQLITE_DONE)
        return fail(rc, error);
    if (!commit(error))
        return false;
    keys_ = std::move(keys);
    passwordHash_ = pwHash;
    digest_ = digest;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        records_[i].recordMark = marks[i].first;
        records_[i].memoMark = marks[i].second;
    }
    return true;
}

}  // namespace norvik
