#pragma once
// The few records that the handlers of the two windows share. One program-wide instance,
// created at start-up and touched only from the GUI thread.
#include "platform/CodePage.h"

#include <array>
#include <vector>

namespace norvik {

class RecordStore;

struct CurrentUserRecord {
    Text userName;          // "" exactly while nobody is signed in
    Text storedCredential;  // the credential as read from UserConfig.ini at sign-in
};

// One password entry as held in memory; the password is never masked here.
struct EntryRecord {
    Text account;
    Text password;
    Text note;
    Text id;
};

// Element n (counted from 1) belongs to the entry-list row whose row value is n.
using EntryCache = std::vector<EntryRecord>;

// One column definition handed to the store when a category table is created.
struct FieldDef {
    Text name;
    int type = 0;            // 10 text, 12 memo
    int maxTextLength = 20;  // declared width of a text field, in bytes
};

using CategorySchema = std::array<FieldDef, 4>;

struct SharedState {
    CurrentUserRecord currentUser;
    EntryCache entryCache;
    CategorySchema categorySchema;
    int accountWindowMode = 0;  // 0 registration page, 1 password-change page
};

// The program-wide records.
SharedState& shared();
// The table store that holds the signed-in user's open category tables.
RecordStore& recordStore();

// Sets every shared record to its start value.
void initSharedState();
// Wipes and releases the texts of the shared records; writes nothing anywhere.
void releaseSharedState();
// Wipes the entries of EntryCache and empties it.
void wipeEntryCache();

}  // namespace norvik
