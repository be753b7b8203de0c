#include "vault/EntryHistory.h"

#include "platform/Clock.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QTimeZone>

namespace norvik {

namespace {

QDateTime utcOf(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// The index of name in the current table's fields; -1 when it has none.
int fieldOf(const QList<Text>& names, const Text& name) {
    return static_cast<int>(names.indexOf(name));
}

Text valueOf(const std::vector<Text>& values, int field) {
    return field >= 0 && static_cast<std::size_t>(field) < values.size() ? values[static_cast<std::size_t>(field)]
                                                                         : Text();
}

}  // namespace

QDateTime timeOfEntryId(const Text& id) {
    if (id.size() != 13)
        return {};
    for (const char c : id)
        if (c < '0' || c > '9')
            return {};
    // The count runs from the wall-clock time 1970-01-01 08:00: add the 8 hours back and read
    // the fields as a local time of the zone in force now.
    const qint64 seconds = id.left(10).toLongLong() + 8 * 3600;
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const QDateTime local(wall.date(), wall.time(), QTimeZone::systemTimeZone());
    // A time before there were such IDs, or after now, is no time an entry was made.
    if (!local.isValid() || local.date().year() < 1990 || local > currentLocalTime().addDays(1))
        return {};
    return local.toUTC();
}

EntryTimes currentEntryTimes(const RecordStore& store) {
    const RecordTimes t = store.readTimes();
    if (t.created == 0 && t.modified == 0)
        return {};
    EntryTimes times{utcOf(t.created), utcOf(t.modified), utcOf(t.passwordChanged),
                     t.createdEstimated || t.modifiedEstimated || t.passwordChangedEstimated};
    // An entry from before entries had times was made when its ID says, if the ID reads as a time.
    if (t.createdEstimated) {
        const QDateTime fromId = timeOfEntryId(store.readField(idFieldName()));
        if (fromId.isValid()) {
            times.created = fromId;
            if (t.modifiedEstimated)
                times.modified = fromId;
            if (t.passwordChangedEstimated)
                times.passwordChanged = fromId;
        }
    }
    return times;
}

Outcome readEntryHistory(const RecordStore& store, std::vector<EntryVersion>& versions) {
    wipeVersions(versions);
    std::vector<RecordVersion> stored;
    if (Outcome read = store.readHistory(stored); !read)
        return read;
    const QList<Text> names = store.fieldNames();
    const int account = fieldOf(names, accountFieldName());
    const int password = fieldOf(names, passwordFieldName());
    const int note = fieldOf(names, noteFieldName());
    versions.reserve(stored.size());
    // Newest first, as the history window lists them.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
        versions.push_back({valueOf(it->values, account), valueOf(it->values, password), valueOf(it->values, note),
                            utcOf(it->times.modified), it->times.modifiedEstimated});
        wipeTexts(it->values);
    }
    return Outcome::success();
}

void wipeVersions(std::vector<EntryVersion>& versions) {
    for (EntryVersion& v : versions) {
        wipeText(v.account);
        wipeText(v.password);
        wipeText(v.note);
    }
    versions.clear();
}

}  // namespace norvik
