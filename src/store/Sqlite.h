#pragma once
// The SQLite support of the table files: a statement, a connection, the pragmas every pair
// gets, the exact schema of a pair. SQLite's result codes stay in here: every fallible call
// returns an Outcome whose text says what the code means for the table being read or written.
#include "platform/Outcome.h"

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norvik::sqlite {

// What a failing call was doing, which decides its outcome text: while a table is read, anything
// but a lock or an unopenable path means the files are not what we wrote; while it is written,
// most failures are failed writes. A write refused because the file is no database we can change
// (not a database, corrupt, malformed) comes back as Kind::Damaged, every other write failure
// under another kind.
enum class Access { Read, Write };

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Outcome prepare(sqlite3* db, const char* sql, Access access);
    void bindInt(int i, std::int64_t v);
    // A zero-length blob is still a blob, never NULL.
    void bindBlob(int i, const void* data, std::size_t size);
    void bindText(int i, const QByteArray& text);
    // Runs a statement that returns no rows, and makes it ready to run again.
    Outcome run(Access access);
    // Steps to the next row: success with a row to read, Kind::NotFound (no text) after the last.
    Outcome next(Access access);
    // Makes a statement that returns rows ready to run again.
    void reset();

    // The columns of the row next() stepped to.
    bool isInteger(int column) const;
    bool isBlob(int column) const;
    std::int64_t integer(int column) const;
    // Valid until the next step.
    QByteArrayView blob(int column) const;
    QByteArray text(int column) const;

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

// Opens a database file as a native name; create makes a missing file.
Outcome open(const Text& path, bool create, Connection& connection, Access access);
Outcome exec(sqlite3* db, const char* sql, Access access);
// One integer from a PRAGMA or query.
Outcome queryInt(sqlite3* db, const char* sql, std::int64_t& value, Access access);
// Attaches the memo file under the schema name "memo".
Outcome attachMemo(sqlite3* db, const Text& memoPath, Access access);
// The files may come from anywhere: no schema tricks, extra checks while reading pages.
void harden(sqlite3* db);
// Both files change together (one transaction over the attached pair, super-journal commit),
// durably, and freed pages are zeroed so no old bytes linger.
Outcome configure(sqlite3* db, Access access);
// SQLite's structural check of one schema ("main" or "memo").
[[nodiscard]] bool structureIsSound(sqlite3* db, const char* schema);
// Drops every table and view of one schema of the pair; the rest of the file is reused.
Outcome dropAll(sqlite3* db, const char* schema);
// True while a transaction is open on the connection.
bool inTransaction(sqlite3* db);
// Drops the cached pages, so that what follows reads the files as they are now.
void dropCache(sqlite3* db);

// The tables of a pair of the newest layout, exactly as createPairSchema makes them.
Outcome createPairSchema(sqlite3* db);
// Turns a pair of the first layout into the second: adds the history table (inside the
// caller's transaction).
Outcome upgradePairSchema(sqlite3* db);
// Attaches a database file under schema; without SQLITE_OPEN_CREATE on the connection a missing
// file is not made.
Outcome attach(sqlite3* db, const Text& path, const char* schema, Access access);
void detach(sqlite3* db, const char* schema);
// The pragmas of configure for one schema.
Outcome configureSchema(sqlite3* db, const char* schema, Access access);
// The recycle bin's tables under schema; and the check that a file holds exactly those.
Outcome createBinSchema(sqlite3* db, const char* schema);
[[nodiscard]] bool binSchemaIsExactlyOurs(sqlite3* db, const char* schema);
// True when both files hold exactly the tables createPairSchema makes: no further table, no
// trigger, view or index (beyond SQLite's own), no changed column. A file that carries SQL of its
// own would run it inside our writes.
[[nodiscard]] bool schemaIsExactlyOurs(sqlite3* db, std::int64_t format);

// Runs a bound change that must touch exactly one row; a write whose row is gone was altered
// behind our back: damaged.
Outcome changeOneRow(sqlite3* db, Statement& s);
// Binds rid (and blob when given) to a row change, then as changeOneRow.
Outcome runChange(sqlite3* db, Statement& s, std::int64_t rid, const std::vector<unsigned char>* blob);

}  // namespace norvik::sqlite
