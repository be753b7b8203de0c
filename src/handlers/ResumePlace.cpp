/*
 * Keeps one place in memory for the next sign-in as its user and brings it back afterwards.
 * currentPlace reads the selection through the entry cache and the find window's hooks; keepPlace
 * stores it, wiping whatever was kept before; resumePlace reselects category and entry, wipes the
 * kept place, then reopens the find window with the saved query.
 */
#include "handlers/ResumePlace.h"

#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "store/SharedState.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace norvik {

namespace {

// The single kept place and the find window's hooks; the destructor wipes the place when the
// static holder goes at exit.
struct Kept {
    std::optional<Place> place;
    FindWindowHooks hooks;

    ~Kept() { wipe(); }

    void wipe() {
        if (!place)
            return;
        wipePlace(*place);
        place.reset();
    }
};

Kept& kept() {
    static Kept instance;
    return instance;
}

// Selects the row of the entry with that ID and fills the entry boxes; false when none has it.
bool selectEntryById(const Text& id) {
    const MainControls& c = mainControls();
    if (id.isEmpty() || !c.entryList || !c.entryModel)
        return false;
    const EntryCache& cache = shared().entryCache;
    // The model's rows follow the entry cache's order, so the cache index that matches is the row
    // selected.
    for (int row = 0; row < static_cast<int>(cache.size()); ++row) {
        if (cache[static_cast<size_t>(row)].id != id)
            continue;
        const QModelIndex index = c.entryModel->index(row, 0);
        c.entryList->selectionModel()->setCurrentIndex(index,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        c.entryList->scrollTo(index);
        showSelectedEntry();
        return true;
    }
    return false;
}

}  // namespace

void wipePlace(Place& place) {
    wipeText(place.userName);
    wipeText(place.category);
    wipeText(place.entryId);
    // The query's characters are overwritten before the optional drops its string.
    if (place.findQuery)
        place.findQuery->fill(QChar(0));
    place.findQuery.reset();
}

void setFindWindowHooks(FindWindowHooks hooks) {
    kept().hooks = std::move(hooks);
}

Place currentPlace() {
    Place place;
    place.userName = shared().currentUser.userName;
    if (place.userName.isEmpty())
        return place;
    const MainControls& c = mainControls();
    place.category = selectedCategoryText();
    const int row = selectedEntryRow();
    const EntryCache& cache = shared().entryCache;
    if (row >= 0 && row < static_cast<int>(cache.size()))
        place.entryId = cache[static_cast<size_t>(row)].id;
    place.masked = c.entryModel && c.entryModel->masked();
    if (kept().hooks.openQuery)
        place.findQuery = kept().hooks.openQuery();
    return place;
}

void keepPlace(Place place) {
    kept().wipe();
    // A place taken with nobody signed in is not kept, so the slot stays empty after the wipe.
    if (!place.userName.isEmpty())
        kept().place = std::move(place);
}

const Place* keptPlace(const Text& userName) {
    const std::optional<Place>& place = kept().place;
    return place && place->userName == userName ? &*place : nullptr;
}

void forgetPlace() {
    kept().wipe();
}

void resumePlace(const Text& userName, bool wanted) {
    const Place* place = keptPlace(userName);
    // When the category is neither already selected nor can be shown, nothing is selected.
    if (place && wanted && !place->category.isEmpty() &&
        (selectedCategoryText() == place->category || showCategory(place->category))) {
        const MainControls& c = mainControls();
        if (place->masked != (c.entryModel && c.entryModel->masked()))
            reloadEntries(place->category, place->masked);
        selectEntryById(place->entryId);
    }
    // Copied first because place points into the kept place, which forgetPlace wipes.
    const std::optional<QString> query = place && wanted ? place->findQuery : std::nullopt;
    forgetPlace();
    if (query && kept().hooks.reopen)
        kept().hooks.reopen(*query);
}

}  // namespace norvik
