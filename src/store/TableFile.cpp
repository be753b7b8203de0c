#include "store/TableFile.h"

#include "platform/FileSystem.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sodium.h>
#include <sqlite3.h>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace norvik {

namespace tableText {
Text damaged() { return "数据库文件已损坏"_t; }
Text invalidPath() { return "无效的路径"_t; }
Text shareConflict() { return "访问文件时产生共享冲突"_t; }
Text badPassword() { return "未提供数据库访问密码或提供了错误的密码"_t; }
Text fileNotFound() { return "指定文件未找到"_t; }
Text writeFailed() { return "写入数据库文件失败"_t; }
Text badFields() { return "无效的字段定义"_t; }
Text cannotOpen() { return "无法打开数据库文件"_t; }
}  // namespace tableText

namespace {

constexpr int kFormat = 1;
// PRAGMA application_id of the two files ("NVDB", "NVDT"): a swapped or foreign file is
// recognised before anything else is read.
constexpr int kRecordFileId = 0x4E564442;
constexpr int kMemoFileId = 0x4E564454;
constexpr unsigned char kRecordFileTag = 'B';
constexpr unsigned char kMemoFileTag = 'T';
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kTextType = 10;
constexpr int kMemoType = 12;

using Key = std::array<unsigned char, 32>;
using Salt = std::array<unsigned char, 16>;
using Mark = TableFile::Mark;
using Bytes = std::vector<unsigned char>;

QByteArray utf8Path(const Text& path) {
    return nativePath(path).toUtf8();
}

std::filesystem::path fsPath(const Text& path) {
#ifdef _WIN32
    return std::filesystem::path(nativePath(path).toStdWString());
#else
    return std::filesystem::path(nativePath(path).toStdString());
#endif
}

// Plaintext scratch that is zeroed however the scope is left.
struct Scratch {
    Bytes bytes;
    ~Scratch() { wipe(); }
    void wipe() {
        if (!bytes.empty())
            sodium_memzero(bytes.data(), bytes.size());
        bytes.clear();
    }
};

void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void putU64(unsigned char* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool getU32(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
    if (end - p < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    p += 4;
    return true;
}

void putText(Bytes& out, const Text& text) {
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.constData(), text.constData() + text.size());
}

bool getText(const unsigned char*& p, const unsigned char* end, Text& text) {
    std::uint32_t size = 0;
    if (!getU32(p, end, size) || static_cast<std::uint64_t>(end - p) < size)
        return false;
    text = Text(reinterpret_cast<const char*>(p), static_cast<qsizetype>(size));
    p += size;
    return true;
}

QByteArray encodeFields(const std::vector<FieldDef>& fields) {
    Bytes out;
    putU32(out, static_cast<std::uint32_t>(fields.size()));
    for (const FieldDef& f : fields) {
        putU32(out, static_cast<std::uint32_t>(f.type));
        putU32(out, static_cast<std::uint32_t>(f.maxTextLength));
        putText(out, f.name);
    }
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

bool decodeFields(const QByteArray& blob, std::vector<FieldDef>& fields) {
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* end = p + blob.size();
    std::uint32_t n = 0;
    if (!getU32(p, end, n) || n == 0 || n > 4096)
        return false;
    fields.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        FieldDef f;
        std::uint32_t type = 0, width = 0;
        if (!getU32(p, end, type) || !getU32(p, end, width) || !getText(p, end, f.name))
            return false;
        f.type = static_cast<int>(type);
        f.maxTextLength = static_cast<int>(width);
        if ((f.type != kTextType && f.type != kMemoType) || f.name.isEmpty())
            return false;
        fields.push_back(std::move(f));
    }
    return p == end;
}

using MarkKey = std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES>;

// Table key = BLAKE2b keyed by the vault key over a label and the table's salt; the seal key,
// the authentication key (password hash, meta MAC) and the row-mark key come from it by
// crypto_kdf with distinct ids.
void deriveKeys(const VaultKey& vaultKey, const Salt& salt, Key& sealKey, Key& authKey, MarkKey& markKey) {
    static const char label[] = "Norvik table key v1";
    Key tableKey{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, vaultKey.data(), VaultKey::kSize, tableKey.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&state, salt.data(), salt.size());
    crypto_generichash_final(&state, tableKey.data(), tableKey.size());
    crypto_kdf_derive_from_key(sealKey.data(), sealKey.size(), 1, "NvTable1", tableKey.data());
    crypto_kdf_derive_from_key(authKey.data(), authKey.size(), 2, "NvTable1", tableKey.data());
    crypto_kdf_derive_from_key(markKey.data(), markKey.size(), 3, "NvTable1", tableKey.data());
    sodium_memzero(tableKey.data(), tableKey.size());
    sodium_memzero(&state, sizeof state);
}

Key passwordHash(const Key& authKey, const Text& password) {
    static const char label[] = "table password";
    Key out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, authKey.data(), authKey.size(), out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.constData()),
                              static_cast<unsigned long long>(password.size()));
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

Key metaMac(const Key& authKey, const Salt& salt, const QByteArray& fieldsBlob, const Key& pwHash,
            std::int64_t nextRid, std::int64_t count, const Mark& digest) {
    static const char label[] = "table meta";
    unsigned char numbers[24];
    putU64(numbers, kFormat);
    putU64(numbers + 8, static_cast<std::uint64_t>(nextRid));
    putU64(numbers + 16, static_cast<std::uint64_t>(count));
    unsigned char fieldsSize[8];
    putU64(fieldsSize, static_cast<std::uint64_t>(fieldsBlob.size()));
    Key out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, authKey.data(), authKey.size(), out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&state, numbers, sizeof numbers);
    crypto_generichash_update(&state, salt.data(), salt.size());
    crypto_generichash_update(&state, fieldsSize, sizeof fieldsSize);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(fieldsBlob.constData()),
                              static_cast<unsigned long long>(fieldsBlob.size()));
    crypto_generichash_update(&state, pwHash.data(), pwHash.size());
    crypto_generichash_update(&state, digest.data(), digest.size());
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

