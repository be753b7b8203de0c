/*
 * Keeps the entry list, the shared EntryCache and the three entry boxes in step with one
 * category's table. reloadEntries empties all three, selects the category's table in the record
 * store, reads every record's account, password, note and ID into the cache in table order, then
 * has the model show one row per cache element, so list row r stands for cache element r.
 * Selecting, copying and the entry boxes all read the cache through the list's selected row; the
 * two category selectors are moved silently to the same position around each rebuild.
 */
#include "handlers/EntryList.h"

#include "handlers/ActivityLog.h"
#include "desktop/Clipboard.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "handlers/EntryListModel.h"
#include "store/RecordStore.h"
#include "store/CategoryLayout.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace norvik {

namespace {

// Emptied without undo history (QLineEdit::clear keeps it): Ctrl+Z must not bring an entry back.
void clearEntryBoxes() {
    MainControls& controls = mainControls();
    // Each box is checked on its own: any of them may still be null.
    if (controls.entryAccountBox)
        controls.entryAccountBox->setText(QString());
    if (controls.entryPasswordBox)
        controls.entryPasswordBox->setText(QString());
    if (controls.entryNoteBox)
        controls.entryNoteBox->clear();
}

// The EntryCache element of the entry list's selected row; none while no row is selected.
const EntryRecord* selectedEntry() {
    const int row = selectedEntryRow();
    const EntryCache& cache = shared().entryCache;
    if (row < 0)
        return nullptr;
    // rowValue gives row + 1, so row 0 becomes n = 1 and element 0; an n outside 1..cache size,
    // such as a row left over from a cache already wiped, yields null instead of reading past the
    // cache.
    const auto n = static_cast<size_t>(EntryListModel::rowValue(row));
    return n >= 1 && n <= cache.size() ? &cache[n - 1] : nullptr;
}

// The position of the category list's selected item, -1 when none.
int selectedCategoryRow() {
    const QListWidget* list = mainControls().categoryList;
    // Only the first selected item counts.
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

}  // namespace

void clearEntries() {
    // The rows go first: they read the cache.
    if (EntryListModel* model = mainControls().entryModel)
        model->clearRows();
    wipeEntryCache();
    clearEntryBoxes();
}

void reloadEntries(const Text& categoryName, bool masked) {
    if (categoryName.isEmpty())
        return;
    RecordStore& store = recordStore();
    EntryListModel* model = mainControls().entryModel;
    // Emptied before the table is selected, so a failed selection still leaves no rows, cache or
    // box text behind.
    clearEntries();
    // Another category's rows must never stand under this name: without its table the list
    // stays empty.
    if (const Outcome selected = store.selectTable(categoryName); !selected) {
        appendLog(selected.text);
        return;
    }

    (void)store.firstRecord();
    // The count taken here alone decides how many records are read; each pass reads the current
    // record and then advances, with nextRecord's result ignored.
    const int count = store.recordCount();
    EntryCache& cache = shared().entryCache;
    cache.reserve(static_cast<size_t>(count));
    const Text account = accountFieldName(), password = passwordFieldName(), note = noteFieldName(), id = idFieldName();
    for (int n = 1; n <= count; ++n) {
        cache.push_back(EntryRecord{store.readField(account), store.readField(password), store.readField(note),
                                    store.readField(id)});
        (void)store.nextRecord();
    }
    // Without a model the cache is still filled, but no rows are shown.
    if (model)
        model->showRows(masked);
}

void showSelectedCategory() {
    const Text category = selectedCategoryText();
    if (category.isEmpty())
        clearEntries();
    else
        reloadEntries(category, false);
}

bool showCategory(const Text& name) {
    MainControls& c = mainControls();
    if (!c.categoryList || !c.categoryBox || name.isEmpty())
        return false;
    const QString wanted = toQString(name);
    // Matched by the text shown; the same row index is then used for the box, which holds when
    // both selectors list the categories in the same order.
    for (int row = 0; row < c.categoryList->count(); ++row) {
        if (c.categoryList->item(row)->text() == wanted) {
            selectSilently(c.categoryList, row);
            selectSilently(c.categoryBox, row);
            reloadEntries(name, false);
            return true;
        }
    }
    return false;
}

void showSelectedEntry() {
    const EntryRecord* entry = selectedEntry();
    if (!entry)
        return;
    MainControls& controls = mainControls();
    setTextOf(controls.entryAccountBox, entry->account);
    setTextOf(controls.entryPasswordBox, entry->password);
    setTextOf(controls.entryNoteBox, entry->note);
}

void copyAccount() {
    if (const EntryRecord* entry = selectedEntry())
        copySecret(entry->account);
}

void copyPassword() {
    if (const EntryRecord* entry = selectedEntry())
        copySecret(entry->password);
}

void copyNote() {
    if (const EntryRecord* entry = selectedEntry())
        copySecret(entry->note);
}

void showPasswords() {
    // Rebuilt from the store rather than only switching the model's mask.
    reloadEntries(selectedCategoryText(), false);
}

void hidePasswords() {
    reloadEntries(selectedCategoryText(), true);
}

void chooseCategoryFromList() {
    // The list already holds the choice, so the rebuild comes first and the box is then moved to
    // the same row.
    reloadEntries(selectedCategoryText(), false);
    MainControls& controls = mainControls();
    if (controls.categoryList && controls.categoryBox)
        selectSilently(controls.categoryBox, selectedCategoryRow());
}

void chooseCategoryFromBox() {
    MainControls& controls = mainControls();
    if (controls.categoryList && controls.categoryBox)
        selectSilently(controls.categoryList, controls.categoryBox->currentIndex());
    reloadEntries(selectedCategoryText(), false);
}

}  // namespace norvik
