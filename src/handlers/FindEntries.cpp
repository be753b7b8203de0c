#include "handlers/FindEntries.h"

#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/MessageService.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "vault/Session.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>

namespace norvik {

SearchIndex& searchIndex() {
    static SearchIndex index(recordStore());
    return index;
}

std::vector<FoundEntry> findEntries(const QString& query) {
    const Session& session = Session::instance();
    if (!session.isSignedIn())
        return {};
    // The index is never another user's, even where its sign-in went unheard.
    if (searchIndex().userName() != session.userName())
        searchIndex().buildFor(session.userName());
    return searchIndex().find(query);
}

bool goToFoundEntry(const FoundEntry& found) {
    if (!requireSignedIn())
        return false;
    const SearchIndex& index = searchIndex();
    if (!index.isValid(found))
        return false;
    return goToEntry(index.categoryName(found), index.id(found), index.position(found));
}

bool goToEntry(const Text& category, const Text& id, int position) {
    if (!requireSignedIn())
        return false;
    MainControls& c = mainControls();
    if (!c.categoryList || !c.categoryBox || !c.entryList || !c.entryModel)
        return false;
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
    c.entryList->selectionModel()->setCurrentIndex(index0,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    c.entryList->scrollTo(index0);
    showSelectedEntry();
    return true;
}

}  // namespace norvik
