#pragma once
// Adding, overwriting and deleting the entries of a category.
#include "platform/CodePage.h"

#include <QList>

namespace norvik {

// Buttons "添加数据", "修改数据", "删除数据".
void addEntry();
void modifyEntry();
void deleteEntry();
// True when the record being examined carries the ID of the entry list's selected row.
bool selectedEntryMatches();
// The identifier of a new entry: seconds since 1970-01-01 08:00 local wall-clock time and
// three digits of milliseconds, at least 13 characters (tenDigits 0).
Text makeEntryId(int tenDigits);
// count identifiers for entries added together to the current table: the first as makeEntryId
// (0) makes it, then each next value that the table does not hold; all different.
QList<Text> makeEntryIds(int count);

}  // namespace norvik
