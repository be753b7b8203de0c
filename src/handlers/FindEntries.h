#pragma once
// Finding entries across every category of the signed-in user, and going to one. The index
// follows the session (wired where the program is put together): sign-in builds it, every
// change to entries or categories marks what it touched as stale, sign-out wipes it.
#include "search/SearchIndex.h"

#include <vector>

namespace norvik {

// The program's find index, over the program's table store.
SearchIndex& searchIndex();

using FoundEntry = SearchIndex::Hit;
// The entries whose account or note matches the query, in the order of the category list;
// nothing while nobody is signed in.
std::vector<FoundEntry> findEntries(const QString& query);

// Shows a found entry in MainWindow: its category selected in both category selectors, the
// list rebuilt, its row selected and shown, the entry boxes filled. False (nothing changed
// beyond the list) when the entry is no longer there.
bool goToFoundEntry(const FoundEntry& entry);
// The same for the entry with this ID in category, looked for first at position (storage order).
bool goToEntry(const Text& category, const Text& id, int position);

}  // namespace norvik
