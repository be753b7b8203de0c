#pragma once
// What an entry keeps beside its current values: when it was made and last changed, when its
// password last changed, and its earlier versions. "修改数据" keeps the replaced version in the
// same transaction as the change (the store does it in RecordStore::writeFields), up to the
// user's historyMax versions per entry; the oldest go first. Lowering the limit trims every open
// table at once (RecordStore::trimHistory).
#include "platform/Outcome.h"

#include <QDateTime>
#include <vector>

namespace norvik {

class RecordStore;

// Times of an entry, in UTC. Entries written before entries had times carry estimated ones:
// created from the entry's ID when it reads as a time, otherwise the moment the table was first
// opened afterwards; modified and passwordChanged equal created. Nothing may take an estimated
// time for a real date (the health report never calls such a password old).
struct EntryTimes {
    QDateTime created;
    QDateTime modified;
    QDateTime passwordChanged;
    bool estimated = false;
};

// One earlier version of an entry; the password is never masked here.
struct EntryVersion {
    Text account;
    Text password;
    Text note;
    QDateTime modified;  // UTC: when this version was written
    bool estimated = false;
};

// The times of the store's current record (all invalid without a current record).
EntryTimes currentEntryTimes(const RecordStore& store);

// The current record's earlier versions, newest first.
Outcome readEntryHistory(const RecordStore& store, std::vector<EntryVersion>& versions);

// Wipes the texts of versions and empties it.
void wipeVersions(std::vector<EntryVersion>& versions);

// The entry's ID as a time: it counts seconds from the local wall-clock time 1970-01-01 08:00
// (13 digits, the last three milliseconds), converted with the time zone in force now. Invalid
// when it does not read as a time.
QDateTime timeOfEntryId(const Text& id);

}  // namespace norvik
