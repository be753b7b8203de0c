#pragma once
// Categories: each is one table of the signed-in user, listed in the category list and box.
#include "app/SharedState.h"

#include <vector>

namespace norvik {

// The layout of every category table, in field order: 账号 and 密码 (text, declared 30 bytes wide),
// 备注 (memo), ID (text, 30 bytes).
std::vector<FieldDef> categoryFields();

// Fills both category selectors from the user's folder, opens the tables not yet open and
// selects the first item (silently).
void reloadCategories(CurrentUserRecord& user);
// Menu item "添加分类".
void addCategory();
// Menu item "删除分类".
void deleteCategory();
// The bytes of text before the first separator at or after the 1-based position start;
// "" when the separator does not occur.
Text textBefore(const Text& text, const Text& separator, int start = 1, bool ignoreCase = false);

// True when name may become a category: it is a file stem and a table alias at once, so it
// begins with a letter (ASCII or full-width), "_" or a Chinese character, and the rest are those
// or digits (ASCII or full-width). That leaves out the empty name, ".", path and control characters.
bool isValidCategoryName(const Text& name);
// The folder of a user's category tables, with a closing separator.
Text userDirectoryOf(const Text& userName);

}  // namespace norvik
