#include "store/Sqlite.h"

#include "platform/FileSystem.h"
#include "store/OutcomeText.h"
#include "store/TableProbe.h"

#include <sqlite3.h>
#include <tuple>

namespace norvik::sqlite {

namespace {

// Extended result codes keep their primary code in the low byte, so SQLITE_IOERR_READ (266)
// becomes SQLITE_IOERR (10), and every switch below needs only the primary codes.
int primary(int rc) {
    return rc & 0xff;
}

// Lock codes are conflicts in either mode. Open and permission codes are refusals: "cannot open"
// while reading, "invalid path" while writing. A read then ends as damaged for any other code. A
// write splits further: codes that mean the file is no database we can change are damaged, a
// schema change is a conflict, a type mismatch is a failed write that is worded as damage, and the
// rest are failed writes.
Outcome outcomeOf(int rc, Access access) {
    using Kind = Outcome::Kind;
    switch (primary(rc)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Outcome::failure(Kind::Conflict, outcome::shareConflict());
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Outcome::failure(Kind::Refused, access == Access::Read ? outcome::cannotOpen() : outcome::invalidPath());
    default: break;
    }
    if (access == Access::Read)
        return Outcome::failure(Kind::Damaged, outcome::damaged());
    switch (primary(rc)) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_ERROR: return Outcome::failure(Kind::Damaged, outcome::damaged());
    case SQLITE_SCHEMA: return Outcome::failure(Kind::Conflict, outcome::damaged());
    case SQLITE_MISMATCH: return Outcome::failure(Kind::WriteFailed, outcome::damaged());
    default: return Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
    }
}

// The outcome of an SQLite call that returned rc, where done is the code of success.
Outcome outcomeOf(int rc, int done, Access access) {
    // run passes SQLITE_DONE and next passes SQLITE_ROW here, so a statement that yields a row
    // when run is reported as a failure.
    return rc == done ? Outcome::success() : outcomeOf(rc, access);
}

// A statement that failed to prepare: the connection's code, never success.
Outcome prepareFailure(sqlite3* db, Access access) {
    const int rc = sqlite3_errcode(db);
    // A prepare can fail while the connection still reports SQLITE_OK; mapping that case to
    // SQLITE_ERROR keeps the result a failure.
    return outcomeOf(rc == SQLITE_OK ? SQLITE_ERROR : rc, access);
}

QByteArray utf8Path(const Text& path) {
    return nativePath(path).toUtf8();
}

// Makes a name read from a file usable as an SQL identifier: each double quote is doubled and the
// whole is wrapped, so a"b becomes "a""b".
Text quoted(const QByteArray& name) {
    QByteArray q = name;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Runs as one exec of several statements. CHECK (id = 1) lets each meta table hold a single row,
// and both files start at user_version 1, which kHistorySchema raises to 2.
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

// What the second layout adds to the first: the earlier versions of records.
const char kHistorySchema[] =
    "CREATE TABLE main.history(hid INTEGER PRIMARY KEY, rid INTEGER NOT NULL, data BLOB NOT NULL);"
    "PRAGMA main.user_version=2;"
    "PRAGMA memo.user_version=2;";

// The recycle bin, one file; %1 stands for the schema name it is attached under.
const char kBinSchema[] = "CREATE TABLE %1.meta(id INTEGER PRIMARY KEY CHECK (id = 1), format INTEGER NOT NULL,"
                          " salt BLOB NOT NULL, next_id INTEGER NOT NULL, count INTEGER NOT NULL, digest BLOB NOT NULL,"
                          " mac BLOB NOT NULL);"
                          "CREATE TABLE %1.items(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                          "CREATE TABLE %1.entries(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                          "PRAGMA %1.application_id=1314276425;"
                          "PRAGMA %1.user_version=1;";

QByteArray binSchemaFor(const char* schema) {
    return QByteArray(kBinSchema).replace("%1", schema);
}

// If either constant changes without the decimals in kPairSchema, the build fails here.
static_assert(kRecordFileApplicationId == 1314276418 && kMemoFileApplicationId == 1314276436,
              "the schema text writes the application ids as decimals");

using SchemaRow = std::tuple<QByteArray, QByteArray, QByteArray, QByteArray>;  // type, name, table, sql

// Every object of one schema, SQLite's own included, in a fixed order; false when it cannot be read.
bool readSchema(sqlite3* db, const char* schema, std::vector<SchemaRow>& rows) {
    Statement s;
    const QByteArray sql =
        QByteArray("SELECT type, name, tbl_name, sql FROM ") + schema + ".sqlite_master ORDER BY type, name";
    if (!s.prepare(db, sql.constData(), Access::Read))
        return false;
    Outcome row;
    while ((row = s.next(Access::Read)))
        rows.emplace_back(s.text(0), s.text(1), s.text(2), s.text(3));
    // The loop stops at the first step that is not a row; only Kind::NotFound means every row was
    // read, and any other stop returns false with rows partly filled.
    return row.kind == Outcome::Kind::NotFound;
}

// The schema of a pair of one layout as SQLite records it, made once in memory with the same
// statements.
std::pair<std::vector<SchemaRow>, std::vector<SchemaRow>> makeReferenceSchema(std::int64_t format) {
    std::pair<std::vector<SchemaRow>, std::vector<SchemaRow>> made;
    sqlite3* db = nullptr;
    // The memo database is attached in memory so that the main. and memo. names in the schema text
    // resolve. Layout 1 skips the history statements. If any step fails, both vectors stay empty,
    // and schemaIsExactlyOurs treats that as no match.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
        exec(db, "ATTACH DATABASE ':memory:' AS memo", Access::Read) && exec(db, kPairSchema, Access::Write) &&
        (format < 2 || exec(db, kHistorySchema, Access::Write))) {
        readSchema(db, "main", made.first);
        readSchema(db, "memo", made.second);
    }
    // sqlite3_close_v2 also frees a handle whose open failed, and it accepts null.
    sqlite3_close_v2(db);
    return made;
}

// Both references are built on the first call. Any format below 2, zero or negative included, gets
// the first layout's reference.
const std::pair<std::vector<SchemaRow>, std::vector<SchemaRow>>& referenceSchema(std::int64_t format) {
    static const auto first = makeReferenceSchema(1);
    static const auto second = makeReferenceSchema(2);
    return format < 2 ? first : second;
}

const std::vector<SchemaRow>& referenceBinSchema() {
    static const auto reference = [] {
        std::vector<SchemaRow> made;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK &&
            exec(db, binSchemaFor("main").constData(), Access::Write))
            readSchema(db, "main", made);
        sqlite3_close_v2(db);
        return made;
    }();
    return reference;
}

}  // namespace

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Finalizing first lets one Statement be prepared again. SQLITE_PREPARE_PERSISTENT tells SQLite
// the statement will be reused many times. After a failure stmt_ may stay null.
Outcome Statement::prepare(sqlite3* db, const char* sql, Access access) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK)
        return Outcome::success();
    return prepareFailure(db, access);
}

