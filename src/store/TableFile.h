#pragma once
// One category table on disk: name.edb (records) and name.edt (memo fields), two SQLite databases
// that change together in one transaction. Values exist on disk only as XChaCha20-Poly1305
// ciphertext under keys derived from the owner's vault key; the decrypted records are held here
// in storage order. Every change is committed before the in-memory state follows it.
//
// Layout of name.edb
//   meta(id = 1, format, salt, fields, password, next_rid, count, digest, mac)
//     salt      16 random bytes made at creation; names the table in every derivation
//     fields    the declared field list (type, width, name), widths kept as declared
//     password  keyed hash of the table password ("" when it has none)
//     next_rid  the record id the next record gets; ids are never reused
//     count     the number of records
//     digest    XOR of a keyed hash (SipHash-2-4, 128 bits) of every row of both files, so a
//               deleted, duplicated or rolled-back row shows up on open
//     mac       keyed hash over all columns above
//   records(rid INTEGER PRIMARY KEY, data)   rid is the storage order; data = nonce || sealed
//     (deleted flag, then every text field as length + bytes)
// Layout of name.edt
//   meta(id = 1, format, salt)               salt equal to the .edb's
//   memos(rid INTEGER PRIMARY KEY, data)     one row per record: every memo field
// The associated data of every seal is a tag of the file, the table salt and the rid.
// Keys: table key = BLAKE2b-256 keyed by the vault key over a label and the salt; from it
// crypto_kdf derives the seal key (XChaCha20-Poly1305), the authentication key (password hash,
// meta MAC, both keyed BLAKE2b) and the row-mark key.
#include "crypto/VaultKey.h"
#include "store/SharedState.h"

#include <QList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norvik {

namespace tableText {
// Outcome texts of the table files beyond the fixed ones of the store.
Text damaged();         // "数据库文件已损坏"
Text invalidPath();     // "无效的路径"
Text shareConflict();   // "访问文件时产生共享冲突"
Text badPassword();     // "未提供数据库访问密码或提供了错误的密码"
Text fileNotFound();    // "指定文件未找到"
Text writeFailed();     // "写入数据库文件失败"
Text badFields();       // "无效的字段定义"
Text cannotOpen();      // "无法打开数据库文件"
}  // namespace tableText

class TableFile {
public:
    using Mark = std::array<unsigned char, 16>;

    struct Record {
        std::int64_t rid = 0;
        bool deleted = false;
        Mark recordMark{};  // keyed hash of the .edb row
        Mark memoMark{};    // keyed hash of the .edt row
        std::vector<Text> values;  // in field order
    };

    // Writes an empty pair protected by password ("" for none), replacing what is there, and
    // leaves it closed. "" on success, otherwise the outcome text; on failure both files are as
    // they were.
    static Text create(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                       const VaultKey& vaultKey, const Text& password);
    // Opens, checks the password and every seal, and loads all records. nullptr with the
    // outcome text in error when the table cannot be opened.
    static std::unique_ptr<TableFile> open(const Text& recordPath, const Text& memoPath,
                                           const VaultKey& vaultKey, const Text& password,
                                           Text& error);

    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const std::vector<FieldDef>& fields() const { return fields_; }
    int count() const { return static_cast<int>(records_.size()); }
    const Record& record(int index) const { return records_[static_cast<std::size_t>(index)]; }

    // Each returns false with the outcome text in error; memory changes only after a commit.
    // Appends the records in one transaction; each row's values in field order.
    bool add(const QList<QList<Text>>& rows, Text& error);
    // Sets fields (index, value) of one record in one transaction.
    bool setValues(int index, const std::vector<std::pair<int, Text>>& values, Text& error);
    // indices ascending; records already marked are left alone.
    bool markDeleted(const std::vector<int>& indices, Text& error);
    // Removes the marked records and those of alsoRemove (ascending indices), in one transaction.
    bool purgeDeleted(Text& error, const std::vector<int>& alsoRemove = {});
    bool setPassword(const Text& password, Text& error);

private:
    TableFile() = default;
    struct Statements;

    bool loadRecords(Text& error);
    bool sealRecordRow(const Record& record, std::vector<unsigned char>& blob, Mark& mark) const;
    bool sealMemoRow(const Record& record, std::vector<unsigned char>& blob, Mark& mark) const;
    bool writeMeta(std::int64_t nextRid, std::int64_t count, const Mark& digest,
                   const std::array<unsigned char, 32>& passwordHash);
    bool begin(Text& error);
    // True when the files hold exactly the records held here (meta row and every row's mark).
    bool filesHoldHeldState();
    bool commit(Text& error);
    void rollback();
    Text failureText() const;
    void wipeRecord(Record& record);

    std::vector<std::int64_t> stamps_;  // the files' identity, size and change time after our last commit
    std::int64_t recordVersion_ = 0;  // PRAGMA data_version of each file as last read
    std::int64_t memoVersion_ = 0;
    int lastRc_ = 0;  // result code of the latest failing SQLite step

    sqlite3* db_ = nullptr;
    std::unique_ptr<Statements> statements_;
    std::vector<FieldDef> fields_;
    std::vector<int> recordFields_;  // indices of fields kept in .edb
    std::vector<int> memoFields_;    // indices of fields kept in .edt
    QByteArray fieldsBlob_;
    std::array<unsigned char, 16> salt_{};
    std::array<unsigned char, 32> sealKey_{};
    std::array<unsigned char, 32> authKey_{};
    std::array<unsigned char, 16> markKey_{};
    std::array<unsigned char, 32> passwordHash_{};
    std::int64_t nextRid_ = 1;
    Mark digest_{};
    std::vector<Record> records_;
};

}  // namespace norvik
