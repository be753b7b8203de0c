/*
 * Keeps one vault key and the set of tables opened under it, with one current table whose position
 * drives every cursor read and write. openTable and createTable need the key set first through
 * setVaultKey. Each open table keeps case-folded forms of its path, memo path, alias, base name
 * and field names, so finding a table or a field ignores letter case. Conditions passed to scans
 * are run with the current table held by a shared pointer, so a condition that closes the table
 * ends the scan instead of leaving a dangling table. Closing wipes the decrypted records, and
 * closing all tables also wipes the key.
 */
#include "store/RecordStore.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/TableFile.h"

#include <algorithm>
#include <utility>

namespace norvik {

using Kind = Outcome::Kind;

namespace {

// Failure shapes shared below: Refused for a call the store will not take, NotFound for a cursor
// with no record under it.
Outcome noCurrentTable() {
    return Outcome::failure(Kind::Refused, outcome::noCurrentTable());
}

Outcome noRecord() {
    return Outcome::failure(Kind::NotFound, outcome::noRecord());
}

Outcome refusedPassword() {
    return Outcome::failure(Kind::Refused, outcome::badPasswordText());
}

Outcome noVaultKey() {
    return Outcome::failure(Kind::Refused, outcome::noVaultKey());
}

// A file name without an extension gets ".edb"; one with a "." keeps what it has.
Text withDefaultExtension(const Text& path) {
    // The search starts at the file name, so a dot in a folder name is ignored: "d.x/a" becomes
    // "d.x/a.edb", while "a.txt" stays as it is.
    if (path.indexOf('.', fileNameStart(path)) >= 0)
        return path;
    return path + kRecordFileExtension;
}

// "dir/a.edb" gives "a"; find uses this in its second round.
Text baseNameOf(const Text& recordPath) {
    return tableStemOf(recordPath).mid(fileNameStart(recordPath));
}

Text directoryOf(const Text& path) {
    const qsizetype start = fileNameStart(path);
    // A bare file name has no folder part and gives "", so createTable skips the check that the
    // folder exists.
    return start > 0 ? path.left(start) : Text();
}

// Goes through QString case folding, so "ABC" and "abc" fold alike, and so do the full-width forms
// of those letters.
QString fold(const Text& text) {
    return toQString(text).toCaseFolded();
}

// The code point ranges the alias rule accepts as Chinese characters.
bool isChinese(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

bool isAliasLead(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A) || isChinese(c);
}

// Digits may appear anywhere except as the first character.
bool isAliasDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}

// Upper bound for historyLimit; setHistoryLimit clamps into 0..100.
constexpr int kMaxHistoryLimit = 100;

// The store's clock: the program's (tests fix it), in seconds since the epoch.
std::int64_t nowSeconds() {
    return currentLocalTime().toSecsSinceEpoch();
}

struct OpenTable {
    Text path;
    Text memoPath;
    Text alias;
    QString foldedPath, foldedMemoPath, foldedAlias, foldedBaseName;
    std::vector<QString> foldedFields;
    Text cachedFieldName;
    int cachedField = -1;
    // May equal the record count, meaning past the last record; reads and writes there return
    // noRecord.
    int position = 0;
    // Null once the table is closed; the folded fields stay, so every use checks file first.
    std::unique_ptr<TableFile> file;

    // The field of that name: exactly, else regardless of letter case; -1 when none.
    int findField(const Text& name) const {
        // An exact match wins first. With fields "Id" and "ID", the name "ID" finds the second
        // field, not the first one that merely folds alike.
        const auto& fields = file->fields();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == name)
                return static_cast<int>(i);
        const QString folded = fold(name);
        for (std::size_t i = 0; i < foldedFields.size(); ++i)
            if (foldedFields[i] == folded)
                return static_cast<int>(i);
        return -1;
    }

