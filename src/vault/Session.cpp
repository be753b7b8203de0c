/*
 * Keeps the signed-in user's name and stored credential in the program's shared state, not in the
 * Session object, and turns sign-in, sign-out and vault changes into signals. Being signed in
 * means only that the stored name is not empty.
 */
#include "vault/Session.h"

#include "store/RecordStore.h"
#include "store/SharedState.h"

namespace norvik {

Session& Session::instance() {
    static Session session;
    return session;
}

bool Session::isSignedIn() const {
    return !shared().currentUser.userName.isEmpty();
}

const Text& Session::userName() const {
    return shared().currentUser.userName;
}

const Text& Session::storedCredential() const {
    return shared().currentUser.storedCredential;
}

RecordStore& Session::store() const {
    return recordStore();
}

void Session::begin(const Text& userName, const Text& storedCredential) {
    shared().currentUser.userName = userName;
    shared().currentUser.storedCredential = storedCredential;
    // Both fields are set before the signal, so a listener that reads userName() or
    // storedCredential() already sees the new user.
    emit signedIn(userName);
}

void Session::end() {
    if (!isSignedIn())
        return;
    emit signingOut();
    wipeText(shared().currentUser.userName);
    wipeText(shared().currentUser.storedCredential);
    recordStore().closeAllTables();
}

void Session::noteCategoriesChanged(const Text& category) {
    if (isSignedIn())
        emit categoriesChanged(category);
}

void Session::noteEntriesChanged(const Text& category) {
    if (isSignedIn())
        emit entriesChanged(category);
}

}  // namespace norvik
