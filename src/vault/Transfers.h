#pragma once
// Entries in from a CSV file and out to one, as operations on a user's vault: each category's
// part succeeds or fails on its own and comes back with an outcome of its own. Like every vault
// operation, they report failure as Outcome values (platform/Outcome.h), with the text a handler
// logs; boxes and log lines are the handlers' own.
#include "platform/Outcome.h"
#include "transfer/CsvFile.h"

#include <QList>

namespace norvik {

class RecordStore;

// What an import did to one category.
struct CategoryImport {
    Text name;             // as it exists, or as it was made
    bool created = false;  // a new category's table was made (and taken away again when its rows failed)
    bool notMade = false;  // a new category whose table could not be made; outcome says why
    int added = 0;
    int duplicates = 0;  // rows equal to an entry already there or earlier in the file
    int failed = 0;      // rows that did not go in
    Outcome outcome;
};

// Adds entries to the categories of the user whose folder is directory, tables keyed with
// password. An entry goes to the existing category whose name matches its group's regardless of
// letter case, else to a new category named as the first entry that needs it spells it. Each
// category's new entries go in in one transaction, all or none; a category made for them is taken
// away again when they fail. Entries equal in account, password and note to one of the category
// or one before them are left out. The folder is listed once and an existing table read once.
// One result per category, in the order the file first names them.
QList<CategoryImport> importCsvEntries(RecordStore& store, const Text& directory, const Text& password,
                                       const CsvEntries& entries);

// What an export did with one category: its rows written, or why it was left out.
struct CategoryExport {
    Text name;
    Outcome outcome;
};

// Writes every category in directory to writer, in the order the folder lists them, until the
// writer fails. A category whose table cannot be read is left out.
QList<CategoryExport> exportCategories(RecordStore& store, const Text& directory, CsvWriter& writer);

}  // namespace norvik
