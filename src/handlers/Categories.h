#pragma once
// Categories: each is one table of the signed-in user, listed in the category list and box.
#include "store/SharedState.h"

#include <QList>

namespace norvik {

// Fills both category selectors from the user's folder, opens the tables not yet open and
// selects the first item (silently).
void reloadCategories(CurrentUserRecord& user);
// Menu item "添加分类".
void addCategory();
// Menu item "删除分类".
void deleteCategory();
// Makes the table pair of a new category in the signed-in user's folder, keyed with the user's
// name, and opens it under its name (it becomes the current table). False, with the store's
// outcome text logged and no files left behind, when it cannot. The name must be valid.
bool createCategoryTable(const Text& name);
// The names of the categories in a user's folder, in the order reloadCategories lists them.
QList<Text> categoryNamesIn(const Text& directory);
// The bytes of text before the first separator at or after the 1-based position start;
// "" when the separator does not occur.
Text textBefore(const Text& text, const Text& separator, int start = 1, bool ignoreCase = false);

}  // namespace norvik
