#include "vault/EntryIds.h"

#include "platform/Clock.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

namespace norvik {

namespace {

// Adds one to a text of decimal digits ("0999" -> "1000", "999" -> "1000").
Text incrementDecimal(Text digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return digits.prepend('1');
}

// Digit texts compared as numbers: the longer is larger, equal lengths compare byte by byte.
bool decimalLess(const Text& a, const Text& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

bool isDecimal(const Text& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The identifier the clock gives, before it is checked against the table.
Text clockEntryId(int tenDigits) {
    // One reading for both parts, so a second boundary between two readings cannot skew the ID.
    const QDateTime now = currentLocalTime();
    Text milliseconds = Text::number(now.time().msec());
    while (milliseconds.size() < 3)
        milliseconds.prepend('0');
    // The wall-clock fields counted as if they were UTC, less the 8 hours of 1970-01-01 08:00:00:
    // the count from that local wall-clock time, whole seconds, free of the zone's rules.
    const QDateTime wall(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()),
                         QTimeZone::utc());
    // Earlier clock times count as the start: an ID is a plain unsigned number.
    const qint64 seconds = std::max<qint64>(0, wall.toSecsSinceEpoch() - 8 * 3600);

    Text id = Text::number(seconds) + milliseconds;
    if (tenDigits == 0) {
        while (id.size() < 13)
            id += '0';
    } else {
        id = id.left(10);
        while (id.size() < 10)
            id += '0';
    }
    return id;
}

}  // namespace

NewEntryIds::NewEntryIds(int tenDigits) : first_(clockEntryId(tenDigits)) {}

void NewEntryIds::noteTaken(const Text& id) {
    if (isDecimal(id) && !decimalLess(id, first_))
        taken_.insert(id);
}

void NewEntryIds::noteTable(const RecordStore& store, const Text& table) {
    // The records the store holds in memory, read without moving the table's position.
    (void)store.readAllRecords(table, {idFieldName()},
                               [this](int, const std::vector<Text>& values) { noteTaken(values[0]); });
}

QList<Text> NewEntryIds::take(int count) const {
    QList<Text> ids;
    if (count <= 0)
        return ids;
    ids.reserve(count);
    Text id = first_;
    while (ids.size() < count) {
        while (taken_.contains(id))
            id = incrementDecimal(id);
        ids.append(id);
        id = incrementDecimal(id);
    }
    return ids;
}

Text makeEntryId(int tenDigits) {
    NewEntryIds ids(tenDigits);
    ids.noteTable(recordStore(), recordStore().currentTable());
    return ids.take(1).first();
}

QList<Text> makeEntryIds(int count) {
    if (count <= 0)
        return {};
    NewEntryIds ids;
    ids.noteTable(recordStore(), recordStore().currentTable());
    return ids.take(count);
}

}  // namespace norvik