// Binds a seal to its file, its table and its record: moved or swapped bytes fail to open.
std::array<unsigned char, 28> associatedData(unsigned char fileTag, const Salt& salt, std::int64_t rid) {
    std::array<unsigned char, 28> ad{};
    ad[0] = 'N';
    ad[1] = 'V';
    ad[2] = '1';
    ad[3] = fileTag;
    std::memcpy(ad.data() + 4, salt.data(), salt.size());
    putU64(ad.data() + 20, static_cast<std::uint64_t>(rid));
    return ad;
}

// A keyed hash (SipHash-2-4, 128-bit) of one stored row; its nonce and tag stand for the whole
// seal. The XOR of all marks is kept in the authenticated meta row: a row removed, added or put
// back in an older version changes it, and without the key nobody can make it match again.
Mark rowMark(const MarkKey& markKey, unsigned char fileTag, std::int64_t rid, const unsigned char* blob,
             std::size_t blobSize) {
    unsigned char in[1 + 8 + kNonceSize + kTagSize];
    in[0] = fileTag;
    putU64(in + 1, static_cast<std::uint64_t>(rid));
    std::memcpy(in + 9, blob, kNonceSize);
    std::memcpy(in + 9 + kNonceSize, blob + blobSize - kTagSize, kTagSize);
    Mark out{};
    static_assert(sizeof(Mark) == crypto_shorthash_siphashx24_BYTES);
    crypto_shorthash_siphashx24(out.data(), in, sizeof in, markKey.data());
    return out;
}

void xorInto(Mark& a, const Mark& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] ^= b[i];
}

void seal(const Key& key, unsigned char fileTag, const Salt& salt, std::int64_t rid,
          const Bytes& plain, Bytes& blob) {
    const auto ad = associatedData(fileTag, salt, rid);
    blob.resize(kNonceSize + plain.size() + kTagSize);
    randombytes_buf(blob.data(), kNonceSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kNonceSize, &sealedSize, plain.data(),
                                               plain.size(), ad.data(), ad.size(), nullptr,
                                               blob.data(), key.data());
}

bool unseal(const Key& key, unsigned char fileTag, const Salt& salt, std::int64_t rid,
            const unsigned char* blob, std::size_t blobSize, Bytes& plain) {
    if (blobSize < kNonceSize + kTagSize)
        return false;
    const auto ad = associatedData(fileTag, salt, rid);
    plain.resize(blobSize - kNonceSize - kTagSize);
    unsigned long long plainSize = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainSize, nullptr,
                                                      blob + kNonceSize, blobSize - kNonceSize,
                                                      ad.data(), ad.size(), blob, key.data()) == 0;
}

int primary(int rc) {
    return rc & 0xff;
}

// The outcome text of a failing SQLite call. While a table is read, anything but a lock or an
// unopenable path means the files are not what we wrote.
Text textForReadCode(int rc) {
    switch (primary(rc)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return tableText::shareConflict();
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return tableText::cannotOpen();
    default:
        return tableText::damaged();
    }
}

