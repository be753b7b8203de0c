#pragma once
// The SQLite support of the table files: a statement, a connection, the pragmas every pair
// gets, the exact schema of a pair, and result codes turned into outcome texts.
#include "platform/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norvik::sqlite {

// The outcome text of a failing SQLite call while a table is read: anything but a lock or an
// unopenable path means the files are not what we wrote.
Text textForReadCode(int rc);
// The outcome text of a failing SQLite call while a table is written.
Text textForWriteCode(int rc);
// True for result codes that say the file is no database we can change.
bool isUnreadable(int rc);

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    [[nodiscard]] bool prepare(sqlite3* db, const char* sql);
    sqlite3_stmt* get() const { return stmt_; }
    void bindInt(int i, std::int64_t v);
    // A zero-length blob is still a blob, never NULL.
    void bindBlob(int i, const void* data, std::size_t size);
    void bindText(int i, const QByteArray& text);
    // Runs a statement that returns no rows; the result code of the step.
    int run();

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// An open connection, closed with the object.
struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }
    void close();
};

// Opens a database file as a native name; SQLITE_OK or the failing code. create makes a missing file.
int open(const Text& path, bool create, Connection& connection);
int exec(sqlite3* db, const char* sql);
// One integer from a PRAGMA or query; SQLITE_OK or the failing code.
int queryInt(sqlite3* db, const char* sql, std::int64_t& value);
// Attaches the memo file under the schema name "memo"; SQLITE_OK or the failing code.
int attachMemo(sqlite3* db, const Text& memoPath);
// The files may come from anywhere: no schema tricks, extra checks while reading pages.
void harden(sqlite3* db);
// Both files change together (one transaction over the attached pair, super-journal commit),
// durably, and freed pages are zeroed so no old bytes linger.
int configure(sqlite3* db);
// SQLite's structural check of one schema ("main" or "memo").
[[nodiscard]] bool structureIsSound(sqlite3* db, const char* schema);
// Drops every table and view of one schema of the pair; the rest of the file is reused.
int dropAll(sqlite3* db, const char* schema);

// The tables of a pair, exactly as createPairSchema makes them.
int createPairSchema(sqlite3* db);
// True when both files hold exactly the tables createPairSchema makes: no further table, no
// trigger, view or index (beyond SQLite's own), no changed column. A file that carries SQL of its
// own would run it inside our writes.
[[nodiscard]] bool schemaIsExactlyOurs(sqlite3* db);

// Runs one row change that must touch exactly one row: SQLITE_DONE, or the failing code
// (SQLITE_CORRUPT when the row this change is for is gone: the file was altered behind our back).
int runChange(sqlite3* db, Statement& s, std::int64_t rid, const std::vector<unsigned char>* blob);

}  // namespace norvik::sqlite
