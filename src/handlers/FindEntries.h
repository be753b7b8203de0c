#pragma once
// Finding entries across every category of the signed-in user, and going to one. The index
// lives only while someone is signed in: sign-in builds it, every change to entries or
// categories marks what it touched as stale (read anew at the next search), sign-out wipes it.
#include "handlers/SearchIndex.h"

#include <QObject>

#include <vector>

namespace norvik {

// Tells the find window what became of the index.
class SearchIndexEvents : public QObject {
    Q_OBJECT
signals:
    // Entries or categories changed; results shown may be out of date.
    void changed();
    // The index has been wiped (sign-out): results shown must go.
    void wiped();
};

SearchIndexEvents& searchIndexEvents();
// The signed-in user's index (empty while nobody is signed in).
SearchIndex& searchIndex();

// Sign-in: the index of the user now signed in, built from every listed category.
void rebuildSearchIndex();
// The entries of a category, or the category itself, changed; "" means any category.
void searchIndexChanged(const Text& category);
// Sign-out: results are dropped and the index wiped.
void wipeSearchIndex();

using FoundEntry = SearchIndex::Hit;
// The entries whose account or note matches the query, in the order of the category list;
// nothing while nobody is signed in.
std::vector<FoundEntry> findEntries(const QString& query);

// Shows a found entry in MainWindow: its category selected in both category selectors, the
// list rebuilt, its row selected and shown, the entry boxes filled. False (nothing changed
// beyond the list) when the entry is no longer there.
bool goToFoundEntry(const FoundEntry& entry);

}  // namespace norvik
