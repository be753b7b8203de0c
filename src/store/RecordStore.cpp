#include "store/RecordStore.h"

#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/OutcomeText.h"
#include "store/TableFile.h"

namespace norvik {

namespace {

// A file name without an extension gets ".edb"; one with a "." keeps what it has.
Text withDefaultExtension(const Text& path) {
    if (path.indexOf('.', fileNameStart(path)) >= 0)
        return path;
    return path + kRecordFileExtension;
}

Text baseNameOf(const Text& recordPath) {
    return tableStemOf(recordPath).mid(fileNameStart(recordPath));
}

Text directoryOf(const Text& path) {
    const qsizetype start = fileNameStart(path);
    return start > 0 ? path.left(start) : Text();
}

QString fold(const Text& text) {
    return toQString(text).toCaseFolded();
}

bool isChinese(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

bool isAliasLead(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A) || isChinese(c);
}

bool isAliasDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}

struct OpenTable {
    Text path;
    Text memoPath;
    Text alias;
    QString foldedPath, foldedMemoPath, foldedAlias, foldedBaseName;
    std::vector<QString> foldedFields;
    Text cachedFieldName;
    int cachedField = -1;
    int position = 0;
    std::unique_ptr<TableFile> file;

    // The field of that name: exactly, else regardless of letter case; -1 when none.
    int findField(const Text& name) const {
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
    Text error;
    std::vector<std::shared_ptr<OpenTable>> tables;  // in the order they were opened
    std::shared_ptr<OpenTable> current;

    // Alias, then base name, then full path; the newest table first in each round.
    std::shared_ptr<OpenTable> find(const Text& name) const {
        if (name.isEmpty())
            return nullptr;
        const QString folded = fold(name);
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            if (!(*it)->foldedAlias.isEmpty() && (*it)->foldedAlias == folded)
                return *it;
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            if ((*it)->foldedBaseName == folded)
                return *it;
        const QString foldedPath = fold(withDefaultExtension(name));
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            if ((*it)->foldedPath == folded || (*it)->foldedPath == foldedPath)
                return *it;
        return nullptr;
    }

    std::shared_ptr<OpenTable> findPath(const Text& recordPath) const {
        const QString folded = fold(recordPath);
        for (const auto& t : tables)
            if (t->foldedPath == folded)
                return t;
        return nullptr;
    }

    // The current table, or nullptr with the outcome text set.
    OpenTable* table() {
        if (!current || !current->file) {
            error = outcome::noCurrentTable();
            return nullptr;
        }
        return current.get();
    }

    // Every record of the current table for which condition holds, examined from the first;
    // the position is kept. False, with the outcome text set, without a table to examine.
    bool matchAll(const RecordCondition& condition, std::vector<int>& matches) {
        if (!table())
            return false;
        // Held by value: the condition may close the table; the loop then stops.
        const std::shared_ptr<OpenTable> t = current;
        const int saved = t->position;
        for (int i = 0; t->file && i < t->file->count(); ++i) {
            t->position = i;
            if (condition && condition())
                matches.push_back(i);
        }
        t->position = saved;
        if (!t->file || current != t) {
            error = outcome::noCurrentTable();
            return false;
        }
        // A condition that added or removed records leaves indices that no longer fit.
        std::erase_if(matches, [&](int i) { return i >= t->file->count(); });
        return true;
    }

    // By value: t may be an element of tables, which the erase destroys.
    void close(std::shared_ptr<OpenTable> t) {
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
    if (alias.isEmpty())
        return true;
    const QString decoded = toQString(alias);
    if (fromQString(decoded) != alias)
        return false;
    const QList<uint> chars = decoded.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const auto c = static_cast<char32_t>(chars[i]);
        if (!isAliasLead(c) && (i == 0 || !isAliasDigit(c)))
            return false;
    }
    return true;
}

RecordStore::RecordStore() : d_(std::make_unique<Impl>()) {}

RecordStore::~RecordStore() {
    closeAllTables();
}

void RecordStore::setVaultKey(VaultKey key) {
    d_->key = std::move(key);
}

bool RecordStore::hasVaultKey() const {
    return d_->key.isValid();
}

bool RecordStore::createTable(const Text& path, const std::vector<FieldDef>& fields, const Text& password) {
    const Text recordPath = withDefaultExtension(path);
    const Text memoPath = memoFileOf(recordPath);
    const QString foldedRecord = fold(recordPath);
    const QString foldedMemo = fold(memoPath);
    if (foldedRecord == foldedMemo) {
        d_->error = outcome::invalidPath();
        return false;
    }
    // Neither file may belong to an open table (two tables may share a memo file name).
    for (const auto& t : d_->tables) {
        if (t->foldedPath == foldedRecord || t->foldedPath == foldedMemo || t->foldedMemoPath == foldedRecord ||
            t->foldedMemoPath == foldedMemo) {
            d_->error = outcome::shareConflict();
            return false;
        }
    }
    const Text directory = directoryOf(recordPath);
    if (!directory.isEmpty() && !directoryExists(directory)) {
        d_->error = outcome::invalidPath();
        return false;
    }
    if (!d_->key.isValid()) {
        d_->error = outcome::noVaultKey();
        return false;
    }
    if (password == "?") {
        d_->error = outcome::badPasswordText();
        return false;
    }
    if (!TableFile::create(recordPath, memoPath, fields, d_->key, password, d_->error))
        return false;
    d_->error.clear();
    return true;
}

bool RecordStore::openTable(const Text& path, const Text& alias, const Text& password) {
    const Text recordPath = withDefaultExtension(path);
    if (!RecordStore::isValidAlias(alias)) {
        d_->error = outcome::badAlias();
        return false;
    }
    if (password == "?") {
        d_->error = outcome::badPasswordText();
        return false;
    }
    if (d_->findPath(recordPath)) {
        d_->error = outcome::alreadyOpen();
        return false;
    }
    if (!d_->key.isValid()) {
        d_->error = outcome::noVaultKey();
        return false;
    }
    auto t = std::make_shared<OpenTable>();
    t->path = recordPath;
    t->memoPath = memoFileOf(recordPath);
    if (fold(t->memoPath) == fold(recordPath)) {
        d_->error = outcome::invalidPath();
        return false;
    }
    Text error;
    if (!TableFile::open(recordPath, t->memoPath, d_->key, password, t->file, error)) {
        d_->error = error;
        return false;
    }
    t->alias = alias;
    t->foldedPath = fold(recordPath);
    t->foldedMemoPath = fold(t->memoPath);
    t->foldedAlias = fold(alias);
    t->foldedBaseName = fold(baseNameOf(recordPath));
    for (const FieldDef& f : t->file->fields())
        t->foldedFields.push_back(fold(f.name));
    d_->tables.push_back(t);
    d_->current = t;
    d_->error.clear();
    return true;
}

bool RecordStore::isTableOpen(const Text& path) const {
    return d_->findPath(withDefaultExtension(path)) != nullptr;
}

bool RecordStore::selectTable(const Text& name) {
    auto t = d_->find(name);
    if (!t) {
        d_->error = outcome::tableNotOpen();
        return false;
    }
    d_->current = t;
    d_->error.clear();
    return true;
}

bool RecordStore::setTablePassword(const Text& password) {
    OpenTable* t = d_->table();
    if (!t)
        return false;
    if (password == "?") {
        d_->error = outcome::badPasswordText();
        return false;
    }
    Text error;
    if (!t->file->setPassword(password, error)) {
        d_->error = error;
        return false;
    }
    d_->error.clear();
    return true;
}

int RecordStore::recordCount() {
    OpenTable* t = d_->table();
    if (!t)
        return 0;
    d_->error.clear();
    return t->file->count();
}

bool RecordStore::firstRecord() {
    OpenTable* t = d_->table();
    if (!t)
        return false;
    t->position = 0;
    d_->error.clear();
    return true;
}

bool RecordStore::nextRecord() {
    OpenTable* t = d_->table();
    if (!t)
        return false;
    if (t->position >= t->file->count()) {
        d_->error = outcome::noRecord();
        return false;
    }
    ++t->position;
    d_->error.clear();
    return true;
}

Text RecordStore::readField(const Text& name) {
    OpenTable* t = d_->table();
    if (!t)
        return Text();
    const int field = t->fieldIndex(name);
    if (field < 0) {
        d_->error = outcome::noSuchField();
        return Text();
    }
    if (t->position >= t->file->count()) {
        d_->error = outcome::noRecord();
        return Text();
    }
    d_->error.clear();
    return t->file->record(t->position).values[static_cast<std::size_t>(field)];
}

bool RecordStore::writeField(const Text& name, const Text& value) {
    return writeFields({{name, value}});
}

bool RecordStore::writeFields(const QList<std::pair<Text, Text>>& values) {
    OpenTable* t = d_->table();
    if (!t)
        return false;
    std::vector<std::pair<int, Text>> changes;
    for (const auto& [name, value] : values) {
        const int field = t->fieldIndex(name);
        if (field < 0) {
            d_->error = outcome::noSuchField();
            return false;
        }
        changes.emplace_back(field, value);
    }
    if (t->position >= t->file->count()) {
        d_->error = outcome::noRecord();
        return false;
    }
    Text error;
    if (!t->file->setValues(t->position, changes, error)) {
        d_->error = error;
        return false;
    }
    d_->error.clear();
    return true;
}

bool RecordStore::addRecord(const QList<Text>& values) {
    return addRecords(QList<QList<Text>>{values});
}

bool RecordStore::addRecords(const QList<QList<Text>>& records) {
    OpenTable* t = d_->table();
    if (!t)
        return false;
    if (records.isEmpty()) {
        d_->error.clear();
        return true;
    }
    Text error;
    if (!t->file->add(records, error)) {
        d_->error = error;
        return false;
    }
    t->position = t->file->count() - 1;
    d_->error.clear();
    return true;
}

bool RecordStore::findRecord(const RecordCondition& condition) {
    if (!d_->table())
        return false;
    // Held by value: the condition may close the table; the loop then stops.
    const std::shared_ptr<OpenTable> t = d_->current;
    const int start = t->position;
    for (int i = start; t->file && i < t->file->count(); ++i) {
        t->position = i;
        if (condition && condition()) {
            if (!t->file)
                break;
            d_->error.clear();
            return true;
        }
    }
    if (!t->file) {
        d_->error = outcome::noCurrentTable();
        return false;
    }
    t->position = start;
    d_->error.clear();
    return false;
}

bool RecordStore::markDeleted(const RecordCondition& condition) {
    std::vector<int> matches;
    if (!d_->matchAll(condition, matches))
        return false;
    OpenTable* t = d_->table();
    Text error;
    if (!t->file->markDeleted(matches, error)) {
        d_->error = error;
        return false;
    }
    d_->error.clear();
    return true;
}

bool RecordStore::markAndPurge(const RecordCondition& condition) {
    std::vector<int> matches;
    if (!d_->matchAll(condition, matches))
        return false;
    OpenTable* t = d_->table();
    Text error;
    if (!t->file->purgeDeleted(matches, error)) {
        d_->error = error;
        return false;
    }
    t->position = 0;
    d_->error.clear();
    return true;
}

bool RecordStore::purgeDeleted() {
    OpenTable* t = d_->table();
    if (!t)
        return false;
    Text error;
    if (!t->file->purgeDeleted({}, error)) {
        d_->error = error;
        return false;
    }
    t->position = 0;
    d_->error.clear();
    return true;
}

void RecordStore::closeTable(const Text& name) {
    const std::shared_ptr<OpenTable> t = name.isEmpty() ? d_->current : d_->find(name);
    if (t)
        d_->close(t);
    d_->error.clear();
}

void RecordStore::closeAllTables() {
    while (!d_->tables.empty())
        d_->close(d_->tables.back());
    d_->current.reset();
    d_->key.wipe();
    d_->error.clear();
}

bool RecordStore::holdsVaultKey(const VaultKey& key) const {
    return d_->key.isValid() && key.isValid() && equalSecrets(d_->key.data(), key.data(), VaultKey::kSize);
}

bool RecordStore::resealTable(const Text& path, const VaultKey& newKey, const Text& password) {
    const std::shared_ptr<OpenTable> t = d_->findPath(withDefaultExtension(path));
    if (!t || !t->file) {
        d_->error = outcome::tableNotOpen();
        return false;
    }
    Text error;
    if (!t->file->reseal(newKey, password, error)) {
        d_->error = error;
        return false;
    }
    d_->error.clear();
    return true;
}

Text RecordStore::lastErrorText() const {
    return d_->error;
}

Text RecordStore::currentTable() const {
    return d_->current ? d_->current->path : Text();
}

int RecordStore::currentPosition() const {
    return d_->current ? d_->current->position : -1;
}

bool RecordStore::readAllRecords(const Text& name, const QList<Text>& fieldNames,
                                 const std::function<void(int position, const std::vector<Text>& values)>& visit) const {
    const std::shared_ptr<OpenTable> t = d_->find(name);
    if (!t || !t->file)
        return false;
    // Looked up without the table's field cache: reading must leave the table as it was.
    std::vector<int> columns;
    for (const Text& wanted : fieldNames)
        columns.push_back(t->findField(wanted));
    std::vector<Text> values(columns.size());
    for (int n = 0; t->file && n < t->file->count(); ++n) {
        const auto& record = t->file->record(n).values;
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = columns[i] >= 0 ? record[static_cast<std::size_t>(columns[i])] : Text();
        visit(n, values);
    }
    return true;
}

}  // namespace norvik