    // findField with the last answer kept: a scan reads the same field once per record.
    int fieldIndex(const Text& name) {
        // Only hits are cached, so a name that matches no field is searched again on every call.
        if (cachedField >= 0 && name == cachedFieldName)
            return cachedField;
        const int found = findField(name);
        if (found >= 0) {
            cachedFieldName = name;
            cachedField = found;
        }
        return found;
    }
};

}  // namespace

struct RecordStore::Impl {
    VaultKey key;
    // The limit that writeFields hands to setValues; it starts at 10.
    int historyLimit = 10;
    std::vector<std::shared_ptr<OpenTable>> tables;  // in the order they were opened
    std::shared_ptr<OpenTable> current;

    // Alias, then base name, then full path; the newest table first in each round.
    std::shared_ptr<OpenTable> find(const Text& name) const {
        // An empty name would otherwise match a table whose base name folds to empty.
        if (name.isEmpty())
            return nullptr;
        const QString folded = fold(name);
        // Scanning from the newest table means that when two open tables share an alias,
        // selectTable reaches the one opened last.
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            if (!(*it)->foldedAlias.isEmpty() && (*it)->foldedAlias == folded)
                return *it;
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            if ((*it)->foldedBaseName == folded)
                return *it;
        // The path round accepts the name as given or with ".edb" added, so "dir/a" finds
        // "dir/a.edb".
        const QString foldedPath = fold(withDefaultExtension(name));
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            if ((*it)->foldedPath == folded || (*it)->foldedPath == foldedPath)
                return *it;
        return nullptr;
    }

    // Compares only full record paths. openTable refuses a path that is already open, so at most
    // one table matches.
    std::shared_ptr<OpenTable> findPath(const Text& recordPath) const {
        const QString folded = fold(recordPath);
        for (const auto& t : tables)
            if (t->foldedPath == folded)
                return t;
        return nullptr;
    }

    // The current table, or nullptr.
    OpenTable* table() const { return current && current->file ? current.get() : nullptr; }

    // Runs a step on the current table, or refuses without one: the plumbing every cursor call
    // and change shares.
    template <typename Step>
    Outcome onCurrent(Step&& step) {
        OpenTable* t = table();
        return t ? step(*t) : noCurrentTable();
    }

    // Every record of the current table for which condition holds, examined from the first;
    // the position is kept.
    Outcome matchAll(const RecordCondition& condition, std::vector<int>& matches) {
        if (!table())
            return noCurrentTable();
        // Held by value: the condition may close the table; the loop then stops.
        const std::shared_ptr<OpenTable> t = current;
        // The saved position is put back after the scan, so marking or moving leaves the cursor
        // where it was.
        const int saved = t->position;
        for (int i = 0; t->file && i < t->file->count(); ++i) {
            t->position = i;
            if (condition && condition())
                matches.push_back(i);
        }
        t->position = saved;
        // The condition closed the table or selected another, so the matches no longer belong to
        // the current table.
        if (!t->file || current != t)
            return noCurrentTable();
        // A condition that added or removed records leaves indices that no longer fit.
        std::erase_if(matches, [&](int i) { return i >= t->file->count(); });
        return Outcome::success();
    }

    // By value: t may be an element of tables, which the erase destroys.
    void close(std::shared_ptr<OpenTable> t) {
        // t is a separate shared pointer, so the OpenTable outlives its removal from the vector
        // until this call ends.
        std::erase(tables, t);
        if (current == t)
            current.reset();
        // Wipes the decrypted records and the table keys now, even if a caller still holds t.
        t->file.reset();
    }
};

