#pragma once
// Who is signed in, and what changed in their vault. One program-wide instance, touched only
// from the GUI thread. The sign-in and sign-out handlers begin and end it; the handlers that
// change entries or categories say so. Everything that follows a session (the find index, the
// desktop's clipboard and listeners, the find and generator windows) listens to its signals,
// wired where the program is put together, so none of them calls a handler or another engine.
#include "platform/CodePage.h"

#include <QObject>

namespace norvik {

class RecordStore;

class Session : public QObject {
    Q_OBJECT
public:
    static Session& instance();

    bool isSignedIn() const;
    // "" exactly while nobody is signed in.
    const Text& userName() const;
    // The signed-in user's credential as read from UserConfig.ini at sign-in.
    const Text& storedCredential() const;
    // The table store holding the signed-in user's open category tables.
    RecordStore& store() const;

    // The store already holds the user's vault key and the tables are open: the user is signed
    // in from now on, and signedIn tells everyone.
    void begin(const Text& userName, const Text& storedCredential);
    // signingOut goes first, while everything is still there to be wiped; then the user is
    // forgotten and the store closes every table and forgets the key. Nothing while nobody is
    // signed in.
    void end();

    // A category was created, removed or filled anew ("" for any).
    void noteCategoriesChanged(const Text& category);
    // Entries of a category were added, changed or removed ("" for any).
    void noteEntriesChanged(const Text& category);

signals:
    void signedIn(const norvik::Text& userName);
    void signingOut();
    void categoriesChanged(const norvik::Text& category);
    void entriesChanged(const norvik::Text& category);

private:
    Session() = default;
};

}  // namespace norvik
