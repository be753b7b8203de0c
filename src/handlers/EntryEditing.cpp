#include "handlers/EntryEditing.h"

#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/MessageService.h"
#include "store/SharedState.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "store/RecordStore.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "vault/RecycleBin.h"
#include "vault/Session.h"
#include "vault/EntryIds.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace norvik {

namespace {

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
    const Outcome added = store.addRecord(
        {textOf(controls.entryAccountBox), textOf(controls.entryPasswordBox), textOf(controls.entryNoteBox), id});
    appendLog(added ? "数据写入成功！"_t : added.text);
    Session::instance().noteEntriesChanged(textOf(controls.categoryBox));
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
    Session::instance().noteEntriesChanged(selectedCategoryText());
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
    // Into the recycle bin with its history, in one transaction across the table and the bin (or,
    // without a bin, marked and purged in one transaction).
    const Text& userName = shared().currentUser.userName;
    if (const Outcome removed = binEntries(store, userName, selectedEntryMatches, readUserOptions(userName).binDays);
        !removed) {
        appendLog(removed.text);
        return;
    }
    Session::instance().noteEntriesChanged(selectedCategoryText());
    reloadEntries(selectedCategoryText(), false);
}

}  // namespace norvik
