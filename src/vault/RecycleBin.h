#pragma once
// The user's recycle bin. "删除数据" moves entries there with their history and "删除分类" a whole
// category, as one item; items come back where they were, or go for good. The bin is a file of
// the user's folder that no category name can reach (store/BinFile.h), sealed under the vault key
// like the tables. Every move of entries is one transaction across the table pair and the bin.
// A category is files, and deleting files is no part of any transaction: the bin is written
// first and the pair removed after; finishBinMoves completes a move a crash cut short.
#include "platform/Outcome.h"
#include "store/RecordStore.h"

#include <QDateTime>
#include <cstdint>
#include <vector>

namespace norvik {

// One line of the bin's list; the password is never masked here.
struct BinRow {
    std::int64_t id = 0;
    QDateTime deletedAt;  // UTC
    Text category;
    bool wholeCategory = false;  // a category with all its entries (entryCount of them)
    bool undecoded = false;      // a category whose table did not open: kept as its files
    int entryCount = 0;
    Text account;  // for an entry
    Text password;
    Text note;
};

// Moves the records of the current table for which condition holds into userName's bin, with
// their history, in one transaction; with binDays 0 they are deleted for good instead, as before
// the bin. The current table and its position afterwards are as after markAndPurge.
Outcome binEntries(RecordStore& store, const Text& userName, const RecordCondition& condition, int binDays);

// Moves category (its table open in store, or unreadable and closed) into the bin as one item
// and removes its pair; with binDays 0 the pair is deleted for good.
Outcome binCategory(RecordStore& store, const Text& userName, const Text& category, int binDays);

// The bin's items, newest deletion first. A bin that does not exist yet is empty.
Outcome readBin(const RecordStore& store, const Text& userName, std::vector<BinRow>& rows);
void wipeBinRows(std::vector<BinRow>& rows);

// What the bin holds, whole: each item's category and its records (in the category layout:
// account, password, note, ID) with their times and history, oldest deletion first. Items kept as
// undecoded files are left out. For an encrypted export of the vault.
struct BinContent {
    Text category;
    QDateTime deletedAt;  // UTC
    bool wholeCategory = false;
    std::vector<MovedRecord> records;
};
Outcome readBinContents(const RecordStore& store, const Text& userName, std::vector<BinContent>& contents);
void wipeBinContents(std::vector<BinContent>& contents);

// Puts item id back. An entry goes into its category, which is made again (empty, with
// password) when it is gone. A category comes back under asName ("" for its own name) with all
// its entries, or as its files when it was kept so. Kind::Conflict, with nothing moved, when a
// category of that name exists. restoredCategory names where it went.
Outcome restoreBinItem(RecordStore& store, const Text& userName, std::int64_t id, const Text& asName,
                       const Text& password, Text& restoredCategory);

// Deletes items for good; no ids means every item ("清空回收站").
Outcome deleteBinItems(const RecordStore& store, const Text& userName, const std::vector<std::int64_t>& ids);

// Deletes for good the items deleted more than binDays days before now (nothing for binDays 0).
Outcome purgeBin(const RecordStore& store, const Text& userName, int binDays, const QDateTime& now, int& purged);

// The number of items in the bin (0 when it does not exist or cannot be read).
int binItemCount(const RecordStore& store, const Text& userName);

// At sign-in, before the categories are listed: finishes a category move a crash cut short (a
// category both in the bin and on disk is removed from disk; a restore is completed or undone),
// so nothing ends up doubled or lost. password is the category tables' own.
Outcome finishBinMoves(RecordStore& store, const Text& userName, const Text& password);

}  // namespace norvik
