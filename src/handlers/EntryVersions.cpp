#include "handlers/EntryVersions.h"

#include "desktop/Clipboard.h"
#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "handlers/MessageService.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "vault/Session.h"

namespace norvik {

namespace {

// Makes the record that condition picks in category's table current. False, with one log line,
// when it cannot.
bool findEntry(const Text& category, const RecordCondition& condition) {
    RecordStore& store = recordStore();
    // Whichever table is current might be another category's.
    if (const Outcome selected = store.selectTable(category); !selected) {
        appendLog(selected.text);
        return false;
    }
    (void)store.firstRecord();
    const Outcome found = store.findRecord(condition);
    if (!found)
        appendLog(found.text.isEmpty() ? "未找到所选数据"_t : found.text);
    return found.ok();
}

// Reads what shown needs of the current record of category's table (taken by value: it may be
// shown's own, which is replaced).
bool readCurrentEntry(Text category, ShownEntry& shown) {
    const RecordStore& store = recordStore();
    std::vector<EntryVersion> versions;
    if (const Outcome read = readEntryHistory(store, versions); !read) {
        wipeVersions(versions);
        appendLog(read.text);
        return false;
    }
    wipeShownEntry(shown);
    shown.category = category;
    shown.id = store.readField(idFieldName());
    shown.account = store.readField(accountFieldName());
    shown.versions = std::move(versions);
    return true;
}

// The record that carries shown's ID: the list's selection is gone once the list is rebuilt.
bool findShownEntry(const ShownEntry& shown) {
    return findEntry(shown.category,
                     [idField = idFieldName(), id = shown.id] { return recordStore().readField(idField) == id; });
}

}  // namespace

bool readSelectedEntryHistory(ShownEntry& shown) {
    wipeShownEntry(shown);
    if (!requireSignedIn() || selectedEntryRow() < 0)
        return false;
    const Text category = selectedCategoryText();
    return findEntry(category, selectedEntryMatches) && readCurrentEntry(category, shown);
}

void copyVersionPassword(const ShownEntry& shown, int index) {
    if (index >= 0 && static_cast<size_t>(index) < shown.versions.size())
        copySecret(shown.versions[static_cast<size_t>(index)].password);
}

bool restoreEntryVersion(ShownEntry& shown, int index) {
    if (!requireSignedIn() || index < 0 || static_cast<size_t>(index) >= shown.versions.size())
        return false;
    if (!findShownEntry(shown))
        return false;
    // The write of "修改数据": the store keeps the current version in the history first.
    const EntryVersion& chosen = shown.versions[static_cast<size_t>(index)];
    if (const Outcome written = recordStore().writeFields({{accountFieldName(), chosen.account},
                                                           {passwordFieldName(), chosen.password},
                                                           {noteFieldName(), chosen.note}});
        !written) {
        appendLog(written.text);
        return false;
    }
    Session::instance().noteEntriesChanged(shown.category);
    reloadEntries(selectedCategoryText(), false);
    // The window shows the history with the version just replaced in it.
    if (!findShownEntry(shown) || !readCurrentEntry(shown.category, shown))
        wipeShownEntry(shown);
    return true;
}

void wipeShownEntry(ShownEntry& shown) {
    wipeText(shown.category);
    wipeText(shown.id);
    wipeText(shown.account);
    wipeVersions(shown.versions);
}

}  // namespace norvik