void Statement::bindInt(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
}

void Statement::bindBlob(int i, const void* data, std::size_t size) {
    static const unsigned char empty = 0;
    // Binding a null pointer would store NULL; pointing at a static byte with size 0 stores an
    // empty blob. With SQLITE_STATIC the caller's bytes must stay alive until the statement has
    // run.
    sqlite3_bind_blob64(stmt_, i, size ? data : &empty, size, SQLITE_STATIC);
}

void Statement::bindText(int i, const QByteArray& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of utf8Path
    // may end before the step.
    sqlite3_bind_text64(stmt_, i, text.constData(), static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

// Resets and clears bindings whatever the step returned, so the statement is ready again and holds
// no pointer given through bindBlob.
Outcome Statement::run(Access access) {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return outcomeOf(rc, SQLITE_DONE, access);
}

// Finishing with SQLITE_DONE does not reset the statement; a statement that is kept must be reset
// before it runs again.
Outcome Statement::next(Access access) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE)
        return Outcome::failure(Outcome::Kind::NotFound, Text());
    return outcomeOf(rc, SQLITE_ROW, access);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

bool Statement::isInteger(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

bool Statement::isBlob(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_BLOB;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QByteArrayView Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    // A NULL column or an empty blob gives a null pointer, which this turns into an empty view.
    // sqlite3_column_bytes is called after the pointer is fetched.
    return QByteArrayView(static_cast<const char*>(data), data ? sqlite3_column_bytes(stmt_, column) : 0);
}

QByteArray Statement::text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? QByteArray(text, sqlite3_column_bytes(stmt_, column)) : QByteArray();
}

// sqlite3_close_v2 lets the connection close once its statements are finalized, so this may run
// while Statements still exist.
void Connection::close() {
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
}

Outcome open(const Text& path, bool create, Connection& connection, Access access) {
    connection.close();
    // Only the GUI thread uses a table: no connection mutex.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // With create false, a missing file fails as SQLITE_CANTOPEN, which becomes Kind::Refused.
    return outcomeOf(sqlite3_open_v2(utf8Path(path).constData(), &connection.db, flags, nullptr), SQLITE_OK, access);
}

Outcome exec(sqlite3* db, const char* sql, Access access) {
    return outcomeOf(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK, access);
}

// Only the first column of the first row is read. A query that returns no row is treated as
// SQLITE_CORRUPT, so it is damaged in both modes.
Outcome queryInt(sqlite3* db, const char* sql, std::int64_t& value, Access access) {
    Statement s;
    if (Outcome prepared = s.prepare(db, sql, access); !prepared)
        return prepared;
    const Outcome row = s.next(access);
    if (!row)
        return row.kind == Outcome::Kind::NotFound ? outcomeOf(SQLITE_CORRUPT, access) : row;
    value = s.integer(0);
    return Outcome::success();
}

Outcome attachMemo(sqlite3* db, const Text& memoPath, Access access) {
    Statement s;
    if (Outcome prepared = s.prepare(db, "ATTACH DATABASE ?1 AS memo", access); !prepared)
        return prepared;
    // The path is bound as a parameter, so quotes in a file name need no escaping.
    s.bindText(1, utf8Path(memoPath));
    return s.run(access);
}

// DEFENSIVE blocks writes that could corrupt the file, and TRUSTED_SCHEMA=0 keeps SQL stored in a
// file from calling functions that are not marked safe.
void harden(sqlite3* db) {
    int unused = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &unused);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &unused);
    (void)exec(db, "PRAGMA cell_size_check=ON", Access::Read);  // a check more, not a condition of opening
}

