#include "handlers/FindEntries.h"

#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/MessageService.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QTableView>

namespace norvik {

namespace {

// The user the index was built for; a different user never sees it.
Text& indexedUser() {
    static Text user;
    return user;
}

// The categories as the category list shows them, in its order.
QList<Text> listedCategories() {
    QList<Text> names;
    if (const QListWidget* list = mainControls().categoryList)
        for (int i = 0; i < list->count(); ++i)
            names.append(fromQString(list->item(i)->text()));
    return names;
}

// Brings the index up to date for the signed-in user; false while nobody is signed in.
bool syncIndex() {
    const Text& user = shared().currentUser.userName;
    if (user.isEmpty())
        return false;
    if (indexedUser() != user) {
        searchIndex().wipe();
        indexedUser() = user;
    }
    searchIndex().sync(listedCategories(), recordStore());
    return true;
}

}  // namespace

SearchIndexEvents& searchIndexEvents() {
    static SearchIndexEvents events;
    return events;
}

SearchIndex& searchIndex() {
    static SearchIndex index;
    return index;
}

void rebuildSearchIndex() {
    searchIndex().markStale(Text());
    syncIndex();
    emit searchIndexEvents().changed();
}

void searchIndexChanged(const Text& category) {
    searchIndex().markStale(category);
    emit searchIndexEvents().changed();
}

void wipeSearchIndex() {
    // Results that point into the index go first.
    emit searchIndexEvents().wiped();
    searchIndex().wipe();
    wipeText(indexedUser());
}

std::vector<FoundEntry> findEntries(const QString& query) {
    if (!syncIndex())
        return {};
    return searchIndex().find(query);
}

bool goToFoundEntry(const FoundEntry& found) {
    if (!requireSignedIn())
        return false;
    const SearchIndex& index = searchIndex();
    if (!index.isValid(found))
        return false;
    MainControls& c = mainControls();
    if (!c.categoryList || !c.categoryBox || !c.entryList || !c.entryModel)
        return false;
    const Text category = index.categoryName(found);
    const Text id = index.id(found);
    const int position = index.position(found);
    if (!showCategory(category))
        return false;

    // The row that shows the entry: its place in storage order, checked by its ID; if the table
    // changed since the search, the first row that carries the ID.
    const EntryCache& cache = shared().entryCache;
    int row = -1;
    if (position >= 0 && position < static_cast<int>(cache.size()) && cache[static_cast<size_t>(position)].id == id)
        row = position;
    for (int n = 0; row < 0 && n < static_cast<int>(cache.size()); ++n)
        if (cache[static_cast<size_t>(n)].id == id)
            row = n;
    if (row < 0)
        return false;
    const QModelIndex index0 = c.entryModel->index(row, 0);
    c.entryList->selectionModel()->setCurrentIndex(
        index0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    c.entryList->scrollTo(index0);
    showSelectedEntry();
    return true;
}


}  // namespace norvik
