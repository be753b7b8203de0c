#pragma once
// The actions of the recycle bin window on the signed-in user's bin: list its items, put them
// back where they were, delete them for good. Nothing here hands a password to the window: the
// rows it lists carry the password already masked.
#include "vault/RecycleBin.h"

#include <vector>

namespace norvik {

// The bin's items, newest deletion first, each password masked; none while nobody is signed in.
// A bin that cannot be read shows its outcome text and lists nothing.
std::vector<BinRow> listBinItems();

// "恢复": puts the items back in turn, an entry into its category, a category under its name.
// When a category of that name exists again, the user is told and may type another name (checked
// as a new category's name); cancelling moves nothing and ends the restore. A failure shows its
// outcome text and ends it too. The category list and the entry list then show where the last
// restored item went. True when anything moved.
bool restoreBinItems(const std::vector<std::int64_t>& ids);

// "永久删除": the items go for good once the user answers yes (the default is no).
bool deleteBinItemsForGood(const std::vector<std::int64_t>& ids);
// "清空回收站": the same for every item.
bool emptyBin();

}  // namespace norvik