Text textForCode(int rc) {
    switch (primary(rc)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return tableText::shareConflict();
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:
    case SQLITE_MISMATCH:
        return tableText::damaged();
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return tableText::invalidPath();
    default:
        return tableText::writeFailed();
    }
}

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    bool prepare(sqlite3* db, const char* sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }
    void bindInt(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bindBlob(int i, const void* data, std::size_t size) {
        // A zero-length blob must still be a blob, never NULL.
        static const unsigned char empty = 0;
        sqlite3_bind_blob64(stmt_, i, size ? data : &empty, size, SQLITE_STATIC);
    }
    void bindText(int i, const QByteArray& text) {
        sqlite3_bind_text64(stmt_, i, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // Runs a statement that returns no rows; the result code of the step.
    int run() {
        const int rc = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return rc;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One integer from a PRAGMA or query; the result code of the failure otherwise.
int queryInt(sqlite3* db, const char* sql, std::int64_t& value) {
    Statement s;
    if (!s.prepare(db, sql))
        return sqlite3_errcode(db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    value = sqlite3_column_int64(s.get(), 0);
    return SQLITE_OK;
}

// What the file system says of the two files of a connection: a copy written over a file in
// place changes its change time even when SQLite's own change counter happens to match.
std::vector<std::int64_t> fileStamps(sqlite3* db) {
    std::vector<std::int64_t> stamps;
    for (const char* schema : {"main", "memo"}) {
        const char* name = sqlite3_db_filename(db, schema);
        if (!name || !*name) {
            stamps.insert(stamps.end(), {-1, -1, -1, -1, -1});
            continue;
        }
#ifdef _WIN32
        std::error_code ec;
        const auto size = std::filesystem::file_size(name, ec);
        const auto written = std::filesystem::last_write_time(name, ec).time_since_epoch().count();
        stamps.insert(stamps.end(), {0, 0, static_cast<std::int64_t>(size), static_cast<std::int64_t>(written), 0});
#else
        struct stat st {};
        if (::stat(name, &st) != 0) {
            stamps.insert(stamps.end(), {-1, -1, -1, -1, -1});
            continue;
        }
        stamps.insert(stamps.end(), {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                                     static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                                     static_cast<std::int64_t>(st.st_ctim.tv_nsec)});
#endif
    }
    return stamps;
}

// SQLite's structural check of one attached file: a malformed page that reads well enough
// would otherwise be written on and made worse by the next change.
bool structureIsSound(sqlite3* db, const char* sql) {
    Statement s;
    if (!s.prepare(db, sql) || sqlite3_step(s.get()) != SQLITE_ROW)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return text && std::strcmp(text, "ok") == 0 && sqlite3_step(s.get()) == SQLITE_DONE;
}

int attachMemo(sqlite3* db, const Text& memoPath) {
    Statement s;
    if (!s.prepare(db, "ATTACH DATABASE ?1 AS memo"))
        return sqlite3_errcode(db);
    s.bindText(1, utf8Path(memoPath));
    const int rc = s.run();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Both files change together (one transaction over the attached pair, super-journal commit),
// durably, and freed pages are zeroed so no old bytes linger.
int configure(sqlite3* db) {
    static const char* const pragmas[] = {
        "PRAGMA main.journal_mode=DELETE", "PRAGMA memo.journal_mode=DELETE",
        "PRAGMA main.synchronous=FULL",    "PRAGMA memo.synchronous=FULL",
        "PRAGMA main.secure_delete=ON",    "PRAGMA memo.secure_delete=ON",
    };
    for (const char* sql : pragmas) {
        const int rc = exec(db, sql);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

void harden(sqlite3* db) {
    // The files may come from anywhere: no schema tricks, extra checks while reading pages.
    int unused = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
    exec(db, "PRAGMA cell_size_check=ON");
}

Text quoted(const QByteArray& name) {
    QByteArray q = name;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Drops every table and view of one schema of the pair; the rest of the file is reused.
int dropAll(sqlite3* db, const char* schema) {
    std::vector<std::pair<QByteArray, QByteArray>> objects;
    {
        Statement s;
        const QByteArray sql = QByteArray("SELECT type, name FROM ") + schema +
                               ".sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%'";
        if (!s.prepare(db, sql.constData()))
            return sqlite3_errcode(db);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
        }
        if (rc != SQLITE_DONE)
            return rc;
    }
    for (const auto& [type, name] : objects) {
        const QByteArray sql = "DROP " + type.toUpper() + " IF EXISTS " + schema + "." + quoted(name);
        const int rc = exec(db, sql.constData());
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { close(); }
    void close() {
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }
};

// Writes the empty table into the pair, in one transaction. SQLITE_OK or the failing code.
int writeEmptyPair(const Text& recordPath, const Text& memoPath, const std::vector<FieldDef>& fields,
                   const VaultKey& vaultKey, const Text& password, bool replace) {
    Connection c;
    int rc = sqlite3_open_v2(utf8Path(recordPath).constData(), &c.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    harden(c.db);
    if ((rc = attachMemo(c.db, memoPath)) != SQLITE_OK || (rc = configure(c.db)) != SQLITE_OK)
        return rc;
    if ((rc = exec(c.db, "BEGIN IMMEDIATE")) != SQLITE_OK)
        return rc;
    auto fail = [&](int code) {
        exec(c.db, "ROLLBACK");
        return code;
    };
    if (replace && ((rc = dropAll(c.db, "main")) != SQLITE_OK || (rc = dropAll(c.db, "memo")) != SQLITE_OK))
        return fail(rc);
    static const char schema[] =
        "CREATE TABLE main.meta(id INTEGER PRIMARY KEY CHECK (id = 1), format INTEGER NOT NULL,"
        " salt BLOB NOT NULL, fields BLOB NOT NULL, password BLOB NOT NULL,"
        " next_rid INTEGER NOT NULL, count INTEGER NOT NULL, digest BLOB NOT NULL, mac BLOB NOT NULL);"
        "CREATE TABLE main.records(rid INTEGER PRIMARY KEY, data BLOB NOT NULL);"
        "CREATE TABLE memo.meta(id INTEGER PRIMARY KEY CHECK (id = 1), format INTEGER NOT NULL,"
        " salt BLOB NOT NULL);"
        "CREATE TABLE memo.memos(rid INTEGER PRIMARY KEY, data BLOB NOT NULL);"
        "PRAGMA main.application_id=1314276418;"
        "PRAGMA memo.application_id=1314276436;"
        "PRAGMA main.user_version=1;"
        "PRAGMA memo.user_version=1;";
    static_assert(kRecordFileId == 1314276418 && kMemoFileId == 1314276436);
    if ((rc = exec(c.db, schema)) != SQLITE_OK)
        return fail(rc);

    Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    Key sealKey{}, authKey{};
    MarkKey markKey{};
    deriveKeys(vaultKey, salt, sealKey, authKey, markKey);
    const QByteArray fieldsBlob = encodeFields(fields);
    const Key pwHash = passwordHash(authKey, password);
    const Mark digest{};
    const Key mac = metaMac(authKey, salt, fieldsBlob, pwHash, 1, 0, digest);
    sodium_memzero(sealKey.data(), sealKey.size());
    sodium_memzero(authKey.data(), authKey.size());
    sodium_memzero(markKey.data(), markKey.size());
    {
        Statement s;
        if (!s.prepare(c.db, "INSERT INTO main.meta(id, format, salt, fields, password, next_rid, count,"
                             " digest, mac) VALUES(1, ?1, ?2, ?3, ?4, 1, 0, ?5, ?6)"))
            return fail(sqlite3_errcode(c.db));
        s.bindInt(1, kFormat);
        s.bindBlob(2, salt.data(), salt.size());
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
        s.bindBlob(2, salt.data(), salt.size());
        if ((rc = s.run()) != SQLITE_DONE)
            return fail(rc);
    }
    if ((rc = exec(c.db, "COMMIT")) != SQLITE_OK)
        return fail(rc);
    if (replace) {
        // The old contents are zeroed already (secure_delete); shrink the files back. The
        // logical contents do not change, so an interrupted vacuum loses nothing.
        exec(c.db, "VACUUM main");
        exec(c.db, "VACUUM memo");
    }
    return SQLITE_OK;
}

// Removes the super-journals ("name.edb-mj…") of the database at path.
void removeSuperJournalsOf(const std::filesystem::path& path) {
    std::error_code ec;
    const std::string prefix = path.filename().string() + "-mj";
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
}

// A commit over both files that fails part-way (a full disk) can leave its super-journal
// behind once the rollback is done; with no child journal left it is of no use to recovery,
// and would otherwise pile up in the user's folder.
void removeStaleSuperJournals(sqlite3* db) {
    const char* main = sqlite3_db_filename(db, "main");
    const char* memo = sqlite3_db_filename(db, "memo");
    if (!main || !*main)
        return;
    std::error_code ec;
    if (std::filesystem::exists(std::string(main) + "-journal", ec) ||
        (memo && *memo && std::filesystem::exists(std::string(memo) + "-journal", ec)))
        return;
    removeSuperJournalsOf(std::filesystem::path(main));
}

void removeQuietly(const Text& path) {
    std::error_code ec;
    std::filesystem::remove(fsPath(path), ec);
    std::filesystem::remove(fsPath(path + "-journal"), ec);
    removeSuperJournalsOf(fsPath(path));
}

// Runs one row change that must touch exactly one row: SQLITE_DONE, or the failing code
// (SQLITE_CORRUPT when the row this change is for is gone: the file was altered behind our back).
int runChange(sqlite3* db, Statement& s, std::int64_t rid, const Bytes* blob) {
    s.bindInt(1, rid);
    if (blob)
        s.bindBlob(2, blob->data(), blob->size());
    const int rc = s.run();
    if (rc != SQLITE_DONE)
        return rc;
    return sqlite3_changes(db) == 1 ? SQLITE_DONE : SQLITE_CORRUPT;
}

}  // namespace

struct TableFile::Statements {
    Statement insertRecord, insertMemo, updateRecord, updateMemo, deleteRecord, deleteMemo,
        updateMeta, begin, commit, rollback, recordVersion, memoVersion;
};

Text TableFile::create(const Text& recordPath, const Text& memoPath,
                       const std::vector<FieldDef>& fields, const VaultKey& vaultKey, const Text& password) {
    if (sodium_init() < 0)
        return tableText::writeFailed();
    if (fields.empty())
        return tableText::badFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        if (f.name.isEmpty() || (f.type != kTextType && f.type != kMemoType))
            return tableText::badFields();
        for (std::size_t j = 0; j < i; ++j)
            if (toQString(fields[j].name).compare(toQString(f.name), Qt::CaseInsensitive) == 0)
                return tableText::badFields();
    }
    if (directoryExists(recordPath) || directoryExists(memoPath))
        return tableText::invalidPath();

    const bool recordExisted = fileExists(recordPath);
    const bool memoExisted = fileExists(memoPath);
    if (recordExisted || memoExisted) {
        const int rc = writeEmptyPair(recordPath, memoPath, fields, vaultKey, password, true);
        if (rc == SQLITE_OK)
            return Text();
        const int code = primary(rc);
        const bool unreadable = code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR ||
                                code == SQLITE_FORMAT;
        if (!unreadable) {
            if (!recordExisted)
                removeQuietly(recordPath);
            if (!memoExisted)
                removeQuietly(memoPath);
            return textForCode(rc) == tableText::damaged() ? tableText::writeFailed() : textForCode(rc);
        }
    }

    // A new table (or one over files that are no database we can change in a transaction) is
    // built beside under names no listing matches and moved into place, the memo file first:
    // the table file appears last and whole, so a crash never leaves a category that cannot open.
    const Text suffix = ".~new" + QByteArray::number(QRandomGenerator::system()->generate(), 16);
    const Text newRecord = recordPath + suffix;
    const Text newMemo = memoPath + suffix;
    const int rc = writeEmptyPair(newRecord, newMemo, fields, vaultKey, password, false);
    std::error_code ec;
    if (rc == SQLITE_OK) {
        std::filesystem::rename(fsPath(newMemo), fsPath(memoPath), ec);
        if (!ec)
            std::filesystem::rename(fsPath(newRecord), fsPath(recordPath), ec);
    }
    removeQuietly(newRecord);
    removeQuietly(newMemo);
    if (rc != SQLITE_OK || ec) {
        if (!recordExisted && !fileExists(recordPath) && !memoExisted)
            removeQuietly(memoPath);
        return rc != SQLITE_OK && textForCode(rc) != tableText::damaged() ? textForCode(rc) : tableText::writeFailed();
    }
    return Text();
}

std::unique_ptr<TableFile> TableFile::open(const Text& recordPath, const Text& memoPath,
                                           const VaultKey& vaultKey, const Text& password, Text& error) {
    if (sodium_init() < 0) {
        error = tableText::damaged();
        return nullptr;
    }
    if (!fileExists(recordPath)) {
        error = tableText::fileNotFound();
        return nullptr;
    }
    // A table without its memo file has lost data.
    if (!fileExists(memoPath)) {
        error = tableText::damaged();
        return nullptr;
    }
    std::unique_ptr<TableFile> t(new TableFile);
    // Only the GUI thread uses a table: no connection mutex.
    int rc = sqlite3_open_v2(utf8Path(recordPath).constData(), &t->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = textForReadCode(rc);
        return nullptr;
    }
    harden(t->db_);
    // Without SQLITE_OPEN_CREATE the attach never makes a missing file.
    if ((rc = attachMemo(t->db_, memoPath)) != SQLITE_OK) {
        error = textForReadCode(rc);
        return nullptr;
    }
    auto fail = [&](const Text& text) {
        error = text;
        return nullptr;
    };
    // One read transaction over both files: a consistent picture even if another program
    // writes meanwhile, and the data versions that later writes compare against.
    if ((rc = exec(t->db_, "BEGIN")) != SQLITE_OK)
        return fail(textForReadCode(rc));
    std::int64_t recordId = 0, memoId = 0;
    if ((rc = queryInt(t->db_, "PRAGMA main.application_id", recordId)) != SQLITE_OK ||
        (rc = queryInt(t->db_, "PRAGMA memo.application_id", memoId)) != SQLITE_OK)
        return fail(textForReadCode(rc));
    if (recordId != kRecordFileId || memoId != kMemoFileId ||
        !structureIsSound(t->db_, "PRAGMA main.quick_check(1)") ||
        !structureIsSound(t->db_, "PRAGMA memo.quick_check(1)"))
        return fail(tableText::damaged());

    std::int64_t count = 0;
    Key storedPassword{}, storedMac{};
    {
        Statement s;
        if (!s.prepare(t->db_, "SELECT format, salt, fields, password, next_rid, count, digest, mac"
                               " FROM main.meta WHERE id = 1"))
            return fail(textForReadCode(sqlite3_errcode(t->db_)));
        rc = sqlite3_step(s.get());
        if (rc != SQLITE_ROW)
            return fail(rc == SQLITE_DONE ? tableText::damaged() : textForReadCode(rc));
        sqlite3_stmt* q = s.get();
        auto blobOf = [q](int column, std::size_t size, unsigned char* out) {
            if (sqlite3_column_type(q, column) != SQLITE_BLOB ||
                static_cast<std::size_t>(sqlite3_column_bytes(q, column)) != size)
                return false;
            std::memcpy(out, sqlite3_column_blob(q, column), size);
            return true;
        };
        if (sqlite3_column_type(q, 0) != SQLITE_INTEGER || sqlite3_column_int64(q, 0) != kFormat ||
            sqlite3_column_type(q, 2) != SQLITE_BLOB || sqlite3_column_type(q, 4) != SQLITE_INTEGER ||
            sqlite3_column_type(q, 5) != SQLITE_INTEGER || !blobOf(1, t->salt_.size(), t->salt_.data()) ||
            !blobOf(3, storedPassword.size(), storedPassword.data()) ||
            !blobOf(6, t->digest_.size(), t->digest_.data()) || !blobOf(7, storedMac.size(), storedMac.data()))
            return fail(tableText::damaged());
        t->fieldsBlob_ = QByteArray(static_cast<const char*>(sqlite3_column_blob(q, 2)),
                                    sqlite3_column_bytes(q, 2));
        t->nextRid_ = sqlite3_column_int64(q, 4);
        count = sqlite3_column_int64(q, 5);
    }
    deriveKeys(vaultKey, t->salt_, t->sealKey_, t->authKey_, t->markKey_);
    // The password hash is keyed by the vault key: another user's table fails here as well.
    const Key given = passwordHash(t->authKey_, password);
    if (sodium_memcmp(given.data(), storedPassword.data(), given.size()) != 0)
        return fail(tableText::badPassword());
    t->passwordHash_ = storedPassword;
    const Key mac = metaMac(t->authKey_, t->salt_, t->fieldsBlob_, t->passwordHash_, t->nextRid_, count, t->digest_);
    if (sodium_memcmp(mac.data(), storedMac.data(), mac.size()) != 0 || t->nextRid_ < 1 || count < 0 ||
        count >= t->nextRid_ || !decodeFields(t->fieldsBlob_, t->fields_))
        return fail(tableText::damaged());
    for (std::size_t i = 0; i < t->fields_.size(); ++i)
        (t->fields_[i].type == kMemoType ? t->memoFields_ : t->recordFields_).push_back(static_cast<int>(i));
    {
        Statement s;
        if (!s.prepare(t->db_, "SELECT format, salt FROM memo.meta WHERE id = 1"))
            return fail(textForReadCode(sqlite3_errcode(t->db_)));
        rc = sqlite3_step(s.get());
        if (rc != SQLITE_ROW)
            return fail(rc == SQLITE_DONE ? tableText::damaged() : textForReadCode(rc));
        if (sqlite3_column_int64(s.get(), 0) != kFormat || sqlite3_column_type(s.get(), 1) != SQLITE_BLOB ||
            sqlite3_column_bytes(s.get(), 1) != static_cast<int>(t->salt_.size()) ||
            std::memcmp(sqlite3_column_blob(s.get(), 1), t->salt_.data(), t->salt_.size()) != 0)
            return fail(tableText::damaged());
    }
    t->records_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 24)));
    if (!t->loadRecords(error))
        return nullptr;
    if (static_cast<std::int64_t>(t->records_.size()) != count)
        return fail(tableText::damaged());
    if ((rc = queryInt(t->db_, "PRAGMA main.data_version", t->recordVersion_)) != SQLITE_OK ||
        (rc = queryInt(t->db_, "PRAGMA memo.data_version", t->memoVersion_)) != SQLITE_OK ||
        (rc = exec(t->db_, "COMMIT")) != SQLITE_OK)
        return fail(textForReadCode(rc));
    t->stamps_ = fileStamps(t->db_);

    if ((rc = configure(t->db_)) != SQLITE_OK)
        return fail(textForReadCode(rc));
    auto& st = *(t->statements_ = std::make_unique<Statements>());
    const bool prepared =
        st.insertRecord.prepare(t->db_, "INSERT INTO main.records(rid, data) VALUES(?1, ?2)") &&
        st.insertMemo.prepare(t->db_, "INSERT INTO memo.memos(rid, data) VALUES(?1, ?2)") &&
        st.updateRecord.prepare(t->db_, "UPDATE main.records SET data = ?2 WHERE rid = ?1") &&
        st.updateMemo.prepare(t->db_, "UPDATE memo.memos SET data = ?2 WHERE rid = ?1") &&
        st.deleteRecord.prepare(t->db_, "DELETE FROM main.records WHERE rid = ?1") &&
        st.deleteMemo.prepare(t->db_, "DELETE FROM memo.memos WHERE rid = ?1") &&
        st.updateMeta.prepare(t->db_, "UPDATE main.meta SET password = ?1, next_rid = ?2, count = ?3,"
                                      " digest = ?4, mac = ?5 WHERE id = 1") &&
        st.begin.prepare(t->db_, "BEGIN IMMEDIATE") && st.commit.prepare(t->db_, "COMMIT") &&
        st.rollback.prepare(t->db_, "ROLLBACK") &&
        st.recordVersion.prepare(t->db_, "PRAGMA main.data_version") &&
        st.memoVersion.prepare(t->db_, "PRAGMA memo.data_version");
    if (!prepared)
        return fail(tableText::damaged());
    error.clear();
    return t;
}

bool TableFile::loadRecords(Text& error) {
    Statement records, memos;
    if (!records.prepare(db_, "SELECT rid, data FROM main.records ORDER BY rid") ||
        !memos.prepare(db_, "SELECT rid, data FROM memo.memos ORDER BY rid")) {
        error = textForReadCode(sqlite3_errcode(db_));
        return false;
    }
    Scratch plain;
    Mark digest{};
    const std::size_t fieldCount = fields_.size();
    for (;;) {
        const int rcRecord = sqlite3_step(records.get());
        const int rcMemo = sqlite3_step(memos.get());
        if (rcRecord == SQLITE_DONE && rcMemo == SQLITE_DONE)
            break;
        if (rcRecord != SQLITE_ROW || rcMemo != SQLITE_ROW) {
            const int rc = rcRecord != SQLITE_ROW && rcRecord != SQLITE_DONE ? rcRecord : rcMemo;
            error = rc == SQLITE_ROW || rc == SQLITE_DONE ? tableText::damaged() : textForReadCode(rc);
            return false;
        }
        Record r;
        r.rid = sqlite3_column_int64(records.get(), 0);
        if (sqlite3_column_type(records.get(), 0) != SQLITE_INTEGER ||
            sqlite3_column_int64(memos.get(), 0) != r.rid || r.rid < 1 || r.rid >= nextRid_ ||
            sqlite3_column_type(records.get(), 1) != SQLITE_BLOB ||
            sqlite3_column_type(memos.get(), 1) != SQLITE_BLOB) {
            error = tableText::damaged();
            return false;
        }
        r.values.resize(fieldCount);
        const auto* recordBlob = static_cast<const unsigned char*>(sqlite3_column_blob(records.get(), 1));
        const auto recordSize = static_cast<std::size_t>(sqlite3_column_bytes(records.get(), 1));
        if (!unseal(sealKey_, kRecordFileTag, salt_, r.rid, recordBlob, recordSize, plain.bytes)) {
            error = tableText::damaged();
            return false;
        }
        const unsigned char* p = plain.bytes.data();
        const unsigned char* end = p + plain.bytes.size();
        bool ok = end - p >= 1 && *p <= 1;
        if (ok) {
            r.deleted = *p++ == 1;
            for (int f : recordFields_)
                ok = ok && getText(p, end, r.values[static_cast<std::size_t>(f)]);
            ok = ok && p == end;
        }
        r.recordMark = rowMark(markKey_, kRecordFileTag, r.rid, recordBlob, recordSize);
        plain.wipe();
        const auto* memoBlob = static_cast<const unsigned char*>(sqlite3_column_blob(memos.get(), 1));
        const auto memoSize = static_cast<std::size_t>(sqlite3_column_bytes(memos.get(), 1));
        if (ok && unseal(sealKey_, kMemoFileTag, salt_, r.rid, memoBlob, memoSize, plain.bytes)) {
            p = plain.bytes.data();
            end = p + plain.bytes.size();
            for (int f : memoFields_)
                ok = ok && getText(p, end, r.values[static_cast<std::size_t>(f)]);
            ok = ok && p == end;
        } else {
            ok = false;
        }
        plain.wipe();
        if (!ok) {
            wipeRecord(r);
            error = tableText::damaged();
            return false;
        }
        r.memoMark = rowMark(markKey_, kMemoFileTag, r.rid, memoBlob, memoSize);
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        records_.push_back(std::move(r));
    }
    if (sodium_memcmp(digest.data(), digest_.data(), digest.size()) != 0) {
        error = tableText::damaged();
        return false;
    }
    return true;
}

TableFile::~TableFile() {
    for (Record& r : records_)
        wipeRecord(r);
    records_.clear();
    sodium_memzero(sealKey_.data(), sealKey_.size());
    sodium_memzero(authKey_.data(), authKey_.size());
    sodium_memzero(markKey_.data(), markKey_.size());
    statements_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

void TableFile::wipeRecord(Record& record) {
    for (Text& v : record.values)
        wipeText(v);
}

bool TableFile::sealRecordRow(const Record& record, std::vector<unsigned char>& blob, Mark& mark) const {
    Scratch plain;
    plain.bytes.push_back(record.deleted ? 1 : 0);
    for (int f : recordFields_)
        putText(plain.bytes, record.values[static_cast<std::size_t>(f)]);
    seal(sealKey_, kRecordFileTag, salt_, record.rid, plain.bytes, blob);
    mark = rowMark(markKey_, kRecordFileTag, record.rid, blob.data(), blob.size());
    return true;
}

bool TableFile::sealMemoRow(const Record& record, std::vector<unsigned char>& blob, Mark& mark) const {
    Scratch plain;
    for (int f : memoFields_)
        putText(plain.bytes, record.values[static_cast<std::size_t>(f)]);
    seal(sealKey_, kMemoFileTag, salt_, record.rid, plain.bytes, blob);
    mark = rowMark(markKey_, kMemoFileTag, record.rid, blob.data(), blob.size());
    return true;
}

bool TableFile::writeMeta(std::int64_t nextRid, std::int64_t count, const Mark& digest,
                          const std::array<unsigned char, 32>& pwHash) {
    const Key mac = metaMac(authKey_, salt_, fieldsBlob_, pwHash, nextRid, count, digest);
    Statement& s = statements_->updateMeta;
    s.bindBlob(1, pwHash.data(), pwHash.size());
    s.bindInt(2, nextRid);
    s.bindInt(3, count);
    s.bindBlob(4, digest.data(), digest.size());
    s.bindBlob(5, mac.data(), mac.size());
    lastRc_ = s.run();
    if (lastRc_ != SQLITE_DONE)
        return false;
    if (sqlite3_changes(db_) != 1) {
        lastRc_ = SQLITE_CORRUPT;
        return false;
    }
    return true;
}

bool TableFile::begin(Text& error) {
    // Files written by someone else behind SQLite's back: drop the cached pages first, so that
    // what follows reads the files as they are now.
    const bool filesTouched = fileStamps(db_) != stamps_;
    if (filesTouched)
        sqlite3_db_release_memory(db_);
    lastRc_ = statements_->begin.run();
    if (lastRc_ != SQLITE_DONE) {
        error = textForCode(lastRc_);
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
            error = tableText::shareConflict();
            return false;
        }
        recordVersion_ = recordVersion;
        memoVersion_ = memoVersion;
    }
    return true;
}

bool TableFile::filesHoldHeldState() {
    Statement meta;
    if (!meta.prepare(db_, "SELECT mac FROM main.meta WHERE id = 1") || sqlite3_step(meta.get()) != SQLITE_ROW)
        return false;
    const Key expected = metaMac(authKey_, salt_, fieldsBlob_, passwordHash_, nextRid_, count(), digest_);
    if (sqlite3_column_type(meta.get(), 0) != SQLITE_BLOB ||
        static_cast<std::size_t>(sqlite3_column_bytes(meta.get(), 0)) != expected.size() ||
        sodium_memcmp(sqlite3_column_blob(meta.get(), 0), expected.data(), expected.size()) != 0)
        return false;
    // Every row of both files, against the digest of the rows held here.
    Mark digest{};
    for (const auto& [sql, tag] : {std::pair{"SELECT rid, data FROM main.records", kRecordFileTag},
                                   std::pair{"SELECT rid, data FROM memo.memos", kMemoFileTag}}) {
        Statement rows;
        if (!rows.prepare(db_, sql))
            return false;
        int n = 0;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(rows.get(), 1));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1));
            if (!blob || size < kNonceSize + kTagSize)
                return false;
            xorInto(digest, rowMark(markKey_, tag, sqlite3_column_int64(rows.get(), 0), blob, size));
            ++n;
        }
        if (rc != SQLITE_DONE || n != count())
            return false;
    }
    return sodium_memcmp(digest.data(), digest_.data(), digest.size()) == 0;
}

bool TableFile::commit(Text& error) {
    lastRc_ = statements_->commit.run();
    if (lastRc_ == SQLITE_DONE) {
        stamps_ = fileStamps(db_);
        return true;
    }
    error = textForCode(lastRc_);
    rollback();
    return false;
}

void TableFile::rollback() {
    if (!sqlite3_get_autocommit(db_))
        statements_->rollback.run();
    removeStaleSuperJournals(db_);
}

Text TableFile::failureText() const {
    return textForCode(lastRc_);
}

bool TableFile::add(const QList<QList<Text>>& rows, Text& error) {
    std::vector<Record> fresh;
    fresh.reserve(static_cast<std::size_t>(rows.size()));
    Mark digest = digest_;
    Bytes recordBlob, memoBlob;
    if (!begin(error))
        return false;
    auto fail = [&] {
        error = failureText();
        rollback();
        for (Record& r : fresh)
            wipeRecord(r);
        return false;
    };
    for (const QList<Text>& values : rows) {
        Record r;
        r.rid = nextRid_ + static_cast<std::int64_t>(fresh.size());
        r.values.resize(fields_.size());
        for (std::size_t i = 0; i < fields_.size() && i < static_cast<std::size_t>(values.size()); ++i)
            r.values[i] = values[static_cast<qsizetype>(i)];
        sealRecordRow(r, recordBlob, r.recordMark);
        sealMemoRow(r, memoBlob, r.memoMark);
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        fresh.push_back(std::move(r));
        if ((lastRc_ = runChange(db_, statements_->insertRecord, fresh.back().rid, &recordBlob)) != SQLITE_DONE ||
            (lastRc_ = runChange(db_, statements_->insertMemo, fresh.back().rid, &memoBlob)) != SQLITE_DONE)
            return fail();
    }
    const auto added = static_cast<std::int64_t>(fresh.size());
    if (!writeMeta(nextRid_ + added, count() + added, digest, passwordHash_))
        return fail();
    if (!commit(error)) {
        for (Record& r : fresh)
            wipeRecord(r);
        return false;
    }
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
        (fields_[f].type == kMemoType ? memoChanged : recordChanged) = true;
    }
    // Rewriting values with themselves changes nothing on disk: skip the durable commit.
    if (!recordChanged && !memoChanged) {
        wipeRecord(changed);
        return true;
    }
    Bytes recordBlob, memoBlob;
    Mark recordMark = current.recordMark;
    Mark memoMark = current.memoMark;
    Mark digest = digest_;
    if (recordChanged) {
        sealRecordRow(changed, recordBlob, recordMark);
        xorInto(digest, current.recordMark);
        xorInto(digest, recordMark);
    }
    if (memoChanged) {
        sealMemoRow(changed, memoBlob, memoMark);
        xorInto(digest, current.memoMark);
        xorInto(digest, memoMark);
    }
    if (!begin(error)) {
        wipeRecord(changed);
        return false;
    }
    // Every field of one call lands in one transaction: an entry is never left half changed.
    if ((recordChanged &&
         (lastRc_ = runChange(db_, statements_->updateRecord, current.rid, &recordBlob)) != SQLITE_DONE) ||
        (memoChanged && (lastRc_ = runChange(db_, statements_->updateMemo, current.rid, &memoBlob)) != SQLITE_DONE) ||
        !writeMeta(nextRid_, count(), digest, passwordHash_)) {
        error = failureText();
        rollback();
        wipeRecord(changed);
        return false;
    }
    if (!commit(error)) {
        wipeRecord(changed);
        return false;
    }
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
        Bytes blob;
        Mark mark;
    };
    std::vector<Change> changes;
    Mark digest = digest_;
    for (int i : indices) {
        const Record& current = records_[static_cast<std::size_t>(i)];
        if (current.deleted)
            continue;
        Record marked;
        marked.rid = current.rid;
        marked.deleted = true;
        marked.values = current.values;
        Change c{static_cast<std::size_t>(i), {}, {}};
        sealRecordRow(marked, c.blob, c.mark);
        xorInto(digest, current.recordMark);
        xorInto(digest, c.mark);
        changes.push_back(std::move(c));
    }
    if (changes.empty())
        return true;
    if (!begin(error))
        return false;
    for (const Change& c : changes) {
        if ((lastRc_ = runChange(db_, statements_->updateRecord, records_[c.index].rid, &c.blob)) !=
            SQLITE_DONE) {
            error = failureText();
            rollback();
            return false;
        }
    }
    if (!writeMeta(nextRid_, count(), digest, passwordHash_)) {
        error = failureText();
        rollback();
        return false;
    }
    if (!commit(error))
        return false;
    for (const Change& c : changes) {
        records_[c.index].deleted = true;
        records_[c.index].recordMark = c.mark;
    }
    digest_ = digest;
    return true;
}

