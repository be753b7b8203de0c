/*
 * Keeps the program-wide shared records and the table store as function-local statics, each made
 * on its first use. Release wipes every held text before the entry cache is emptied, and init is a
 * release followed by the start values.
 */
#include "store/SharedState.h"

#include "store/RecordStore.h"

namespace norvik {

SharedState& shared() {
    static SharedState state;
    return state;
}

RecordStore& recordStore() {
    static RecordStore store;
    return store;
}

void wipeEntryCache() {
    for (EntryRecord& e : shared().entryCache) {
        wipeText(e.account);
        wipeText(e.password);
        wipeText(e.note);
        wipeText(e.id);
    }
    shared().entryCache.clear();
    // The emptied cache also gives back its capacity, so no wiped buffer stays allocated.
    shared().entryCache.shrink_to_fit();
}

void initSharedState() {
    releaseSharedState();
    shared().accountWindowMode = 0;
}

void releaseSharedState() {
    SharedState& s = shared();
    wipeText(s.currentUser.userName);
    wipeText(s.currentUser.storedCredential);
    wipeEntryCache();
    for (FieldDef& f : s.categorySchema)
        f = FieldDef{};
    s.accountWindowMode = 0;
}

}  // namespace norvik
