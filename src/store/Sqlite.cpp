#include "store/Sqlite.h"

#include "platform/FileSystem.h"
#include "store/OutcomeText.h"
#include "store/TableProbe.h"

#include <cstring>
#include <sqlite3.h>
#include <tuple>

namespace norvik::sqlite {

namespace {

int primary(int rc) {
    return rc & 0xff;
}

QByteArray utf8Path(const Text& path) {
    return nativePath(path).toUtf8();
}

Text quoted(const QByteArray& name) {
    QByteArray q = name;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

const char kPairSchema[] =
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

static_assert(kRecordFileApplicationId == 1314276418 && kMemoFileApplicationId == 1314276436,
              "the schema text writes the application ids as decimals");

using SchemaRow = std::tuple<QByteArray, QByteArray, QByteArray, QByteArray>;  // type, name, table, sql

// Every object of one schema, SQLite's own included, in a fixed order; false when it cannot be read.
bool readSchema(sqlite3* db, const char* schema, std::vector<SchemaRow>& rows) {
    Statement s;
    const QByteArray sql = QByteArray("SELECT type, name, tbl_name, sql FROM ") + schema +
                           ".sqlite_master ORDER BY type, name";
    if (!s.prepare(db, sql.constData()))
        return false;
    int rc;
    auto column = [&](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), i));
        return text ? QByteArray(text, sqlite3_column_bytes(s.get(), i)) : QByteArray();
    };
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        rows.emplace_back(column(0), column(1), column(2), column(3));
    return rc == SQLITE_DONE;
}

// The schema of a pair as SQLite records it, made once in memory with the same statements.
const std::pair<std::vector<SchemaRow>, std::vector<SchemaRow>>& referenceSchema() {
    static const auto reference = [] {
        std::pair<std::vector<SchemaRow>, std::vector<SchemaRow>> made;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
            exec(db, "ATTACH DATABASE ':memory:' AS memo") == SQLITE_OK && createPairSchema(db) == SQLITE_OK) {
            readSchema(db, "main", made.first);
            readSchema(db, "memo", made.second);
        }
        sqlite3_close_v2(db);
        return made;
    }();
    return reference;
}

}  // namespace

Text textForReadCode(int rc) {
    switch (primary(rc)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return outcome::shareConflict();
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return outcome::cannotOpen();
    default:
        return outcome::damaged();
    }
}

Text textForWriteCode(int rc) {
    switch (primary(rc)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return outcome::shareConflict();
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:
    case SQLITE_MISMATCH:
        return outcome::damaged();
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return outcome::invalidPath();
    default:
        return outcome::writeFailed();
    }
}

bool isUnreadable(int rc) {
    const int code = primary(rc);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR || code == SQLITE_FORMAT;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

bool Statement::prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
}

void Statement::bindInt(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
}

void Statement::bindBlob(int i, const void* data, std::size_t size) {
    static const unsigned char empty = 0;
    sqlite3_bind_blob64(stmt_, i, size ? data : &empty, size, SQLITE_STATIC);
}

void Statement::bindText(int i, const QByteArray& text) {
    sqlite3_bind_text64(stmt_, i, text.constData(), static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

int Statement::run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return rc;
}

void Connection::close() {
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
}

int open(const Text& path, bool create, Connection& connection) {
    connection.close();
    // Only the GUI thread uses a table: no connection mutex.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    return sqlite3_open_v2(utf8Path(path).constData(), &connection.db, flags, nullptr);
}

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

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

int attachMemo(sqlite3* db, const Text& memoPath) {
    Statement s;
    if (!s.prepare(db, "ATTACH DATABASE ?1 AS memo"))
        return sqlite3_errcode(db);
    s.bindText(1, utf8Path(memoPath));
    const int rc = s.run();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void harden(sqlite3* db) {
    int unused = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
    exec(db, "PRAGMA cell_size_check=ON");
}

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

bool structureIsSound(sqlite3* db, const char* schema) {
    Statement s;
    const QByteArray sql = QByteArray("PRAGMA ") + schema + ".quick_check(1)";
    if (!s.prepare(db, sql.constData()) || sqlite3_step(s.get()) != SQLITE_ROW)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return text && std::strcmp(text, "ok") == 0 && sqlite3_step(s.get()) == SQLITE_DONE;
}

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

int createPairSchema(sqlite3* db) {
    return exec(db, kPairSchema);
}

bool schemaIsExactlyOurs(sqlite3* db) {
    const auto& [mainReference, memoReference] = referenceSchema();
    if (mainReference.empty() || memoReference.empty())
        return false;
    std::vector<SchemaRow> mainRows, memoRows;
    return readSchema(db, "main", mainRows) && readSchema(db, "memo", memoRows) && mainRows == mainReference &&
           memoRows == memoReference;
}

int runChange(sqlite3* db, Statement& s, std::int64_t rid, const std::vector<unsigned char>* blob) {
    s.bindInt(1, rid);
    if (blob)
        s.bindBlob(2, blob->data(), blob->size());
    const int rc = s.run();
    if (rc != SQLITE_DONE)
        return rc;
    return sqlite3_changes(db) == 1 ? SQLITE_DONE : SQLITE_CORRUPT;
}

}  // namespace norvik::sqlite