Outcome configure(sqlite3* db, Access access) {
    static const char* const pragmas[] = {
        "PRAGMA main.journal_mode=DELETE", "PRAGMA memo.journal_mode=DELETE", "PRAGMA main.synchronous=FULL",
        "PRAGMA memo.synchronous=FULL",    "PRAGMA main.secure_delete=ON",    "PRAGMA memo.secure_delete=ON",
    };
    for (const char* sql : pragmas)
        if (Outcome done = exec(db, sql, access); !done)
            return done;
    return Outcome::success();
}

bool structureIsSound(sqlite3* db, const char* schema) {
    Statement s;
    const QByteArray sql = QByteArray("PRAGMA ") + schema + ".quick_check(1)";
    if (!s.prepare(db, sql.constData(), Access::Read) || !s.next(Access::Read))
        return false;
    // quick_check(1) reports at most one problem; the schema is sound only when the single row
    // reads "ok" and nothing follows it.
    return s.text(0) == "ok" && s.next(Access::Read).kind == Outcome::Kind::NotFound;
}

// Collects the names first and drops them only after the query's Statement has gone out of scope,
// because SQLite refuses to drop a table while a statement is still reading. Indexes and triggers
// go with their tables, and uppercasing the type yields DROP TABLE or DROP VIEW.
Outcome dropAll(sqlite3* db, const char* schema) {
    std::vector<std::pair<QByteArray, QByteArray>> objects;
    {
        Statement s;
        const QByteArray sql = QByteArray("SELECT type, name FROM ") + schema +
                               ".sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%'";
        if (Outcome prepared = s.prepare(db, sql.constData(), Access::Write); !prepared)
            return prepared;
        Outcome row;
        while ((row = s.next(Access::Write)))
            objects.emplace_back(s.text(0), s.text(1));
        if (row.kind != Outcome::Kind::NotFound)
            return row;
    }
    for (const auto& [type, name] : objects) {
        const QByteArray sql = "DROP " + type.toUpper() + " IF EXISTS " + schema + "." + quoted(name);
        if (Outcome dropped = exec(db, sql.constData(), Access::Write); !dropped)
            return dropped;
    }
    return Outcome::success();
}

