#pragma once
// What the importers of the vault share: entries grouped by the category they go to, the
// duplicates left out, and each category's entries added in one transaction. The source of the
// entries (a CSV file, a KDBX file) says how its entries look and how they are added.
#include "platform/Outcome.h"
#include "vault/Transfers.h"

#include <QByteArrayView>
#include <QList>
#include <array>
#include <functional>

namespace norvik {

class RecordStore;

struct ImportSource {
    qsizetype count = 0;
    // The group an entry names (its last part); categoryNameFor makes a category name of it.
    std::function<QByteArrayView(qsizetype entry)> group;
    // Account, password and note, as the duplicate check compares them.
    std::function<std::array<QByteArrayView, 3>(qsizetype entry)> values;
    // Adds the entries (in source order) to the store's current table in one transaction, each
    // with its new ID: all or none.
    std::function<Outcome(RecordStore& store, const QList<qsizetype>& entries, const QList<Text>& ids)> add;
};

// As importCsvEntries describes it, for entries of any source.
QList<CategoryImport> importEntriesOf(RecordStore& store, const Text& directory, const Text& password,
                                      const ImportSource& source);

}  // namespace norvik