// Empty, or a letter (ASCII or full-width), "_" or Chinese character followed by those or
// digits. Checked on the decoded characters: a GB18030 byte may look like anything.
bool RecordStore::isValidAlias(const Text& alias) {
    // An empty alias is allowed; the table is then found only by base name or path.
    if (alias.isEmpty())
        return true;
    const QString decoded = toQString(alias);
    // Text that does not survive decoding and re-encoding unchanged is refused before any
    // character is looked at.
    if (fromQString(decoded) != alias)
        return false;
    const QList<uint> chars = decoded.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const auto c = static_cast<char32_t>(chars[i]);
        // The first character must be a lead; later ones may be a lead or a digit, so "a1" passes
        // and "1a" fails.
        if (!isAliasLead(c) && (i == 0 || !isAliasDigit(c)))
            return false;
    }
    return true;
}

RecordStore::RecordStore() : d_(std::make_unique<Impl>()) {}

RecordStore::~RecordStore() {
    // Closing every table on destruction wipes the decrypted records and the key.
    closeAllTables();
}

void RecordStore::setVaultKey(VaultKey key) {
    d_->key = std::move(key);
}

bool RecordStore::hasVaultKey() const {
    return d_->key.isValid();
}

Outcome RecordStore::createTable(const Text& path, const std::vector<FieldDef>& fields, const Text& password) {
    const Text recordPath = withDefaultExtension(path);
    const Text memoPath = memoFileOf(recordPath);
    const QString foldedRecord = fold(recordPath);
    const QString foldedMemo = fold(memoPath);
    // A path already ending in ".edt" has itself as its memo file, for example "x.edt", so it is
    // refused.
    if (foldedRecord == foldedMemo)
        return Outcome::failure(Kind::Refused, outcome::invalidPath());
    // Neither file may belong to an open table (two tables may share a memo file name).
    for (const auto& t : d_->tables) {
        // Each new file is compared against both files of every open table, so a new record file
        // cannot overwrite an open memo file either.
        if (t->foldedPath == foldedRecord || t->foldedPath == foldedMemo || t->foldedMemoPath == foldedRecord ||
            t->foldedMemoPath == foldedMemo)
            return Outcome::failure(Kind::Conflict, outcome::shareConflict());
    }
    const Text directory = directoryOf(recordPath);
    // Only a folder part that is present has to exist; the files themselves are made by
    // TableFile::create.
    if (!directory.isEmpty() && !directoryExists(directory))
        return Outcome::failure(Kind::NotFound, outcome::invalidPath());
    if (!d_->key.isValid())
        return noVaultKey();
    if (password == kRefusedPassword)
        return refusedPassword();
    return TableFile::create(recordPath, memoPath, fields, d_->key, password);
}

// The checks run before anything is built, and the table is registered only after TableFile::open
// succeeds, so a failed open leaves the set and the current table unchanged.
Outcome RecordStore::openTable(const Text& path, const Text& alias, const Text& password) {
    const Text recordPath = withDefaultExtension(path);
    if (!RecordStore::isValidAlias(alias))
        return Outcome::failure(Kind::Refused, outcome::badAlias());
    if (password == kRefusedPassword)
        return refusedPassword();
    if (d_->findPath(recordPath))
        return Outcome::failure(Kind::Refused, outcome::alreadyOpen());
    if (!d_->key.isValid())
        return noVaultKey();
    auto t = std::make_shared<OpenTable>();
    t->path = recordPath;
    t->memoPath = memoFileOf(recordPath);
    // The same rule as in createTable: a record path whose memo file is itself.
    if (fold(t->memoPath) == fold(recordPath))
        return Outcome::failure(Kind::Refused, outcome::invalidPath());
    if (Outcome opened = TableFile::open(recordPath, t->memoPath, d_->key, password, t->file); !opened)
        return opened;
    t->alias = alias;
    t->foldedPath = fold(recordPath);
    t->foldedMemoPath = fold(t->memoPath);
    t->foldedAlias = fold(alias);
    t->foldedBaseName = fold(baseNameOf(recordPath));
    for (const FieldDef& f : t->file->fields())
        t->foldedFields.push_back(fold(f.name));
    // A newly opened table becomes current with position 0.
    d_->tables.push_back(t);
    d_->current = t;
    return Outcome::success();
}

