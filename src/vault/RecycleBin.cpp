/*
 * Keeps deleted entries and categories in the user's bin file and puts them back. Entries move out
 * of the current table and into the bin within one JointWrite, and leave the bin the same way when
 * restored. A category is written into the bin first, as decoded records or as its raw file bytes,
 * and its pair is removed afterwards. The item is marked Deleting or Restoring before files are
 * touched, so finishBinMoves can settle an interrupted move by comparing content digests. Records
 * are reordered into the category layout on the way in and into the target table's field order on
 * the way out. Every plain copy made on the way is wiped once used.
 */
#include "vault/RecycleBin.h"

#include "crypto/Secrets.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "store/BinFile.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "vault/CategoryTables.h"
#include "vault/EntryIds.h"

#include <QFile>
#include <QSet>
#include <QTimeZone>
#include <algorithm>

namespace norvik {

using Kind = Outcome::Kind;

namespace {

// Turns binDays into seconds for purgeBin's cutoff; 30 days is 2,592,000 seconds.
constexpr std::int64_t kSecondsPerDay = 86400;

// Deletion times are stored as seconds since the epoch taken from the local clock; readBin and
// readBinContents read them back as UTC.
std::int64_t nowSeconds() {
    return currentLocalTime().toSecsSinceEpoch();
}

// An empty result means the user has no folder. Writers then delete for good instead, and readers
// see an empty bin.
Text binPathOf(const Text& userName) {
    const Text directory = userDirectoryOf(userName);
    return directory.isEmpty() ? Text() : BinFile::pathIn(directory);
}

// The bin's records are kept in the layout every category has, whatever order the table had.
std::vector<int> toCategoryOrder(const QList<Text>& names) {
    // from[i] is the table column that holds category field i, or -1 when the table has no such
    // field. With table fields (note, account, password, ID) and layout (account, password, note,
    // ID), from is {1, 2, 0, 3}.
    std::vector<int> from;
    for (const FieldDef& f : categoryFields())
        from.push_back(static_cast<int>(names.indexOf(f.name)));
    return from;
}

// Slot i of the result takes values[from[i]]. A -1 or out-of-range source leaves that slot as an
// empty Text, and values beyond the mapping are dropped. The old vector is wiped before it is
// replaced, so no unwiped copy of the texts survives the shuffle.
void reorder(std::vector<Text>& values, const std::vector<int>& from) {
    std::vector<Text> ordered(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        if (from[i] >= 0 && static_cast<std::size_t>(from[i]) < values.size())
            ordered[i] = values[static_cast<std::size_t>(from[i])];
    wipeTexts(values);
    values = std::move(ordered);
}

// The same mapping is applied to the current values and to every history version, so all of them
// stay column-aligned.
void reorder(MovedRecord& record, const std::vector<int>& from) {
    reorder(record.values, from);
    for (RecordVersion& v : record.history)
        reorder(v.values, from);
}

// Each record is wiped before the vector is cleared; clear alone would free the texts without
// wiping them.
void wipeAll(std::vector<MovedRecord>& records) {
    for (MovedRecord& r : records)
        wipeMovedRecord(r);
    records.clear();
}

// Both files of a pair, whole; missing files read as empty.
QByteArray readWhole(const Text& path) {
    // A file that cannot be opened reads as empty, so a missing memo file and an empty one give
    // the same identity.
    QFile f(nativePath(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A pair's identity is the digest of its record file followed by the digest of its memo file. Two
// pairs count as the same only when both digests match.
QByteArray identityOf(const QByteArray& recordBytes, const QByteArray& memoBytes) {
    return contentDigest(recordBytes) + contentDigest(memoBytes);
}

QByteArray identityOfPair(const Text& recordPath) {
    return identityOf(readWhole(recordPath), readWhole(memoFileOf(recordPath)));
}

// Succeeds only when open, the full-length write and commit all succeed.
bool writeWhole(const Text& path, const QByteArray& bytes) {
    AtomicFile file(nativePath(path));
    return file.open() && file.device()->write(bytes) == bytes.size() && file.commit();
}

// A category of that name exists in the folder, letter case aside (as the category rules count it).
bool categoryExists(const Text& directory, const Text& name) {
    // Compared case-folded, so "Work" and "work" count as the same category.
    const QString folded = toQString(name).toCaseFolded();
    for (const Text& existing : categoryNamesIn(directory))
        if (toQString(existing).toCaseFolded() == folded)
            return true;
    return false;
}

// Reads one item and, for records, its records in the category layout.
Outcome readItem(const Text& path, const VaultKey& key, std::int64_t id, BinItemHeader& item,
                 std::vector<MovedRecord>& records, QByteArray& recordBytes, QByteArray& memoBytes) {
    // Opens the bin read-only and scans its item list for id; NotFound when it is absent. A Files
    // item fills the two byte arrays, and any other kind decodes its records at the category
    // layout's width.
    return BinFile::run(path, key, false, [&](BinFile& bin) {
        std::vector<BinItemHeader> items;
        if (Outcome read = bin.readItems(items); !read)
            return read;
        const auto found = std::find_if(items.begin(), items.end(), [&](const BinItemHeader& h) { return h.id == id; });
        if (found == items.end())
            return Outcome::failure(Kind::NotFound, "回收站中没有该项目"_t);
        item = *found;
        if (item.kind == BinItemKind::Files)
            return bin.readFiles(item, recordBytes, memoBytes);
        return bin.readRecords(item, categoryFields().size(), records);
    });
}

// Records in the category layout put into the order of the current table's fields; and an entry
// whose ID the table holds again (a new entry took it meanwhile) gets a new one, since modify and
// delete find an entry by its ID and would otherwise hit both.
void fitToTable(const RecordStore& store, const Text& recordPath, std::vector<MovedRecord>& records) {
    // This is the inverse of toCategoryOrder: for each table field, its index in the layout, or -1
    // when the layout lacks it (that table column is left empty).
    const QList<Text> names = store.fieldNames();
    std::vector<int> from;
    const std::vector<FieldDef> layout = categoryFields();
    for (const Text& name : names) {
        const auto at = std::find_if(layout.begin(), layout.end(), [&](const FieldDef& f) { return f.name == name; });
        from.push_back(at == layout.end() ? -1 : static_cast<int>(at - layout.begin()));
    }
    for (MovedRecord& r : records)
        reorder(r, from);
    // indexOf gives -1 for a table without an ID field; cast to size_t it is huge, fails the
    // check, and renumbering is skipped.
    const auto idField = static_cast<std::size_t>(names.indexOf(idFieldName()));
    if (idField >= static_cast<std::size_t>(names.size()))
        return;
    // Reads only the ID column of every record the table already holds.
    QSet<Text> taken;
    (void)store.readAllRecords(recordPath, {idFieldName()},
                               [&](int, const std::vector<Text>& values) { taken.insert(values[0]); });
    NewEntryIds fresh;
    for (const Text& id : taken)
        fresh.noteTaken(id);
    // A kept ID is added to taken. If two records being restored share an ID, the first keeps it
    // and the second gets a fresh one.
    for (MovedRecord& r : records) {
        Text& id = r.values[idField];
        if (!taken.contains(id)) {
            taken.insert(id);
            continue;
        }
        // The fresh ID is noted as taken so the next take cannot hand it out again.
        id = fresh.take(1).first();
        fresh.noteTaken(id);
        taken.insert(id);
    }
}

// Changes the caller's item before writing, so it holds the new state even when the write fails.
// An omitted restoreName clears the stored one.
Outcome setState(const Text& path, const VaultKey& key, BinItemHeader& item, BinItemState state,
                 const Text& restoreName = Text()) {
    item.state = state;
    item.restoreName = restoreName;
    return BinFile::run(path, key, true, [&](BinFile& bin) { return bin.updateItem(item); });
}

// Reads the user's bin and calls visit for every item, oldest first; no bin is an empty one.
Outcome forEachItem(const RecordStore& store, const Text& userName,
                    const std::function<Outcome(BinFile&, const BinItemHeader&)>& visit) {
    // No folder or no bin file is an empty bin: success with no visits.
    const Text path = binPathOf(userName);
    if (path.isEmpty() || !fileExists(path))
        return Outcome::success();
    // Opens the bin read-only. The first visit that fails stops the walk, and its outcome is
    // returned.
    return BinFile::run(path, store.vaultKey(), false, [&](BinFile& bin) {
        std::vector<BinItemHeader> items;
        if (Outcome listed = bin.readItems(items); !listed)
            return listed;
        for (const BinItemHeader& item : items)
            if (Outcome visited = visit(bin, item); !visited)
                return visited;
        return Outcome::success();
    });
}

// The item is captured by value but the key by reference, so the key must outlive the JointWrite.
// The removal runs against the attached "bin" database, so it commits or fails together with the
// table change.
JointWrite removeFromBin(const Text& path, const VaultKey& key, const BinItemHeader& item) {
    return {path, "bin", [&key, item](sqlite3* db) {
                return BinFile::runAttached(db, "bin", key, [&](BinFile& bin) { return bin.removeItem(item); });
            }};
}

}  // namespace

Outcome binEntries(RecordStore& store, const Text& userName, const RecordCondition& condition, int binDays) {
    const Text path = binPathOf(userName);
    // Without a bin (binDays 0 or no folder), entries are marked and purged from the table for
    // good.
    if (binDays <= 0 || path.isEmpty())
        return store.markAndPurge(condition);
    const VaultKey& key = store.vaultKey();
    bool madeNow = false;
    // Creates the bin when it is absent. madeNow records this so a failed move can remove it
    // again.
    if (Outcome made = BinFile::ensure(path, key, &madeNow); !made)
        return made;
    const Text tablePath = store.currentTable();
    // The category name is derived from the current table's file name, taken after its directory
    // part.
    const Text category = categoryNameOfFile(tablePath.mid(fileNameStart(tablePath)));
    const std::vector<int> order = toCategoryOrder(store.fieldNames());
    const std::int64_t now = nowSeconds();
    std::vector<MovedRecord> moved;
    // moved is captured by reference, so this runs on the records moveOut has taken from the
    // table. Each record becomes its own Entry item, all with the same deletion time.
    const JointWrite joint{path, "bin", [&](sqlite3* db) {
                               return BinFile::runAttached(db, "bin", key, [&](BinFile& bin) {
                                   for (MovedRecord& m : moved) {
                                       reorder(m, order);
                                       BinItemHeader item;
                                       item.kind = BinItemKind::Entry;
                                       item.deletedAt = now;
                                       item.category = category;
                                       if (Outcome added = bin.addItem(item, {m}); !added)
                                           return added;
                                   }
                                   return Outcome::success();
                               });
                           }};
    Outcome done = store.moveOut(condition, moved, joint);
    // Wiped whether the move succeeded or not.
    wipeAll(moved);
    // A failed delete leaves the folder as it was: not even an empty bin.
    if (!done && madeNow)
        removeDatabaseFiles(path);
    return done;
}

Outcome binCategory(RecordStore& store, const Text& userName, const Text& category, int binDays) {
    const Text directory = userDirectoryOf(userName);
    const Text path = binPathOf(userName);
    if (binDays <= 0 || path.isEmpty()) {
        // Without a bin, the category's pair is removed for good and success is reported.
        removeCategoryTable(store, directory, category);
        return Outcome::success();
    }
    const VaultKey& key = store.vaultKey();
    bool madeNow = false;
    if (Outcome made = BinFile::ensure(path, key, &madeNow); !made)
        return made;
    const Text recordPath = categoryRecordFile(directory, category);
    // Both files are read before anything changes; their identity lets finishBinMoves recognise
    // this exact pair later.
    const QByteArray recordBytes = readWhole(recordPath);
    const QByteArray memoBytes = readWhole(memoFileOf(recordPath));
    BinItemHeader item;
    // Written as Deleting so that a crash before the pair is removed can be finished at sign-in.
    item.state = BinItemState::Deleting;
    item.deletedAt = nowSeconds();
    item.category = category;
    item.identity = identityOf(recordBytes, memoBytes);
    // The bin first, then the files: a crash between leaves both, and the next sign-in removes
    // the files.
    Outcome written;
    // A table that is open and can be selected is copied as decoded records. A failed copy skips
    // the bin write and ends in the failure branch below.
    if (store.isTableOpen(recordPath) && store.selectTable(recordPath)) {
        std::vector<MovedRecord> records;
        written = store.copyRecords(records);
        const std::vector<int> order = toCategoryOrder(store.fieldNames());
        for (MovedRecord& r : records)
            reorder(r, order);
        item.kind = BinItemKind::Category;
        if (written)
            written = BinFile::run(path, key, true, [&](BinFile& bin) { return bin.addItem(item, records); });
        wipeAll(records);
    } else {
        // A table that did not open goes as its files, undecoded, and comes back as they were.
        written =
            BinFile::run(path, key, true, [&](BinFile& bin) { return bin.addFilesItem(item, recordBytes, memoBytes); });
    }
    // Nothing on disk has changed yet, so only a bin created by this call is removed.
    if (!written) {
        if (madeNow)
            removeDatabaseFiles(path);
        return written;
    }
    removeCategoryTable(store, directory, category);
    (void)setState(path, key, item, BinItemState::Kept);
    return Outcome::success();
}

Outcome readBin(const RecordStore& store, const Text& userName, std::vector<BinRow>& rows) {
    // Any rows the caller passed in are wiped and dropped first.
    wipeBinRows(rows);
    const Outcome read = forEachItem(store, userName, [&](BinFile& bin, const BinItemHeader& item) {
        BinRow row;
        row.id = item.id;
        row.deletedAt = QDateTime::fromSecsSinceEpoch(item.deletedAt, QTimeZone::utc());
        row.category = item.category;
        row.wholeCategory = item.kind != BinItemKind::Entry;
        row.undecoded = item.kind == BinItemKind::Files;
        // entryCount comes from the header for a Category, is 0 for Files, and is set to 1 below
        // for an Entry.
        row.entryCount = item.kind == BinItemKind::Category ? static_cast<int>(item.entryCount) : 0;
        if (item.kind == BinItemKind::Entry) {
            std::vector<MovedRecord> records;
            if (Outcome opened = bin.readRecords(item, categoryFields().size(), records); !opened)
                return opened;
            if (!records.empty()) {
                // Values 0, 1 and 2 are account, password and note in the category layout. Only
                // the item's first record is shown.
                row.account = records[0].values[0];
                row.password = records[0].values[1];
                row.note = records[0].values[2];
            }
            row.entryCount = 1;
            wipeAll(records);
        }
        rows.push_back(std::move(row));
        return Outcome::success();
    });
    // Newest deletion first; among equal times the later item first.
    std::stable_sort(rows.begin(), rows.end(), [](const BinRow& a, const BinRow& b) {
        return a.deletedAt != b.deletedAt ? a.deletedAt > b.deletedAt : a.id > b.id;
    });
    // On failure no partial list is handed back.
    if (!read)
        wipeBinRows(rows);
    return read;
}

// Items come in the bin's order, oldest first. Files items carry no decoded records and are
// skipped.
Outcome readBinContents(const RecordStore& store, const Text& userName, std::vector<BinContent>& contents) {
    wipeBinContents(contents);
    const Outcome read = forEachItem(store, userName, [&](BinFile& bin, const BinItemHeader& item) {
        if (item.kind == BinItemKind::Files)
            return Outcome::success();
        BinContent content;
        content.category = item.category;
        content.deletedAt = QDateTime::fromSecsSinceEpoch(item.deletedAt, QTimeZone::utc());
        content.wholeCategory = item.kind == BinItemKind::Category;
        if (Outcome opened = bin.readRecords(item, categoryFields().size(), content.records); !opened)
            return opened;
        contents.push_back(std::move(content));
        return Outcome::success();
    });
    if (!read)
        wipeBinContents(contents);
    return read;
}

void wipeBinContents(std::vector<BinContent>& contents) {
    for (BinContent& c : contents)
        wipeAll(c.records);
    contents.clear();
}

// Only the three texts that can hold entry content are wiped before the rows go.
void wipeBinRows(std::vector<BinRow>& rows) {
    for (BinRow& r : rows) {
        wipeText(r.account);
        wipeText(r.password);
        wipeText(r.note);
    }
    rows.clear();
}

Outcome restoreBinItem(RecordStore& store, const Text& userName, std::int64_t id, const Text& asName,
                       const Text& password, Text& restoredCategory) {
    // Cleared first, so it stays empty on every failure path.
    restoredCategory.clear();
    const Text directory = userDirectoryOf(userName);
    const Text path = binPathOf(userName);
    // A missing bin cannot hold the item, so this is NotFound, not an empty success.
    if (path.isEmpty() || !fileExists(path))
        return Outcome::failure(Kind::NotFound, "回收站中没有该项目"_t);
    const VaultKey& key = store.vaultKey();
    BinItemHeader item;
    std::vector<MovedRecord> records;
    QByteArray recordBytes, memoBytes;
    // The destructor wipes the records and zero-fills both byte arrays on every return path, the
    // early ones included.
    struct Wipe {
        std::vector<MovedRecord>& records;
        QByteArray& a;
        QByteArray& b;
        ~Wipe() {
            wipeAll(records);
            a.fill('\0');
            b.fill('\0');
        }
    } wipe{records, recordBytes, memoBytes};
    if (Outcome read = readItem(path, key, id, item, records, recordBytes, memoBytes); !read)
        return read;

    if (item.kind == BinItemKind::Entry) {
        // Back into its category, made again (empty) when it is gone.
        const Text target = item.category;
        const Text recordPath = categoryRecordFile(directory, target);
        bool madeAgain = false;
        // A pair on disk whose table did not open is refused rather than overwritten. Only a
        // missing pair is made again.
        if (!store.isTableOpen(recordPath)) {
            if (fileExists(recordPath))
                return Outcome::failure(Kind::Refused, "该数据所属分类的数据表打不开，未做任何恢复。"_t);
            // Marked first, as for a category: a crash after the empty pair is made takes it away
            // again at the next sign-in.
            if (Outcome marked = setState(path, key, item, BinItemState::Restoring, target); !marked)
                return marked;
            // If the table cannot be made, the item goes back to Kept; nothing else has changed.
            if (Outcome made = createCategoryTable(store, directory, target, password); !made) {
                (void)setState(path, key, item, BinItemState::Kept);
                return made;
            }
            madeAgain = true;
        }
        Outcome added = store.selectTable(recordPath);
        if (added) {
            // Records enter the table and the item leaves the bin in one transaction through
            // removeFromBin.
            fitToTable(store, recordPath, records);
            added = store.addMoved(records, removeFromBin(path, key, item));
        }
        if (!added) {
            // A table made here is removed again and the item set back to Kept. An existing table
            // keeps its state, and the item's state was never changed.
            if (madeAgain) {
                removeCategoryTable(store, directory, target);
                (void)setState(path, key, item, BinItemState::Kept);
            }
            return added;
        }
        restoredCategory = target;
        return Outcome::success();
    }

    // An empty asName restores under the category's own name.
    const Text target = asName.isEmpty() ? item.category : asName;
    if (!isValidCategoryName(target))
        return Outcome::failure(Kind::Refused,
                                "分类名称无效！名称须以字母、汉字或下划线开头，其余只能是字母、数字、下划线或汉字。"_t);
    // Checked before the item is marked, so a conflict leaves the bin untouched.
    if (categoryExists(directory, target))
        return Outcome::failure(Kind::Conflict, "已存在同名分类，未做任何恢复。"_t);
    const Text recordPath = categoryRecordFile(directory, target);
    // Marked first: a crash before the move ends is finished (or undone) at the next sign-in.
    if (Outcome marked = setState(path, key, item, BinItemState::Restoring, target); !marked)
        return marked;
    Outcome moved;
    if (item.kind == BinItemKind::Files) {
        // The files as they were: the memo file first, so the category appears only whole.
        if (!writeWhole(memoFileOf(recordPath), memoBytes) || !writeWhole(recordPath, recordBytes)) {
            deleteFile(recordPath);
            deleteFile(memoFileOf(recordPath));
            moved = Outcome::failure(Kind::WriteFailed, "写入失败，未做任何恢复。"_t);
        } else {
            // Removing the item is best-effort. A Restoring item left in the bin is removed at
            // sign-in once the pair matches its identity.
            moved = BinFile::run(path, key, true, [&](BinFile& bin) { return bin.removeItem(item); });
            // The files are back either way; a bin that still lists them is tidied at sign-in.
            if (!moved)
                moved = Outcome::success();
            (void)store.openTable(recordPath, target, password);
        }
    } else {
        // A fresh table is made, then the records and the bin removal go in one joint write. On
        // failure the new table is removed.
        moved = createCategoryTable(store, directory, target, password);
        if (moved) {
            fitToTable(store, recordPath, records);
            moved = store.addMoved(records, removeFromBin(path, key, item));
        }
        if (!moved) {
            removeCategoryTable(store, directory, target);
        }
    }
    // Every failure after marking returns the item to Kept.
    if (!moved) {
        (void)setState(path, key, item, BinItemState::Kept);
        return moved;
    }
    restoredCategory = target;
    return Outcome::success();
}

Outcome deleteBinItems(const RecordStore& store, const Text& userName, const std::vector<std::int64_t>& ids) {
    const Text path = binPathOf(userName);
    if (path.isEmpty() || !fileExists(path))
        return Outcome::success();
    // Each item whose id is listed is removed; ids not in the bin are ignored. The first failed
    // removal stops the loop.
    return BinFile::run(path, store.vaultKey(), true, [&](BinFile& bin) {
        std::vector<BinItemHeader> items;
        if (Outcome read = bin.readItems(items); !read)
            return read;
        for (const BinItemHeader& item : items)
            if (ids.empty() || std::find(ids.begin(), ids.end(), item.id) != ids.end())
                if (Outcome removed = bin.removeItem(item); !removed)
                    return removed;
        return Outcome::success();
    });
}

Outcome purgeBin(const RecordStore& store, const Text& userName, int binDays, const QDateTime& now, int& purged) {
    purged = 0;
    const Text path = binPathOf(userName);
    if (binDays <= 0 || path.isEmpty() || !fileExists(path))
        return Outcome::success();
    // With binDays 30 and now at 1,000,000,000 seconds, the cutoff is 997,408,000, and only items
    // deleted strictly before it go.
    const std::int64_t cutoff = now.toSecsSinceEpoch() - static_cast<std::int64_t>(binDays) * kSecondsPerDay;
    int removed = 0;
    const Outcome done = BinFile::run(path, store.vaultKey(), true, [&](BinFile& bin) {
        std::vector<BinItemHeader> items;
        if (Outcome read = bin.readItems(items); !read)
            return read;
        for (const BinItemHeader& item : items)
            if (item.state == BinItemState::Kept && item.deletedAt < cutoff) {
                if (Outcome gone = bin.removeItem(item); !gone)
                    return gone;
                ++removed;
            }
        return Outcome::success();
    });
    // purged is reported only when the whole run succeeded.
    if (done)
        purged = removed;
    return done;
}

int binItemCount(const RecordStore& store, const Text& userName) {
    const Text path = binPathOf(userName);
    if (path.isEmpty() || !fileExists(path))
        return 0;
    int count = 0;
    (void)BinFile::run(path, store.vaultKey(), false, [&](BinFile& bin) {
        std::vector<BinItemHeader> items;
        Outcome read = bin.readItems(items);
        // The count is the size of whatever list was read; the outcome is ignored, and an
        // unreadable bin leaves it at 0.
        count = static_cast<int>(items.size());
        return read;
    });
    return count;
}

Outcome finishBinMoves(RecordStore& store, const Text& userName, const Text& password) {
    const Text directory = userDirectoryOf(userName);
    const Text path = binPathOf(userName);
    if (path.isEmpty() || !fileExists(path))
        return Outcome::success();
    const VaultKey& key = store.vaultKey();
    std::vector<BinItemHeader> items;
    // The item list is read once, read-only; each item is then settled in its own write.
    if (Outcome read = BinFile::run(path, key, false, [&](BinFile& bin) { return bin.readItems(items); }); !read)
        return read;
    for (BinItemHeader& item : items) {
        if (item.state == BinItemState::Deleting) {
            // Written to the bin, maybe not yet removed from disk: the very files go now.
            const Text recordPath = categoryRecordFile(directory, item.category);
            // The pair is removed only when its digests match the binned identity, so a new
            // category made since under the same name survives. The item becomes Kept either way.
            if (fileExists(recordPath) && identityOfPair(recordPath) == item.identity)
                removeCategoryTable(store, directory, item.category);
            if (Outcome kept = setState(path, key, item, BinItemState::Kept); !kept)
                return kept;
        } else if (item.state == BinItemState::Restoring) {
            const Text recordPath = categoryRecordFile(directory, item.restoreName);
            bool done = false;
            if (item.kind == BinItemKind::Files) {
                // A Files restore counts as done only when the pair on disk is byte for byte the
                // binned one.
                done = fileExists(recordPath) && identityOfPair(recordPath) == item.identity;
            } else if (fileExists(recordPath)) {
                // The pair was made but the records never moved in (that move removes the item):
                // the empty pair goes, and the item stays in the bin.
                const bool wasOpen = store.isTableOpen(recordPath);
                // A successful records restore removes the item in the same transaction, so a
                // Restoring records item means the records never arrived. A pair that is empty is
                // removed; otherwise a table this call opened is closed again.
                if (wasOpen || store.openTable(recordPath, item.restoreName, password)) {
                    if (store.selectTable(recordPath) && store.recordCount() == 0)
                        removeCategoryTable(store, directory, item.restoreName);
                    else if (!wasOpen)
                        store.closeTable(recordPath);
                }
            }
            // A finished restore drops the item; every other case returns it to Kept.
            const Outcome settled =
                done ? BinFile::run(path, key, true, [&](BinFile& bin) { return bin.removeItem(item); })
                     : setState(path, key, item, BinItemState::Kept);
            if (!settled)
                return settled;
        }
    }
    return Outcome::success();
}

}  // namespace norvik
