#pragma once
// When a record was made and changed, and its earlier versions, as the table store keeps them.
#include "platform/CodePage.h"

#include "platform/Outcome.h"

#include <cstdint>
#include <functional>
#include <vector>

struct sqlite3;

namespace norvik {

// Seconds since 1970-01-01 00:00 UTC. A time marked estimated was not seen happening: it was
// given to a record written before records carried times.
struct RecordTimes {
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::int64_t passwordChanged = 0;
    bool createdEstimated = false;
    bool modifiedEstimated = false;
    bool passwordChangedEstimated = false;

    // All three at once, as for a record written now (estimated false) or given times on upgrade.
    static RecordTimes at(std::int64_t seconds, bool estimated = false) {
        return {seconds, seconds, seconds, estimated, estimated, estimated};
    }
    friend bool operator==(const RecordTimes&, const RecordTimes&) = default;
};

// One earlier version of a record: every field's value in field order, and its times as they were.
struct RecordVersion {
    std::vector<Text> values;
    RecordTimes times;
};

// A record as it leaves its table for the recycle bin and comes back: values in field order,
// times, and its versions, oldest first.
struct MovedRecord {
    std::vector<Text> values;
    RecordTimes times;
    std::vector<RecordVersion> history;
};

// A write into another database attached to a table pair's connection for one change, so that it
// commits or rolls back together with the pair (the recycle bin): the attachment's path and schema
// name, and what to write there inside the pair's transaction.
struct JointWrite {
    Text path;
    const char* schema = "bin";
    std::function<Outcome(sqlite3* db)> write;
};

void wipeTexts(std::vector<Text>& values);
void wipeMovedRecord(MovedRecord& record);

}  // namespace norvik
