/*
 * Moves a vault's records between the store and a KDBX database. Import walks the database's group
 * tree with collect and turns each entry outside the recycle bin into an Incoming: its group name
 * plus a MovedRecord with times and kept history. These go to importEntriesOf through an
 * ImportSource whose add callback appends each new ID to the record and its versions, then makes
 * one addMoved call. Export selects each category file's table, copies its records and rebuilds
 * them as entries in one group per category, then adds a recycle-bin group with one subgroup per
 * category. Each holder of secret values is wiped once its step is done.
 */
#include "vault/KdbxTransfer.h"

#include "crypto/Secrets.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "transfer/CsvFile.h"
#include "transfer/CsvText.h"
#include "vault/ImportBatches.h"
#include "vault/RecycleBin.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <vector>

namespace norvik {

namespace {

// One entry of the file as it goes into a category: its group's name and the record, whose
// values (account, password, note) and versions wait for their ID.
struct Incoming {
    Text group;
    MovedRecord record;
};

// An invalid QDateTime marks a time the file leaves out and yields otherwise; recordOf passes the
// import time for creation and the creation time for modification.
std::int64_t secondsOf(const QDateTime& time, std::int64_t otherwise) {
    return time.isValid() ? time.toSecsSinceEpoch() : otherwise;
}

// Stops at the first CR or LF, so "a\r\nb" gives "a"; text without a line break comes back whole,
// and empty text gives an empty view.
QByteArrayView firstLine(const Text& text) {
    const QByteArrayView view(text);
    qsizetype end = 0;
    while (end < view.size() && view[end] != '\r' && view[end] != '\n')
        ++end;
    return view.first(end);
}

// The note is built in a fixed order: title, address, each custom field with a value as
// "name：value", then the entry's own notes. The title is left out when it would only repeat the
// user name or the notes' first line.
Text noteOf(const kdbx::Entry& entry) {
    Text note;
    if (!entry.title.isEmpty() && entry.title != entry.userName &&
        QByteArrayView(entry.title) != firstLine(entry.notes))
        csv::appendNoteLine(note, csv::titleLabel(), entry.title);
    csv::appendNoteLine(note, csv::addressLabel(), entry.url);
    // Built once and shared by every field label of every entry.
    static const Text separator = "："_t;
    for (const kdbx::CustomField& field : entry.fields) {
        if (field.value.isEmpty())
            continue;
        Text label = field.name + separator;
        csv::appendNoteLine(note, label, field.value);
    }
    csv::appendNoteLine(note, QByteArrayView(), entry.notes);
    return note;
}

// The values of a version in the category layout, its ID still to come.
std::vector<Text> valuesOf(const kdbx::Entry& entry) {
    // The order account, password, note is the one the ImportSource values array and the bin's
    // Layout (0, 1, 2) rely on; the ID is appended later by the add callback.
    return {entry.userName, entry.password, noteOf(entry)};
}

// An entry and its versions with their times. A version's password changed when the first
// version after the newest one with another password was written; with none, when the entry was
// made. A time the file leaves out is the import's.
MovedRecord recordOf(const kdbx::Entry& entry, int historyLimit, std::int64_t now) {
    const std::int64_t created = secondsOf(entry.created, now);
    std::vector<const kdbx::Entry*> versions;
    // Index of the oldest kept history version. With 5 history versions and a limit of 3, first is
    // 2 and versions 2, 3 and 4 are kept; a limit at or above the history's size keeps all of it.
    const qsizetype first = std::max<qsizetype>(0, entry.history.size() - historyLimit);
    for (qsizetype i = first; i < entry.history.size(); ++i)
        versions.push_back(&entry.history[i]);
    // The entry itself goes last, so the final element of versions is the current state, which
    // becomes record.values rather than a history version.
    versions.push_back(&entry);
    // The whole history decides when the password changed, kept versions or not.
    std::vector<const kdbx::Entry*> all;
    for (const kdbx::Entry& earlier : entry.history)
        all.push_back(&earlier);
    all.push_back(&entry);
    // Walks back from version index to the nearest earlier version with another password; the
    // change is dated by the version right after it. For passwords A, B, B at indices 0, 1, 2,
    // index 2 stops at i = 1 and takes all[1]'s modified time; with no differing password the
    // creation time stays.
    const auto timesAt = [&](std::size_t index) {
        RecordTimes times;
        times.created = created;
        times.modified = secondsOf(all[index]->modified, created);
        times.passwordChanged = created;
        for (std::size_t i = index; i > 0; --i) {
            if (all[i - 1]->password != all[index]->password) {
                times.passwordChanged = secondsOf(all[i]->modified, created);
                break;
            }
        }
        return times;
    };
    MovedRecord record;
    record.values = valuesOf(entry);
    record.times = timesAt(all.size() - 1);
    // versions[i] is all[skipped + i], because versions starts at history[first] and all at
    // history[0]; this offset lets a kept version's times be computed against the whole history.
    const std::size_t skipped = static_cast<std::size_t>(first);
    // The bound i + 1 < size leaves out the last element, the entry itself.
    for (std::size_t i = 0; i + 1 < versions.size(); ++i)
        record.history.push_back(RecordVersion{valuesOf(*versions[i]), timesAt(skipped + i)});
    return record;
}

// The entries of group and its subgroups, in document order; those of the recycle bin counted and
// left out.
void collect(const kdbx::Group& group, bool inBin, int historyLimit, std::int64_t now, std::vector<Incoming>& out,
             KdbxImport& result) {
    // Once a group is the recycle bin, every group below it counts as bin too, through the flag
    // passed down.
    const bool bin = inBin || group.isRecycleBin;
    for (const kdbx::Entry& entry : group.entries) {
        if (bin) {
            ++result.binEntries;
            continue;
        }
        // Attachment names are gathered only for entries that come in; entries in the bin add
        // none.
        result.attachmentNames += entry.attachmentNames;
        out.push_back(Incoming{group.name, recordOf(entry, historyLimit, now)});
    }
    // Subgroups are visited after the group's own entries, depth first, which gives document
    // order.
    for (const kdbx::Group& child : group.groups)
        collect(child, bin, historyLimit, now, out, result);
}

void wipeIncoming(std::vector<Incoming>& entries) {
    for (Incoming& entry : entries)
        wipeMovedRecord(entry.record);
    entries.clear();
}

}  // namespace

kdbx::Credentials kdbxCredentials(const Text& password, const std::optional<QByteArray>& keyFile) {
    kdbx::Credentials credentials;
    credentials.keyFile = keyFile;
    // With a key file and a blank box the password stays unset, so the key file alone is the key.
    if (!password.isEmpty() || !keyFile)
        credentials.password = password;
    return credentials;
}

Outcome openKdbxFile(const QByteArray& file, const Text& password, const QString& keyFilePath,
                     kdbx::Database& database) {
    std::optional<QByteArray> keyFile;
    if (!keyFilePath.isEmpty()) {
        QByteArray bytes;
        const FileRead read = readRegularFile(fromQString(keyFilePath), kMaxKeyFileBytes, bytes);
        // Any result other than Read refuses, naming the path with native separators; TooLarge
        // gets its own message.
        if (read != FileRead::Read) {
            const Text shown = fromQString(QDir::toNativeSeparators(keyFilePath));
            return Outcome::failure(Outcome::Kind::Refused, read == FileRead::TooLarge
                                                                ? "密钥文件太大（超过 64 MB）："_t + shown
                                                                : "无法读取密钥文件："_t + shown);
        }
        keyFile = std::move(bytes);
    }
    kdbx::Credentials credentials = kdbxCredentials(password, keyFile);
    const Outcome opened = kdbx::read(file, credentials, database);
    // Each place the key material is held is wiped after the read, whatever its outcome.
    if (credentials.password)
        wipeText(*credentials.password);
    if (credentials.keyFile)
        wipeText(*credentials.keyFile);
    if (keyFile)
        wipeText(*keyFile);
    return opened;
}

KdbxImport importKdbxDatabase(RecordStore& store, const Text& directory, const Text& password,
                              const kdbx::Database& database) {
    KdbxImport result;
    std::vector<Incoming> entries;
    // The time is taken once, so every time the file leaves out gets the same value.
    collect(database.root, false, store.historyLimit(), currentLocalTime().toSecsSinceEpoch(), entries, result);
    ImportSource source;
    source.count = static_cast<qsizetype>(entries.size());
    // The callbacks capture entries by reference: importEntriesOf must run before wipeIncoming
    // clears them.
    source.group = [&](qsizetype i) { return QByteArrayView(entries[static_cast<std::size_t>(i)].group); };
    source.values = [&](qsizetype i) {
        const std::vector<Text>& values = entries[static_cast<std::size_t>(i)].record.values;
        return std::array<QByteArrayView, 3>{values[0], values[1], values[2]};
    };
    // rows index into entries, and ids[i] belongs to rows[i]. The ID becomes the last value of the
    // record and of each version, completing the category layout before one addMoved call. The
    // working records are wiped whether or not the add succeeded.
    source.add = [&](RecordStore& target, const QList<qsizetype>& rows, const QList<Text>& ids) {
        std::vector<MovedRecord> records;
        records.reserve(static_cast<std::size_t>(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            MovedRecord record = entries[static_cast<std::size_t>(rows[i])].record;
            record.values.push_back(ids[i]);
            for (RecordVersion& version : record.history)
                version.values.push_back(ids[i]);
            records.push_back(std::move(record));
        }
        Outcome added = target.addMoved(records, JointWrite{});
        for (MovedRecord& record : records)
            wipeMovedRecord(record);
        return added;
    };
    result.categories = importEntriesOf(store, directory, password, source);
    wipeIncoming(entries);
    return result;
}

namespace {

// Where the account, password and note stand among a table's fields (-1 for one it lacks).
struct Layout {
    qsizetype account = -1, password = -1, note = -1;

    // indexOf gives -1 for a field the table lacks.
    explicit Layout(const QList<Text>& fields)
        : account(fields.indexOf(accountFieldName())),
          password(fields.indexOf(passwordFieldName())),
          note(fields.indexOf(noteFieldName())) {}
    Layout() = default;

    // Gives empty Text for -1 or an index beyond the values, so a table without a note field
    // exports an empty note.
    static Text at(const std::vector<Text>& values, qsizetype index) {
        return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[static_cast<std::size_t>(index)]
                                                                             : Text();
    }
};

QDateTime timeOf(std::int64_t seconds) {
    // Stored times are seconds since the epoch and are written back as UTC.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

kdbx::Entry entryOf(const std::vector<Text>& values, const RecordTimes& times, const Layout& layout) {
    kdbx::Entry entry;
    entry.userName = Layout::at(values, layout.account);
    // The title repeats the account, as the header describes.
    entry.title = entry.userName;
    entry.password = Layout::at(values, layout.password);
    // The note box writes CR LF; the format's programs write LF, and the XML reads a bare CR as LF.
    entry.notes = Layout::at(values, layout.note).replace("\r\n", "\n");
    entry.created = timeOf(times.created);
    entry.modified = timeOf(times.modified);
    return entry;
}

kdbx::Entry entryOf(const MovedRecord& record, const Layout& layout) {
    // History versions keep their order and use the same layout as the current values.
    kdbx::Entry entry = entryOf(record.values, record.times, layout);
    for (const RecordVersion& version : record.history)
        entry.history.append(entryOf(version.values, version.times, layout));
    return entry;
}

void wipeRecords(std::vector<MovedRecord>& records) {
    for (MovedRecord& record : records)
        wipeMovedRecord(record);
    records.clear();
}

}  // namespace

KdbxExport exportKdbxDatabase(RecordStore& store, const Text& directory, const Text& userName,
                              kdbx::Database& database) {
    // Cleared first, so nothing from an earlier use of database remains.
    kdbx::wipe(database);
    database.root.name = userName;
    KdbxExport result;
    // A category whose table cannot be selected or copied still appears in result.categories with
    // its failed outcome, but adds no group.
    for (const Text& file : categoryFilesIn(directory)) {
        CategoryExport category{categoryNameOfFile(file), Outcome::success()};
        std::vector<MovedRecord> records;
        // By its full path: exactly this file's table, whatever its alias.
        category.outcome = store.selectTable(directory + file);
        if (category.outcome)
            category.outcome = store.copyRecords(records);
        if (category.outcome) {
            kdbx::Group group;
            group.name = category.name;
            const Layout layout(store.fieldNames());
            for (const MovedRecord& record : records)
                group.entries.append(entryOf(record, layout));
            result.entries += static_cast<int>(group.entries.size());
            database.root.groups.append(std::move(group));
        }
        // Wiped whether or not the copy succeeded.
        wipeRecords(records);
        result.categories.append(category);
    }
    std::vector<BinContent> bin;
    // The bin group is appended even when the bin cannot be read; it is then empty.
    result.bin = readBinContents(store, userName, bin);
    kdbx::Group binGroup;
    binGroup.name = "回收站"_t;
    binGroup.isRecycleBin = true;
    if (result.bin) {
        // The bin's records are in the category layout: account, password, note, ID.
        Layout layout;
        layout.account = 0;
        layout.password = 1;
        layout.note = 2;
        // Maps a category name to its subgroup's index in binGroup.groups, so bin items of one
        // category share a subgroup, in order of first appearance. The indices stay valid because
        // groups are only appended.
        QHash<Text, qsizetype> groupOf;
        for (const BinContent& item : bin) {
            auto found = groupOf.constFind(item.category);
            if (found == groupOf.constEnd()) {
                kdbx::Group group;
                group.name = item.category;
                binGroup.groups.append(std::move(group));
                found = groupOf.insert(item.category, binGroup.groups.size() - 1);
            }
            for (const MovedRecord& record : item.records)
                binGroup.groups[*found].entries.append(entryOf(record, layout));
            result.binEntries += static_cast<int>(item.records.size());
        }
    }
    wipeBinContents(bin);
    database.root.groups.append(std::move(binGroup));
    return result;
}

kdbx::WriteOptions kdbxExportOptions() {
    kdbx::WriteOptions options;
    // 64 MiB: 64 × 1024 × 1024 = 67,108,864 bytes.
    options.argon2MemoryBytes = std::uint64_t{64} * 1024 * 1024;
    options.argon2Parallelism = 2;
    options.argon2Passes = kKdbxExportPasses;
    return options;
}

Outcome writeKdbxFile(const QString& path, const kdbx::Database& database, const kdbx::Credentials& credentials,
                      const kdbx::WriteOptions& options) {
    QByteArray bytes;
    // Nothing is written to disk when encoding fails; the partial bytes are wiped.
    if (Outcome written = kdbx::write(database, credentials, options, bytes); !written) {
        wipeText(bytes);
        return written;
    }
    // Owner-only from the first byte; the old file stays as it was unless all of it is written.
    AtomicFile file(path);
    // The write must take every byte. The buffer is wiped right after the write, before commit, so
    // it does not outlive the attempt.
    bool ok = file.open() && file.device()->write(bytes) == bytes.size();
    wipeText(bytes);
    // Commit runs only after open and a complete write; any failure cancels, which leaves an
    // existing file as it was.
    ok = ok && file.commit();
    if (!ok) {
        file.cancel();
        return Outcome::failure(Outcome::Kind::WriteFailed, Text());
    }
    return Outcome::success();
}

}  // namespace norvik
