#pragma once
// The entry list of the selected category: rows and EntryCache rebuilt together, masking,
// copying to the clipboard and the two category selectors.
#include "platform/CodePage.h"

namespace norvik {

// Rebuilds the rows of the entry list and EntryCache from the table of categoryName, the
// password column masked or plain, and empties the three entry boxes. "" changes nothing.
void reloadEntries(const Text& categoryName, bool masked);
// Rebuilds the entry list for the category now selected in the category list, plainly; with no
// category selected the rows, EntryCache (wiped) and the entry boxes are emptied, so the list
// never shows rows of a category that is not selected.
void showSelectedCategory();
// Selects the category of that name in both selectors (silently) and rebuilds the list for it;
// false, with nothing changed, when no such category is listed.
bool showCategory(const Text& name);
// Empties the rows, EntryCache (wiped) and the three entry boxes.
void clearEntries();
// The entry list's current row changed by the user: fill the entry boxes.
void showSelectedEntry();
// Menu items "复制账号", "复制密码", "复制备注".
void copyAccount();
void copyPassword();
void copyNote();
// Menu items "密码显示", "密码隐藏".
void showPasswords();
void hidePasswords();
// The user picked an item in the category list / the category box.
void chooseCategoryFromList();
void chooseCategoryFromBox();

}  // namespace norvik
