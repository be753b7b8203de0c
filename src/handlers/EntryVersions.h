#pragma once
// "历史…": the earlier versions of the entry list's selected entry, a version's password copied,
// and a version made current again as "修改数据" would make it.
#include "vault/EntryHistory.h"

namespace norvik {

// The entry a history window shows, by its category and ID, with its versions newest first.
struct ShownEntry {
    Text category;
    Text id;
    Text account;  // its current account, to say which entry it is
    std::vector<EntryVersion> versions;
};

// Reads the selected entry's versions into shown. False when there is nothing to show: nobody
// signed in ("请先登录账号！"), no row selected (nothing at all, as the copy items), or the
// record not found or unreadable (one log line).
bool readSelectedEntryHistory(ShownEntry& shown);
// "复制密码": version index's password onto the clipboard, as the entry list copies one.
void copyVersionPassword(const ShownEntry& shown, int index);
// "恢复此版本": version index becomes the entry's current account, password and note through the
// same write as "修改数据", so the current version joins the history; the entry list is
// rebuilt and shown's versions read again. A failure is logged. False when nothing was written.
bool restoreEntryVersion(ShownEntry& shown, int index);
// Wipes every text of shown and empties it.
void wipeShownEntry(ShownEntry& shown);

}  // namespace norvik
