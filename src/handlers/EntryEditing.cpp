#include "handlers/EntryEditing.h"

#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/MessageService.h"
#include "store/SharedState.h"
#include "platform/Clock.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/FindEntries.h"
#include "store/RecordStore.h"
#include "store/CategoryLayout.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTimeZone>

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

// The IDs of the current table that are numbers not below from, from its first record on.
QSet<Text> idsFrom(const Text& from) {
    RecordStore& store = recordStore();
    QSet<Text> taken;
    if (store.currentTable().isEmpty() || !store.firstRecord())
        return taken;
    const Text field = idFieldName();
    const int count = store.recordCount();
    for (int n = 0; n < count; ++n) {
        const Text id = store.readField(field);
        if (isDecimal(id) && !decimalLess(id, from))
            taken.insert(id);
        (void)store.nextRecord();
    }
    return taken;
}

// Modify and delete work on the selected row's record in the category list's table. False, with
// the reason shown or logged, when they cannot.
bool prepareSelectedEntry() {
    if (!requireSignedIn())
        return false;
    if (selectedEntryRow() < 0) {
        messages().showMessage("请选择要修改的项目"_t);
        return false;
    }
    // Going on with whichever table is current would change another category's entries.
    if (const Outcome selected = recordStore().selectTable(selectedCategoryText()); !selected) {
        appendLog(selected.text);
        return false;
    }
    return true;
}

// Finds the selected row's record in the current table. When it is not there (the row belongs
// to another table, or the entry is gone) one line says so, or gives the store's reason.
bool findSelectedEntry() {
    RecordStore& store = recordStore();
    (void)store.firstRecord();
    const Outcome found = store.findRecord(selectedEntryMatches);
    if (found)
        return true;
    appendLog(found.text.isEmpty() ? "未找到所选数据，未做任何修改"_t : found.text);
    return false;
}

}  // namespace

namespace {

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

// count identifiers from first on, each the next value that taken does not hold.
QList<Text> freeIdsFrom(Text id, const QSet<Text>& taken, int count) {
    QList<Text> ids;
    ids.reserve(count);
    while (ids.size() < count) {
        while (taken.contains(id))
            id = incrementDecimal(id);
        ids.append(id);
        id = incrementDecimal(id);
    }
    return ids;
}

}  // namespace

Text makeEntryId(int tenDigits) {
    // Two entries made within one millisecond would share an ID, and modifying or deleting one
    // would hit both: take the next value that the current table does not hold.
    const Text id = clockEntryId(tenDigits);
    return freeIdsFrom(id, idsFrom(id), 1).first();
}

QList<Text> makeEntryIds(int count) {
    QList<Text> ids;
    if (count <= 0)
        return ids;
    // The table's IDs are read once, not once per new ID.
    const Text first = clockEntryId(0);
    return freeIdsFrom(first, idsFrom(first), count);
}

bool selectedEntryMatches() {
    // Made once: the condition runs for every record of a scan.
    static const Text idField = idFieldName();
    const Text id = recordStore().readField(idField);
    const int row = selectedEntryRow();
    const EntryCache& cache = shared().entryCache;
    if (row < 0)
        return false;
    const auto n = static_cast<size_t>(EntryListModel::rowValue(row));
    return n >= 1 && n <= cache.size() && cache[n - 1].id == id;
}

void addEntry() {
    if (!requireSignedIn())
        return;
    RecordStore& store = recordStore();
    MainControls& controls = mainControls();
    // The new entry belongs to the category box's table and no other.
    if (const Outcome selected = store.selectTable(textOf(controls.categoryBox)); !selected) {
        appendLog(selected.text);
        return;
    }
    const Text id = makeEntryId(0);
    const Outcome added = store.addRecord({textOf(controls.entryAccountBox), textOf(controls.entryPasswordBox),
                                           textOf(controls.entryNoteBox), id});
    appendLog(added ? "数据写入成功！"_t : added.text);
    searchIndexChanged(textOf(controls.categoryBox));
    reloadEntries(selectedCategoryText(), false);
}

void modifyEntry() {
    if (!prepareSelectedEntry())
        return;
    if (!findSelectedEntry())
        return;
    RecordStore& store = recordStore();
    MainControls& controls = mainControls();
    // The three fields go to the file together: a failure (a full disk, a crash) never leaves
    // the entry with a new account and password but its old note.
    if (const Outcome written = store.writeFields({{accountFieldName(), textOf(controls.entryAccountBox)},
                                                   {passwordFieldName(), textOf(controls.entryPasswordBox)},
                                                   {noteFieldName(), textOf(controls.entryNoteBox)}});
        !written) {
        appendLog(written.text);
        return;
    }
    searchIndexChanged(selectedCategoryText());
    reloadEntries(selectedCategoryText(), false);
}

void deleteEntry() {
    if (!prepareSelectedEntry())
        return;
    // A delete that matches nothing would succeed and rebuild the list without the row, as if
    // the entry were gone: look first (a read, no write).
    if (!findSelectedEntry())
        return;
    RecordStore& store = recordStore();
    (void)store.firstRecord();
    // Marked and purged in one transaction: a delete cut short leaves no mark behind for a later
    // delete to purge.
    if (const Outcome removed = store.markAndPurge(selectedEntryMatches); !removed) {
        appendLog(removed.text);
        return;
    }
    searchIndexChanged(selectedCategoryText());
    reloadEntries(selectedCategoryText(), false);
}

}  // namespace norvik
