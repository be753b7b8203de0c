/*
 * Keeps one user's recycle bin as a SQLite file whose rows are sealed under table keys derived
 * from the vault key and the bin's own salt. Every operation on an open bin goes through run or
 * runAttached. They check the schema, then load reads and authenticates the meta row, then the
 * work reads or changes rows. Each change XORs row marks into digest_ and sets changed_, and
 * writeMeta re-MACs the meta row last in the same transaction. readItems recomputes the digest
 * over every items and entries row and compares it with the stored one. Item ids and entry ids
 * come from the one next_id counter, so an item's entries take a contiguous id range.
 */
#include "store/BinFile.h"

#include "crypto/Secrets.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "store/OutcomeText.h"
#include "store/RowCodec.h"
#include "store/Sqlite.h"

#include <cstring>

namespace norvik {

using sqlite::Access;
using sqlite::Statement;
using Kind = Outcome::Kind;
using Blob = std::vector<unsigned char>;

namespace {

// Joined to the user's folder by pathIn; the "." keeps it apart from category names.
const char kBinFileName[] = "recycle.bin";
// Stands in the meta MAC where a table has its field list: a bin's MAC is never a table's.
const QByteArray kBinLabel = QByteArrayLiteral("norvik recycle bin");

// The single outcome used for every shape, count or digest check that fails.
Outcome damaged() {
    return Outcome::failure(Kind::Damaged, outcome::damaged());
}

// Layout: kind byte, state byte, deletedAt, firstEntry, entryCount, then category, restoreName and
// identity. The buffer is wiped first, so a reused ScratchBytes holds only this header.
void encodeHeader(const BinItemHeader& h, ScratchBytes& out) {
    out.wipe();
    const unsigned char kindAndState[2] = {static_cast<unsigned char>(h.kind), static_cast<unsigned char>(h.state)};
    out.append(kindAndState, 2);
    putI64(out, h.deletedAt);
    putI64(out, h.firstEntry);
    putI64(out, h.entryCount);
    putText(out, h.category);
    putText(out, h.restoreName);
    putText(out, h.identity);
}

// Kind must be 1 to 3 and state 0 to 2, matching the enums. Every byte must be consumed (p ==
// end), and entryCount and firstEntry must not be negative. A buffer holding only {2, 1} passes
// the first test and then fails at the first getI64.
bool decodeHeader(const ScratchBytes& plain, BinItemHeader& h) {
    const unsigned char* p = plain.data();
    const unsigned char* end = p + plain.size();
    if (end - p < 2 || p[0] < 1 || p[0] > 3 || p[1] > 2)
        return false;
    h.kind = static_cast<BinItemKind>(p[0]);
    h.state = static_cast<BinItemState>(p[1]);
    p += 2;
    return getI64(p, end, h.deletedAt) && getI64(p, end, h.firstEntry) && getI64(p, end, h.entryCount) &&
           getText(p, end, h.category) && getText(p, end, h.restoreName) && getText(p, end, h.identity) && p == end &&
           h.entryCount >= 0 && h.firstEntry >= 0;
}

// Runs work inside BEGIN/COMMIT on db, rolled back unless it succeeds.
Outcome inTransaction(sqlite3* db, bool write, const std::function<Outcome()>& work) {
    const Access access = write ? Access::Write : Access::Read;
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so a busy file fails here rather than
    // partway through the work.
    if (Outcome begun = sqlite::exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", access); !begun)
        return begun;
    Outcome done = work();
    if (done)
        done = sqlite::exec(db, "COMMIT", access);
    // Checked because a failed statement or COMMIT may already have ended the transaction. A
    // failing ROLLBACK is ignored and the earlier outcome is kept.
    if (!done && sqlite::inTransaction(db))
        (void)sqlite::exec(db, "ROLLBACK", access);
    return done;
}

}  // namespace

// Plain concatenation: the directory must already end in a separator.
Text BinFile::pathIn(const Text& directory) {
    return directory + kBinFileName;
}

// made is cleared first, so every early return leaves it false. An existing file is accepted as it
// is, without checking which key it is under.
Outcome BinFile::ensure(const Text& path, const VaultKey& vaultKey, bool* made) {
    if (made)
        *made = false;
    if (fileExists(path))
        return Outcome::success();
    if (!vaultKey.isValid())
        return Outcome::failure(Kind::Refused, outcome::noVaultKey());
    // Built beside and moved into place whole: a crash leaves no bin or a complete one.
    const Text building = path + ".~new" + QByteArray::number(randomNumber(), 16);
    // The file is created owner-only before SQLite opens it, so the bin never exists with wider
    // permissions.
    if (!createOwnerOnlyFile(building))
        return Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
    Outcome written;
    {
        sqlite::Connection c;
        written = sqlite::open(building, false, c, Access::Write);
        if (written) {
            sqlite::harden(c.db);
            written = sqlite::configureSchema(c.db, "main", Access::Write);
        }
        if (written)
            written = inTransaction(c.db, true, [&] {
                if (Outcome schema = sqlite::createBinSchema(c.db, "main"); !schema)
                    return schema;
                // A fresh salt gives each new bin keys of its own, even under the same vault key.
                const TableKeys keys = TableKeys::derive(vaultKey, newTableSalt());
                if (!keys.isValid())
                    return Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
                // An empty bin has an all-zero digest (no row marked), next_id 1 and count 0.
                // These are the same values the INSERT stores, so load's recomputed MAC matches.
                const RowMark digest{};
                const TableHash mac = keys.metaMac(kFormat, 1, 0, kBinLabel, TableHash{}, digest);
                Statement s;
                if (Outcome prepared = s.prepare(c.db,
                                                 "INSERT INTO main.meta(id, format, salt, next_id, count, digest, mac)"
                                                 " VALUES(1, ?1, ?2, 1, 0, ?3, ?4)",
                                                 Access::Write);
                    !prepared)
                    return prepared;
                s.bindInt(1, kFormat);
                s.bindBlob(2, keys.salt().data(), keys.salt().size());
                s.bindBlob(3, digest.data(), digest.size());
                s.bindBlob(4, mac.data(), mac.size());
                return s.run(Access::Write);
            });
    }
    // The connection's scope has closed before the rename, so the file is moved only once SQLite
    // has let go of it.
    if (written && !renameFile(building, path))
        written = Outcome::failure(Kind::WriteFailed, outcome::writeFailed());
    // Called whether or not the rename succeeded, for whatever is left under the temporary name.
    removeDatabaseFiles(building);
    // True only when creation, schema, meta row and rename all succeeded.
    if (made)
        *made = written.ok();
    return written;
}

// A missing file gives NotFound with no message. A read uses a plain BEGIN and read access
// throughout.
Outcome BinFile::run(const Text& path, const VaultKey& vaultKey, bool write,
                     const std::function<Outcome(BinFile& bin)>& work) {
    if (!fileExists(path))
        return Outcome::failure(Kind::NotFound, Text());
    sqlite::Connection c;
    const Access access = write ? Access::Write : Access::Read;
    if (Outcome opened = sqlite::open(path, false, c, access); !opened)
        return opened;
    sqlite::harden(c.db);
    if (Outcome configured = sqlite::configureSchema(c.db, "main", access); !configured)
        return configured;
    return inTransaction(c.db, write, [&] { return runAttached(c.db, "main", vaultKey, work); });
}

// The schema must be exactly the bin's before load trusts any row. A failing work returns without
// writing meta; undoing its rows is up to the enclosing transaction. Meta is rewritten only when
// some change set changed_.
Outcome BinFile::runAttached(sqlite3* db, const char* schema, const VaultKey& vaultKey,
                             const std::function<Outcome(BinFile& bin)>& work) {
    BinFile bin;
    bin.db_ = db;
    bin.schema_ = schema;
    if (!sqlite::binSchemaIsExactlyOurs(db, schema))
        return damaged();
    if (Outcome loaded = bin.load(vaultKey); !loaded)
        return loaded;
    if (Outcome done = work(bin); !done)
        return done;
    return bin.changed_ ? bin.writeMeta() : Outcome::success();
}

// A read-only run with no work. It is false when the file is missing, the schema differs, the meta
// row is malformed or its MAC fails.
bool BinFile::isUnder(const Text& path, const VaultKey& vaultKey) {
    return run(path, vaultKey, false, [](BinFile&) { return Outcome::success(); }).ok();
}

// Every "%1" becomes the schema name; with "bin", "FROM %1.meta" reads "FROM bin.meta".
QByteArray BinFile::sql(const char* text) const {
    return QByteArray(text).replace("%1", schema_);
}

Outcome BinFile::load(const VaultKey& vaultKey) {
    Statement s;
    if (Outcome prepared = s.prepare(
            db_, sql("SELECT format, salt, next_id, count, digest, mac FROM %1.meta WHERE id = 1").constData(),
            Access::Read);
        !prepared)
        return prepared;
    // A missing meta row is damage, not absence.
    if (Outcome row = s.next(Access::Read); !row)
        return row.kind == Kind::NotFound ? damaged() : row;
    TableSalt salt{};
    TableHash mac{};
    auto blobOf = [&s](int column, std::size_t size, unsigned char* out) {
        const QByteArrayView blob = s.blob(column);
        if (!s.isBlob(column) || static_cast<std::size_t>(blob.size()) != size)
            return false;
        std::memcpy(out, blob.data(), size);
        return true;
    };
    // Column types and blob sizes are checked before any value is used. A salt, digest or MAC of
    // the wrong length is damage.
    if (!s.isInteger(0) || s.integer(0) != kFormat || !s.isInteger(2) || !s.isInteger(3) ||
        !blobOf(1, salt.size(), salt.data()) || !blobOf(4, digest_.size(), digest_.data()) ||
        !blobOf(5, mac.size(), mac.data()))
        return damaged();
    nextId_ = s.integer(2);
    count_ = s.integer(3);
    // The MAC is keyed by the vault key: a bin under another key is refused before anything.
    keys_ = TableKeys::derive(vaultKey, salt);
    if (!keys_.isValid())
        return Outcome::failure(Kind::Refused, outcome::noVaultKey());
    // The MAC covers format, next_id, count, the bin label and the digest. Changing any of these,
    // or using another key, makes the comparison fail.
    const TableHash expected = keys_.metaMac(kFormat, nextId_, count_, kBinLabel, TableHash{}, digest_);
    if (!equalSecrets(expected.data(), mac.data(), mac.size()))
        return Outcome::failure(Kind::WrongKey, outcome::binWrongKey());
    // Checked only after the MAC. A correctly keyed meta row with impossible counters reports
    // Damaged, not WrongKey.
    if (nextId_ < 1 || count_ < 0)
        return damaged();
    return Outcome::success();
}

// The MAC is recomputed from the current counters and running digest, matching what load checks on
// the next open.
Outcome BinFile::writeMeta() {
    const TableHash mac = keys_.metaMac(kFormat, nextId_, count_, kBinLabel, TableHash{}, digest_);
    Statement s;
    if (Outcome prepared = s.prepare(
            db_, sql("UPDATE %1.meta SET next_id = ?1, count = ?2, digest = ?3, mac = ?4 WHERE id = 1").constData(),
            Access::Write);
        !prepared)
        return prepared;
    s.bindInt(1, nextId_);
    s.bindInt(2, count_);
    s.bindBlob(3, digest_.data(), digest_.size());
    s.bindBlob(4, mac.data(), mac.size());
    return sqlite::changeOneRow(db_, s);
}

// The plaintext is sealed and marked under the table's tag and the row id. The digest changes only
// after the insert succeeds, so a failed insert leaves digest_ as it was.
Outcome BinFile::insertRow(const char* table, TableFileTag tag, std::int64_t id, const ScratchBytes& plain) {
    Blob blob;
    keys_.seal(tag, id, plain, blob);
    const RowMark mark = keys_.rowMark(tag, id, blob.data(), blob.size());
    Statement s;
    const QByteArray text = sql("INSERT INTO %1.") + table + "(id, data) VALUES(?1, ?2)";
    if (Outcome prepared = s.prepare(db_, text.constData(), Access::Write); !prepared)
        return prepared;
    if (Outcome written = sqlite::runChange(db_, s, id, &blob); !written)
        return written;
    xorInto(digest_, mark);
    changed_ = true;
    return Outcome::success();
}

// The mark of a row already stored, needed to XOR it out of the digest before an update or
// removal. A missing row is damage.
Outcome BinFile::markOf(const char* table, TableFileTag tag, std::int64_t id, RowMark& mark) {
    Statement s;
    const QByteArray text = sql("SELECT data FROM %1.") + table + " WHERE id = ?1";
    if (Outcome prepared = s.prepare(db_, text.constData(), Access::Read); !prepared)
        return prepared;
    s.bindInt(1, id);
    if (Outcome row = s.next(Access::Read); !row)
        return row.kind == Kind::NotFound ? damaged() : row;
    const QByteArrayView blob = s.blob(0);
    mark = keys_.rowMark(tag, id, reinterpret_cast<const unsigned char*>(blob.data()),
                         static_cast<std::size_t>(blob.size()));
    return Outcome::success();
}

// A NotFound from next ends the loop and means every row was read; any other failure is returned.
Outcome BinFile::xorEntryMarks(Statement& rows, RowMark& digest, std::int64_t& count) const {
    Outcome row;
    while ((row = rows.next(Access::Read))) {
        const QByteArrayView blob = rows.blob(1);
        xorInto(digest, keys_.rowMark(TableFileTag::BinEntries, rows.integer(0),
                                      reinterpret_cast<const unsigned char*>(blob.data()),
                                      static_cast<std::size_t>(blob.size())));
        ++count;
    }
    return row.kind == Kind::NotFound ? Outcome::success() : row;
}

// Two passes: items in id order are unsealed, decoded and marked, then every entries row is
// marked. Example: count_ 2 with items holding 1 and 3 entries gives held 4, so the entries table
// must hold exactly 4 rows and the XOR of all six marks must equal the stored digest.
Outcome BinFile::readItems(std::vector<BinItemHeader>& items) {
    items.clear();
    RowMark digest{};
    ScratchBytes plain;
    {
        Statement s;
        if (Outcome prepared =
                s.prepare(db_, sql("SELECT id, data FROM %1.items ORDER BY id").constData(), Access::Read);
            !prepared)
            return prepared;
        Outcome row;
        while ((row = s.next(Access::Read))) {
            const QByteArrayView blob = s.blob(1);
            const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
            const auto size = static_cast<std::size_t>(blob.size());
            BinItemHeader h;
            h.id = s.integer(0);
            const bool ok =
                s.isBlob(1) && keys_.unseal(TableFileTag::BinItems, h.id, bytes, size, plain) && decodeHeader(plain, h);
            // Each header's plaintext is wiped right after decoding, also when the row is
            // rejected.
            plain.wipe();
            if (!ok)
                return damaged();
            xorInto(digest, keys_.rowMark(TableFileTag::BinItems, h.id, bytes, size));
            items.push_back(std::move(h));
        }
        if (row.kind != Kind::NotFound)
            return row;
    }
    Statement s;
    if (Outcome prepared = s.prepare(db_, sql("SELECT id, data FROM %1.entries").constData(), Access::Read); !prepared)
        return prepared;
    std::int64_t entries = 0;
    if (Outcome marked = xorEntryMarks(s, digest, entries); !marked)
        return marked;
    std::int64_t held = 0;
    for (const BinItemHeader& h : items)
        held += h.entryCount;
    if (static_cast<std::int64_t>(items.size()) != count_ || entries != held ||
        !equalSecrets(digest.data(), digest_.data(), digest.size()))
        return damaged();
    return Outcome::success();
}

namespace {

// Every entry row of an item in id order: visit(plain) for each, opened; false stops.
template <typename Visit>
Outcome forEachEntry(sqlite3* db, const QByteArray& select, const TableKeys& keys, const BinItemHeader& item,
                     Visit&& visit) {
    // The range is inclusive. With entryCount 0 the upper bound is firstEntry - 1, so no row comes
    // back, expected stays firstEntry and the final check passes.
    Statement s;
    if (Outcome prepared = s.prepare(db, select.constData(), Access::Read); !prepared)
        return prepared;
    s.bindInt(1, item.firstEntry);
    s.bindInt(2, item.firstEntry + item.entryCount - 1);
    ScratchBytes plain;
    std::int64_t expected = item.firstEntry;
    Outcome row;
    while ((row = s.next(Access::Read))) {
        const QByteArrayView blob = s.blob(1);
        // Rows must arrive with consecutive ids from firstEntry; a gap or a foreign id is damage.
        const bool ok =
            s.integer(0) == expected &&
            keys.unseal(TableFileTag::BinEntries, expected, reinterpret_cast<const unsigned char*>(blob.data()),
                        static_cast<std::size_t>(blob.size()), plain) &&
            visit(plain);
        plain.wipe();
        if (!ok)
            return Outcome::failure(Kind::Damaged, outcome::damaged());
        ++expected;
    }
    if (row.kind != Kind::NotFound)
        return row;
    // Fewer rows than entryCount is also damage.
    if (expected != item.firstEntry + item.entryCount)
        return Outcome::failure(Kind::Damaged, outcome::damaged());
    return Outcome::success();
}

}  // namespace

// Appends to records. On any failure every record in the vector is wiped and the vector cleared,
// including those it held before the call.
Outcome BinFile::readRecords(const BinItemHeader& item, std::size_t fieldCount, std::vector<MovedRecord>& records) {
    records.reserve(records.size() + static_cast<std::size_t>(item.entryCount));
    const Outcome read =
        forEachEntry(db_, sql("SELECT id, data FROM %1.entries WHERE id BETWEEN ?1 AND ?2 ORDER BY id"), keys_, item,
                     [&](const ScratchBytes& plain) {
                         MovedRecord r;
                         // A partly decoded record is wiped before the row is rejected.
                         if (!decodeMovedRecord(plain, fieldCount, r)) {
                             wipeMovedRecord(r);
                             return false;
                         }
                         records.push_back(std::move(r));
                         return true;
                     });
    if (!read) {
        for (MovedRecord& r : records)
            wipeMovedRecord(r);
        records.clear();
    }
    return read;
}

Outcome BinFile::readFiles(const BinItemHeader& item, QByteArray& recordBytes, QByteArray& memoBytes) {
    // A Files item always has exactly two entries: the first is the record file, the second the
    // memo file.
    if (item.kind != BinItemKind::Files || item.entryCount != 2)
        return damaged();
    int n = 0;
    return forEachEntry(db_, sql("SELECT id, data FROM %1.entries WHERE id BETWEEN ?1 AND ?2 ORDER BY id"), keys_, item,
                        [&](const ScratchBytes& plain) {
                            (n++ == 0 ? recordBytes : memoBytes) = QByteArray(
                                reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
                            return true;
                        });
}

// Ids are taken before any write. Example: nextId_ 5 with 3 records gives item 5, entries 6 to 8,
// and nextId_ 9. Entries are written before the header row.
Outcome BinFile::addItem(BinItemHeader& item, const std::vector<MovedRecord>& records) {
    item.id = nextId_++;
    item.firstEntry = nextId_;
    item.entryCount = static_cast<std::int64_t>(records.size());
    nextId_ += item.entryCount;
    ScratchBytes plain;
    Statement s;
    const QByteArray text = sql("INSERT INTO %1.entries(id, data) VALUES(?1, ?2)");
    if (Outcome prepared = s.prepare(db_, text.constData(), Access::Write); !prepared)
        return prepared;
    Blob blob;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::int64_t id = item.firstEntry + static_cast<std::int64_t>(i);
        encodeMovedRecord(records[i], plain);
        keys_.seal(TableFileTag::BinEntries, id, plain, blob);
        // The encoded record is wiped as soon as it is sealed.
        plain.wipe();
        if (Outcome written = sqlite::runChange(db_, s, id, &blob); !written)
            return written;
        xorInto(digest_, keys_.rowMark(TableFileTag::BinEntries, id, blob.data(), blob.size()));
    }
    encodeHeader(item, plain);
    if (Outcome written = insertRow("items", TableFileTag::BinItems, item.id, plain); !written)
        return written;
    ++count_;
    changed_ = true;
    return Outcome::success();
}

// Same id scheme with two entries. Each row goes through insertRow, which updates the digest and
// sets changed_.
Outcome BinFile::addFilesItem(BinItemHeader& item, const QByteArray& recordBytes, const QByteArray& memoBytes) {
    item.kind = BinItemKind::Files;
    item.id = nextId_++;
    item.firstEntry = nextId_;
    item.entryCount = 2;
    nextId_ += 2;
    ScratchBytes plain;
    for (int i = 0; i < 2; ++i) {
        const QByteArray& bytes = i == 0 ? recordBytes : memoBytes;
        plain.wipe();
        plain.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (Outcome written = insertRow("entries", TableFileTag::BinEntries, item.firstEntry + i, plain); !written)
            return written;
    }
    encodeHeader(item, plain);
    if (Outcome written = insertRow("items", TableFileTag::BinItems, item.id, plain); !written)
        return written;
    ++count_;
    return Outcome::success();
}

// markOf runs first, so a missing item fails before anything is written. The old mark is then
// XORed out and the new one in.
Outcome BinFile::updateItem(const BinItemHeader& item) {
    RowMark old{};
    if (Outcome found = markOf("items", TableFileTag::BinItems, item.id, old); !found)
        return found;
    ScratchBytes plain;
    encodeHeader(item, plain);
    Blob blob;
    keys_.seal(TableFileTag::BinItems, item.id, plain, blob);
    Statement s;
    if (Outcome prepared =
            s.prepare(db_, sql("UPDATE %1.items SET data = ?2 WHERE id = ?1").constData(), Access::Write);
        !prepared)
        return prepared;
    if (Outcome written = sqlite::runChange(db_, s, item.id, &blob); !written)
        return written;
    xorInto(digest_, old);
    xorInto(digest_, keys_.rowMark(TableFileTag::BinItems, item.id, blob.data(), blob.size()));
    changed_ = true;
    return Outcome::success();
}

// The entries' marks are XORed out while reading them. The count must equal entryCount before
// anything is deleted.
Outcome BinFile::removeItem(const BinItemHeader& item) {
    RowMark old{};
    if (Outcome found = markOf("items", TableFileTag::BinItems, item.id, old); !found)
        return found;
    {
        Statement s;
        if (Outcome prepared = s.prepare(
                db_, sql("SELECT id, data FROM %1.entries WHERE id BETWEEN ?1 AND ?2").constData(), Access::Read);
            !prepared)
            return prepared;
        s.bindInt(1, item.firstEntry);
        s.bindInt(2, item.firstEntry + item.entryCount - 1);
        std::int64_t n = 0;
        if (Outcome marked = xorEntryMarks(s, digest_, n); !marked)
            return marked;
        if (n != item.entryCount)
            return damaged();
    }
    Statement entries;
    if (Outcome prepared =
            entries.prepare(db_, sql("DELETE FROM %1.entries WHERE id BETWEEN ?1 AND ?2").constData(), Access::Write);
        !prepared)
        return prepared;
    entries.bindInt(1, item.firstEntry);
    entries.bindInt(2, item.firstEntry + item.entryCount - 1);
    if (Outcome removed = entries.run(Access::Write); !removed)
        return removed;
    Statement header;
    if (Outcome prepared = header.prepare(db_, sql("DELETE FROM %1.items WHERE id = ?1").constData(), Access::Write);
        !prepared)
        return prepared;
    if (Outcome removed = sqlite::runChange(db_, header, item.id, nullptr); !removed)
        return removed;
    xorInto(digest_, old);
    --count_;
    changed_ = true;
    return Outcome::success();
}

// The same salt under a new vault key gives new keys. Every row's mark changes, so the digest is
// rebuilt from zero, not patched.
Outcome BinFile::reseal(const VaultKey& newVaultKey) {
    TableKeys keys = TableKeys::derive(newVaultKey, keys_.salt());
    if (!keys.isValid())
        return Outcome::failure(Kind::Refused, outcome::noVaultKey());
    RowMark digest{};
    for (const auto& [table, tag] :
         {std::pair{"items", TableFileTag::BinItems}, std::pair{"entries", TableFileTag::BinEntries}}) {
        // Read first, then written: no statement reads a table while it changes.
        std::vector<std::pair<std::int64_t, Blob>> rows;
        {
            Statement s;
            const QByteArray text = sql("SELECT id, data FROM %1.") + table;
            if (Outcome prepared = s.prepare(db_, text.constData(), Access::Read); !prepared)
                return prepared;
            Outcome row;
            ScratchBytes plain;
            while ((row = s.next(Access::Read))) {
                const std::int64_t id = s.integer(0);
                const QByteArrayView blob = s.blob(1);
                if (!keys_.unseal(tag, id, reinterpret_cast<const unsigned char*>(blob.data()),
                                  static_cast<std::size_t>(blob.size()), plain))
                    return damaged();
                Blob sealed;
                keys.seal(tag, id, plain, sealed);
                plain.wipe();
                xorInto(digest, keys.rowMark(tag, id, sealed.data(), sealed.size()));
                rows.emplace_back(id, std::move(sealed));
            }
            if (row.kind != Kind::NotFound)
                return row;
        }
        Statement update;
        const QByteArray text = sql("UPDATE %1.") + table + " SET data = ?2 WHERE id = ?1";
        if (Outcome prepared = update.prepare(db_, text.constData(), Access::Write); !prepared)
            return prepared;
        for (const auto& [id, blob] : rows)
            if (Outcome written = sqlite::runChange(db_, update, id, &blob); !written)
                return written;
    }
    // keys_ changes only after both tables are rewritten; until then every unseal uses the old
    // keys.
    keys_ = std::move(keys);
    digest_ = digest;
    changed_ = true;
    return Outcome::success();
}

}  // namespace norvik
