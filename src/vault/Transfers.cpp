#include "vault/Transfers.h"

#include "vault/ImportBatches.h"

#include "crypto/Secrets.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "vault/CategoryTables.h"
#include "vault/EntryIds.h"

#include <QHash>
#include <QSet>

namespace norvik {

namespace {

QString folded(const Text& name) {
    return toQString(name).toCaseFolded();
}

// Entries compared by a keyed hash of account, password and note (each with its length, so no
// two different triples run together), so the comparison holds no further copy of a secret.
class Fingerprints {
public:
    // True when the triple was not seen before (and is now).
    bool insert(QByteArrayView account, QByteArrayView password, QByteArrayView note) {
        const qsizetype before = seen_.size();
        seen_.insert(key_.of({account, password, note}));
        return seen_.size() != before;
    }

private:
    KeyedFingerprint key_;
    QSet<QByteArray> seen_;
};

void wipeRecords(QList<QList<Text>>& records) {
    for (QList<Text>& record : records)
        for (Text& value : record)
            wipeText(value);
    records.clear();
}

// The rows of one category in an import, in file order.
struct Batch {
    Text name;
    bool isNew = false;
    QList<qsizetype> rows;
};

// The entries grouped by the category they go to: an existing one whose name differs at most in
// letter case, else a new one named as the first row that needs it spells it.
QList<Batch> batchesOf(const ImportSource& source, const QList<Text>& categories) {
    QHash<QString, Text> existing;
    for (const Text& name : categories) {
        if (!existing.contains(folded(name)))
            existing.insert(folded(name), name);
    }
    QList<Batch> batches;
    QHash<QString, qsizetype> batchOf;
    QHash<Text, Text> nameOf;  // group as the file names it -> category name
    Text lastGroup;
    qsizetype lastBatch = -1;
    for (qsizetype row = 0; row < source.count; ++row) {
        // Rows of one group mostly come together: the group of the row before needs no lookup.
        const QByteArrayView group = source.group(row);
        if (lastBatch < 0 || group != lastGroup) {
            lastGroup = group.toByteArray();
            auto found = nameOf.constFind(lastGroup);
            if (found == nameOf.constEnd())
                found = nameOf.insert(lastGroup, categoryNameFor(lastGroup));
            const QString key = folded(*found);
            if (!batchOf.contains(key)) {
                batchOf.insert(key, batches.size());
                const Text existingName = existing.value(key);
                batches.append(Batch{existingName.isEmpty() ? *found : existingName, existingName.isEmpty(), {}});
            }
            lastBatch = batchOf.value(key);
        }
        batches[lastBatch].rows.append(row);
    }
    return batches;
}

// One walk over an existing table's records in memory: the entries it holds and the IDs taken.
void readExisting(const RecordStore& store, const Text& name, Fingerprints& prints, NewEntryIds& ids) {
    (void)store.readAllRecords(name, {accountFieldName(), passwordFieldName(), noteFieldName(), idFieldName()},
                               [&](int, const std::vector<Text>& values) {
                                   prints.insert(values[0], values[1], values[2]);
                                   ids.noteTaken(values[3]);
                               });
}

// Adds one category's rows in one transaction: all of them or, on failure, none (a category
// made for them is taken back).
CategoryImport importBatch(RecordStore& store, const Text& directory, const Text& password, const Batch& batch,
                           const ImportSource& source) {
    CategoryImport result;
    result.name = batch.name;
    const int rows = static_cast<int>(batch.rows.size());
    Fingerprints prints;
    NewEntryIds ids;
    if (!batch.isNew) {
        if (Outcome selected = store.selectTable(batch.name); !selected) {
            result.outcome = std::move(selected);
            result.failed = rows;
            return result;
        }
        readExisting(store, batch.name, prints, ids);
    }
    QList<qsizetype> kept;
    for (const qsizetype row : batch.rows) {
        const auto [account, passwordValue, note] = source.values(row);
        if (!prints.insert(account, passwordValue, note))
            ++result.duplicates;
        else
            kept.append(row);
    }
    if (kept.isEmpty())
        return result;
    const int count = static_cast<int>(kept.size());
    if (batch.isNew) {
        result.outcome = createCategoryTable(store, directory, batch.name, password);
        if (!result.outcome) {
            result.notMade = true;
            result.failed = count;
            return result;
        }
        result.created = true;
    }
    if (Outcome added = source.add(store, kept, ids.take(count))) {
        result.added = count;
    } else {
        result.outcome = std::move(added);
        if (batch.isNew)
            removeCategoryTable(store, directory, batch.name);
        result.failed = count;
    }
    return result;
}

}  // namespace

QList<CategoryImport> importEntriesOf(RecordStore& store, const Text& directory, const Text& password,
                                      const ImportSource& source) {
    QList<CategoryImport> results;
    for (const Batch& batch : batchesOf(source, categoryNamesIn(directory)))
        results.append(importBatch(store, directory, password, batch, source));
    return results;
}

QList<CategoryImport> importCsvEntries(RecordStore& store, const Text& directory, const Text& password,
                                       const CsvEntries& entries) {
    ImportSource source;
    source.count = entries.size();
    source.group = [&](qsizetype row) { return entries.view(row, CsvEntries::Category); };
    source.values = [&](qsizetype row) {
        return std::array<QByteArrayView, 3>{entries.view(row, CsvEntries::Account),
                                             entries.view(row, CsvEntries::Password),
                                             entries.view(row, CsvEntries::Note)};
    };
    source.add = [&](RecordStore& target, const QList<qsizetype>& rows, const QList<Text>& ids) {
        // The records' copies are wiped below, the entries' when the read result goes.
        QList<QList<Text>> records;
        records.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            records.append({entries.text(rows[i], CsvEntries::Account), entries.text(rows[i], CsvEntries::Password),
                            entries.text(rows[i], CsvEntries::Note), ids[i]});
        Outcome added = target.addRecords(records);
        wipeRecords(records);
        return added;
    };
    return importEntriesOf(store, directory, password, source);
}

QList<CategoryExport> exportCategories(RecordStore& store, const Text& directory, CsvWriter& writer) {
    const Text account = accountFieldName(), password = passwordFieldName(), note = noteFieldName();
    QList<CategoryExport> results;
    for (const Text& file : categoryFilesIn(directory)) {
        CategoryExport result{categoryNameOfFile(file), Outcome::success()};
        // By its full path: exactly this file's table, whatever its alias.
        if (Outcome selected = store.selectTable(directory + file); !selected) {
            result.outcome = std::move(selected);
            results.append(result);
            continue;
        }
        (void)store.firstRecord();
        const int count = store.recordCount();
        for (int n = 0; n < count && writer.ok(); ++n) {
            writer.addRow(result.name, store.readField(account), store.readField(password), store.readField(note));
            (void)store.nextRecord();
        }
        results.append(result);
    }
    return results;
}

}  // namespace norvik