bool inTransaction(sqlite3* db) {
    // SQLite leaves autocommit mode only while a transaction is open.
    return !sqlite3_get_autocommit(db);
}

void dropCache(sqlite3* db) {
    sqlite3_db_release_memory(db);
}

// Running the first layout and then its additions means a new pair always ends at the second
// layout, with user_version 2 and a schema equal to referenceSchema(2).
Outcome createPairSchema(sqlite3* db) {
    if (Outcome made = exec(db, kPairSchema, Access::Write); !made)
        return made;
    return exec(db, kHistorySchema, Access::Write);
}

Outcome upgradePairSchema(sqlite3* db) {
    // An upgraded pair runs the very statements a new pair does, so its schema then equals the
    // second layout's reference.
    return exec(db, kHistorySchema, Access::Write);
}

Outcome attach(sqlite3* db, const Text& path, const char* schema, Access access) {
    Statement s;
    // The schema name is pasted into the SQL because SQLite takes no parameter for it; only the
    // path is bound.
    const QByteArray sql = QByteArray("ATTACH DATABASE ?1 AS ") + schema;
    if (Outcome prepared = s.prepare(db, sql.constData(), access); !prepared)
        return prepared;
    s.bindText(1, utf8Path(path));
    return s.run(access);
}

void detach(sqlite3* db, const char* schema) {
    (void)exec(db, (QByteArray("DETACH DATABASE ") + schema).constData(), Access::Read);
}

Outcome configureSchema(sqlite3* db, const char* schema, Access access) {
    for (const char* pragma : {".journal_mode=DELETE", ".synchronous=FULL", ".secure_delete=ON"})
        if (Outcome done = exec(db, (QByteArray("PRAGMA ") + schema + pragma).constData(), access); !done)
            return done;
    return Outcome::success();
}

Outcome createBinSchema(sqlite3* db, const char* schema) {
    return exec(db, binSchemaFor(schema).constData(), Access::Write);
}

bool binSchemaIsExactlyOurs(sqlite3* db, const char* schema) {
    std::int64_t applicationId = 0;
    std::vector<SchemaRow> rows;
    const QByteArray idQuery = QByteArray("PRAGMA ") + schema + ".application_id";
    // An empty reference means the in-memory build failed, and no file is accepted then.
    if (!queryInt(db, idQuery.constData(), applicationId, Access::Read) || applicationId != 1314276425 ||
        !readSchema(db, schema, rows) || referenceBinSchema().empty())
        return false;
    // SQLite records the statement as written, with the schema name left out.
    return rows == referenceBinSchema();
}

// openFiles calls this first with kFormat and then with 1 to tell which layout a pair has.
bool schemaIsExactlyOurs(sqlite3* db, std::int64_t format) {
    const auto& [mainReference, memoReference] = referenceSchema(format);
    if (mainReference.empty() || memoReference.empty())
        return false;
    std::vector<SchemaRow> mainRows, memoRows;
    return readSchema(db, "main", mainRows) && readSchema(db, "memo", memoRows) && mainRows == mainReference &&
           memoRows == memoReference;
}

Outcome changeOneRow(sqlite3* db, Statement& s) {
    if (Outcome ran = s.run(Access::Write); !ran)
        return ran;
    // sqlite3_changes counts the rows the last statement changed. Zero (the row is gone) or more
    // than one becomes SQLITE_CORRUPT, which under Write is Kind::Damaged.
    return outcomeOf(sqlite3_changes(db) == 1 ? SQLITE_DONE : SQLITE_CORRUPT, SQLITE_DONE, Access::Write);
}

// Binds ?1 and, when blob is given, ?2; delete statements pass no blob. Any other parameter, such
// as ?3 of the history insert, must be bound by the caller beforehand.
Outcome runChange(sqlite3* db, Statement& s, std::int64_t rid, const std::vector<unsigned char>* blob) {
    s.bindInt(1, rid);
    if (blob)
        s.bindBlob(2, blob->data(), blob->size());
    return changeOneRow(db, s);
}

}  // namespace norvik::sqlite