bool RecordStore::isTableOpen(const Text& path) const {
    return d_->findPath(withDefaultExtension(path)) != nullptr;
}

Outcome RecordStore::selectTable(const Text& name) {
    auto t = d_->find(name);
    if (!t)
        return Outcome::failure(Kind::NotFound, outcome::tableNotOpen());
    d_->current = t;
    return Outcome::success();
}

Outcome RecordStore::setTablePassword(const Text& password) {
    return d_->onCurrent(
        [&](OpenTable& t) { return password == kRefusedPassword ? refusedPassword() : t.file->setPassword(password); });
}

// Reports 0 when there is no current table, the same as an empty table.
int RecordStore::recordCount() const {
    const OpenTable* t = d_->table();
    return t ? t->file->count() : 0;
}

// On an empty table this sets position 0, which equals the count, so the following reads return
// noRecord.
Outcome RecordStore::firstRecord() {
    return d_->onCurrent([](OpenTable& t) {
        t.position = 0;
        return Outcome::success();
    });
}

Outcome RecordStore::nextRecord() {
    return d_->onCurrent([](OpenTable& t) {
        // The position may advance to the count, one past the last record, and no further. With 2
        // records it goes 0, 1, 2, and the next call fails.
        if (t.position >= t.file->count())
            return noRecord();
        ++t.position;
        return Outcome::success();
    });
}

Outcome RecordStore::readField(const Text& name, Text& value) const {
    value.clear();
    OpenTable* t = d_->table();
    if (!t)
        return noCurrentTable();
    const int field = t->fieldIndex(name);
    if (field < 0)
        return Outcome::failure(Kind::NotFound, outcome::noSuchField());
    if (t->position >= t->file->count())
        return noRecord();
    value = t->file->record(t->position).values[static_cast<std::size_t>(field)];
    return Outcome::success();
}

// The form every list, index and scan reads through, once per field of every record: kept as
// direct as the checked form above, without an outcome to make and drop ("" says enough here).
Text RecordStore::readField(const Text& name) const {
    OpenTable* t = d_->table();
    if (!t)
        return Text();
    const int field = t->fieldIndex(name);
    if (field < 0 || t->position >= t->file->count())
        return Text();
    return t->file->record(t->position).values[static_cast<std::size_t>(field)];
}

Outcome RecordStore::writeField(const Text& name, const Text& value) {
    return writeFields({{name, value}});
}

Outcome RecordStore::writeFields(const QList<std::pair<Text, Text>>& values) {
    return d_->onCurrent([&](OpenTable& t) {
        // Every name is resolved before anything is written, so one unknown field leaves the
        // record untouched.
        std::vector<std::pair<int, Text>> changes;
        for (const auto& [name, value] : values) {
            const int field = t.fieldIndex(name);
            if (field < 0)
                return Outcome::failure(Kind::NotFound, outcome::noSuchField());
            changes.emplace_back(field, value);
        }
        if (t.position >= t.file->count())
            return noRecord();
        // The password field's index, or -1 when there is none, goes to setValues together with
        // the time and the history limit.
        return t.file->setValues(t.position, changes, nowSeconds(), d_->historyLimit, t.findField(passwordFieldName()));
    });
}

Outcome RecordStore::addRecord(const QList<Text>& values) {
    return addRecords(QList<QList<Text>>{values});
}

Outcome RecordStore::addRecords(const QList<QList<Text>>& records) {
    return d_->onCurrent([&](OpenTable& t) {
        // An empty batch succeeds without touching the file or the position.
        if (records.isEmpty())
            return Outcome::success();
        Outcome added = t.file->add(records, nowSeconds());
        // After a successful add the cursor sits on the last record added.
        if (added)
            t.position = t.file->count() - 1;
        return added;
    });
}

