#pragma once
// Where a user was when the session locked (an automatic sign-out, Ctrl+L, the tray's "锁定"):
// the selected category, the selected entry's ID, whether passwords were masked and the query
// of an open find window. Kept in memory only, for the next sign-in as the same user in this
// run; a sign-in as anyone else, the sign-out button and the exit wipe it.
#include "platform/CodePage.h"

#include <QString>

#include <functional>
#include <optional>

namespace norvik {

struct Place {
    Text userName;
    Text category;  // "" when none was selected
    Text entryId;   // "" when no entry was selected
    bool masked = false;
    std::optional<QString> findQuery;  // the query of the find window, when it was open
};

// What the find window lets the handlers know and do (the window is made above them).
struct FindWindowHooks {
    std::function<std::optional<QString>()> openQuery;  // the query while the window is shown
    std::function<void(const QString&)> reopen;         // shows the window again with that query
};
void setFindWindowHooks(FindWindowHooks hooks);

// The place of the signed-in user as MainWindow shows it now (nobody signed in: an empty place).
Place currentPlace();
// Overwrites the texts of a place and empties it.
void wipePlace(Place& place);
// Keeps a place for the next sign-in as its user, replacing (and wiping) any kept before.
void keepPlace(Place place);
// The place kept for userName, if any.
const Place* keptPlace(const Text& userName);
// Wipes the kept place.
void forgetPlace();
// After a sign-in: brings back the place kept for userName when resume is wanted, then forgets
// it whoever signed in. An entry deleted meanwhile leaves its category shown with nothing selected;
// a category deleted meanwhile leaves the list as sign-in showed it.
void resumePlace(const Text& userName, bool wanted);

}  // namespace norvik
