#pragma once
// Entry IDs: the clock's reading as digits, moved on past the IDs a table already holds, so two
// entries of one table never share one (modifying or deleting one would hit both).
#include "platform/CodePage.h"

#include <QList>
#include <QSet>

namespace norvik {

class RecordStore;

// New IDs for one table, from one reading of the clock. A caller that reads the table's records
// anyway notes each one's ID; then take gives IDs none of them holds.
class NewEntryIds {
public:
    // tenDigits 0: seconds since 1970-01-01 08:00 local wall-clock time and three digits of
    // milliseconds, at least 13 characters; otherwise the first ten of those, padded with zeros.
    explicit NewEntryIds(int tenDigits = 0);

    // An ID the table holds.
    void noteTaken(const Text& id);
    // Notes the ID of every record of the table that store.selectTable(table) would select.
    void noteTable(const RecordStore& store, const Text& table);
    // count IDs: the clock's, then each next value not taken; all different.
    QList<Text> take(int count) const;

private:
    Text first_;
    QSet<Text> taken_;  // only the IDs not below first_: no other can collide
};

// The identifier of a new entry of the store's current table.
Text makeEntryId(int tenDigits);
// count identifiers for entries added together to the store's current table.
QList<Text> makeEntryIds(int count);

}  // namespace norvik
