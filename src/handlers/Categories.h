#pragma once
// Categories: each is one table of the signed-in user, listed in the category list and box.
#include "store/SharedState.h"

namespace norvik {

// Fills both category selectors from the user's folder, opens the tables not yet open and
// selects the first item (silently).
void reloadCategories(CurrentUserRecord& user);
// Menu item "添加分类".
void addCategory();
// Menu item "删除分类".
void deleteCategory();

}  // namespace norvik