Outcome RecordStore::findRecord(const RecordCondition& condition) {
    if (!d_->table())
        return noCurrentTable();
    // Held by value: the condition may close the table; the loop then stops.
    const std::shared_ptr<OpenTable> t = d_->current;
    // The search starts at the current record itself, not the one after it, so calling again
    // without moving finds the same record.
    const int start = t->position;
    for (int i = start; t->file && i < t->file->count(); ++i) {
        t->position = i;
        if (condition && condition()) {
            // The condition closed the table while matching; the match cannot be reported.
            if (!t->file)
                break;
            return Outcome::success();
        }
    }
    if (!t->file)
        return noCurrentTable();
    // When nothing matches, the cursor goes back to where the search started and a NotFound
    // without text is returned.
    t->position = start;
    return Outcome::failure(Kind::NotFound, Text());
}

Outcome RecordStore::markDeleted(const RecordCondition& condition) {
    std::vector<int> matches;
    if (Outcome matched = d_->matchAll(condition, matches); !matched)
        return matched;
    // Positions stay as they were; only the records are marked.
    return d_->table()->file->markDeleted(matches);
}

Outcome RecordStore::markAndPurge(const RecordCondition& condition) {
    std::vector<int> matches;
    if (Outcome matched = d_->matchAll(condition, matches); !matched)
        return matched;
    OpenTable* t = d_->table();
    // Only the matched records are passed; a successful purge resets the cursor to the first
    // record, because indices have shifted.
    Outcome purged = t->file->purgeDeleted(matches);
    if (purged)
        t->position = 0;
    return purged;
}

Outcome RecordStore::purgeDeleted() {
    return d_->onCurrent([](OpenTable& t) {
        Outcome purged = t.file->purgeDeleted({});
        if (purged)
            t.position = 0;
        return purged;
    });
}

void RecordStore::closeTable(const Text& name) {
    // An empty name closes the current table, and afterwards no table is current.
    const std::shared_ptr<OpenTable> t = name.isEmpty() ? d_->current : d_->find(name);
    if (t)
        d_->close(t);
}

void RecordStore::closeAllTables() {
    // Tables close from the newest back; the key is wiped afterwards, so setVaultKey must come
    // before the next open.
    while (!d_->tables.empty())
        d_->close(d_->tables.back());
    d_->current.reset();
    d_->key.wipe();
}

bool RecordStore::holdsVaultKey(const VaultKey& key) const {
    // False whenever either key is invalid; otherwise the bytes are compared with equalSecrets.
    return d_->key.isValid() && key.isValid() && equalSecrets(d_->key.data(), key.data(), VaultKey::kSize);
}

Outcome RecordStore::resealTable(const Text& path, const VaultKey& newKey, const Text& password) {
    // Found by path only, never by alias; the current table and its position are left as they are.
    const std::shared_ptr<OpenTable> t = d_->findPath(withDefaultExtension(path));
    if (!t || !t->file)
        return Outcome::failure(Kind::NotFound, outcome::tableNotOpen());
    return t->file->reseal(newKey, password);
}

void RecordStore::setHistoryLimit(int limit) {
    // Values outside 0..100 are clamped, so 250 becomes 100 and -3 becomes 0.
    d_->historyLimit = std::clamp(limit, 0, kMaxHistoryLimit);
}

int RecordStore::historyLimit() const {
    return d_->historyLimit;
}

Outcome RecordStore::trimHistory(int limit) {
    setHistoryLimit(limit);
    // Stops at the first table that fails. Tables trimmed before it stay trimmed, and the new
    // limit stays set.
    for (const auto& t : d_->tables)
        if (t->file)
            if (Outcome trimmed = t->file->trimHistory(d_->historyLimit); !trimmed)
                return trimmed;
    return Outcome::success();
}

RecordTimes RecordStore::readTimes() const {
    const OpenTable* t = d_->table();
    // Default times are returned when there is no record under the cursor.
    if (!t || t->position >= t->file->count())
        return {};
    return t->file->record(t->position).times;
}