bool TableFile::purgeDeleted(Text& error, const std::vector<int>& alsoRemove) {
    // The records to remove: those marked, and those named (marked in this same transaction).
    std::vector<bool> gone(records_.size(), false);
    for (std::size_t i = 0; i < records_.size(); ++i)
        gone[i] = records_[i].deleted;
    for (int i : alsoRemove)
        if (i >= 0 && static_cast<std::size_t>(i) < gone.size())
            gone[static_cast<std::size_t>(i)] = true;
    Mark digest = digest_;
    std::int64_t removed = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        if (!gone[i])
            continue;
        xorInto(digest, r.recordMark);
        xorInto(digest, r.memoMark);
        ++removed;
    }
    if (removed == 0)
        return true;
    if (!begin(error))
        return false;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        if (gone[i] &&
            ((lastRc_ = runChange(db_, statements_->deleteRecord, r.rid, nullptr)) != SQLITE_DONE ||
             (lastRc_ = runChange(db_, statements_->deleteMemo, r.rid, nullptr)) != SQLITE_DONE)) {
            error = failureText();
            rollback();
            return false;
        }
    }
    if (!writeMeta(nextRid_, count() - removed, digest, passwordHash_)) {
        error = failureText();
        rollback();
        return false;
    }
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
    const Key pwHash = passwordHash(authKey_, password);
    if (!begin(error))
        return false;
    if (!writeMeta(nextRid_, count(), digest_, pwHash)) {
        error = failureText();
        rollback();
        return false;
    }
    if (!commit(error))
        return false;
    passwordHash_ = pwHash;
    return true;
}

}  // namespace norvik
