#pragma once
// Adding, overwriting and deleting the entries of a category.
#include "platform/CodePage.h"

namespace norvik {

// Buttons "添加数据", "修改数据", "删除数据".
void addEntry();
void modifyEntry();
void deleteEntry();
// True when the record being examined carries the ID of the entry list's selected row.
bool selectedEntryMatches();

}  // namespace norvik