Outcome RecordStore::readHistory(std::vector<RecordVersion>& versions) const {
    OpenTable* t = d_->table();
    if (!t)
        return noCurrentTable();
    if (t->position >= t->file->count())
        return noRecord();
    return t->file->readHistory(t->position, versions);
}

QList<Text> RecordStore::fieldNames() const {
    QList<Text> names;
    if (const OpenTable* t = d_->table())
        for (const FieldDef& f : t->file->fields())
            names.push_back(f.name);
    return names;
}

Outcome RecordStore::moveOut(const RecordCondition& condition, std::vector<MovedRecord>& moved,
                             const JointWrite& joint) {
    std::vector<int> matches;
    if (Outcome matched = d_->matchAll(condition, matches); !matched)
        return matched;
    OpenTable* t = d_->table();
    Outcome done = t->file->moveOut(matches, moved, joint);
    if (done)
        t->position = 0;
    return done;
}

Outcome RecordStore::addMoved(const std::vector<MovedRecord>& records, const JointWrite& joint) {
    return d_->onCurrent([&](OpenTable& t) {
        Outcome added = t.file->addMoved(records, joint);
        if (added && t.file->count() > 0)
            t.position = t.file->count() - 1;
        return added;
    });
}

Outcome RecordStore::copyRecords(std::vector<MovedRecord>& records) const {
    OpenTable* t = d_->table();
    if (!t)
        return noCurrentTable();
    // Appends to whatever the caller already holds in records.
    records.reserve(records.size() + static_cast<std::size_t>(t->file->count()));
    for (int i = 0; i < t->file->count(); ++i) {
        const TableFile::Record& r = t->file->record(i);
        MovedRecord m;
        m.values = r.values;
        m.times = r.times;
        if (Outcome read = t->file->readHistory(i, m.history); !read) {
            wipeMovedRecord(m);
            // On a failed history read, every entry is wiped and cleared, including those the
            // caller passed in.
            for (MovedRecord& done : records)
                wipeMovedRecord(done);
            records.clear();
            return read;
        }
        records.push_back(std::move(m));
    }
    return Outcome::success();
}

const VaultKey& RecordStore::vaultKey() const {
    return d_->key;
}

Text RecordStore::currentTable() const {
    return d_->current ? d_->current->path : Text();
}

int RecordStore::currentPosition() const {
    // -1 means no current table; position 0 is a valid cursor.
    return d_->current ? d_->current->position : -1;
}

Outcome RecordStore::readAllRecords(
    const Text& name, const QList<Text>& fieldNames,
    const std::function<void(int position, const std::vector<Text>& values)>& visit) const {
    // Adapts a visitor that ignores times to the full overload below.
    return readAllRecords(name, fieldNames, [&](int position, const std::vector<Text>& values, const RecordTimes&) {
        visit(position, values);
    });
}

Outcome RecordStore::readAllRecords(
    const Text& name, const QList<Text>& fieldNames,
    const std::function<void(int position, const std::vector<Text>& values, const RecordTimes& times)>& visit) const {
    // Finds the table by name, alias first as in selectTable, so any open table can be read
    // without changing which one is current or its position.
    const std::shared_ptr<OpenTable> t = d_->find(name);
    if (!t || !t->file)
        return Outcome::failure(Kind::NotFound, outcome::tableNotOpen());
    // Looked up without the table's field cache: reading must leave the table as it was.
    std::vector<int> columns;
    for (const Text& wanted : fieldNames)
        columns.push_back(t->findField(wanted));
    std::vector<Text> values(columns.size());
    for (int n = 0; t->file && n < t->file->count(); ++n) {
        const auto& record = t->file->record(n).values;
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = columns[i] >= 0 ? record[static_cast<std::size_t>(columns[i])] : Text();
        visit(n, values, t->file->record(n).times);
    }
    return Outcome::success();
}

}  // namespace norvik
