#pragma once
// The layout every category table is made with, and the rule for category names.
#include "store/SharedState.h"

#include <QList>

#include <vector>

namespace norvik {

// Field type codes of the table store.
inline constexpr int kTextFieldType = 10;  // text of a declared width
inline constexpr int kMemoFieldType = 12;  // memo: any length, kept in the .edt file

// The field names of a category table, as texts in the code page.
Text accountFieldName();   // "账号"
Text passwordFieldName();  // "密码"
Text noteFieldName();      // "备注"
Text idFieldName();        // "ID"

// The layout of every category table, in field order: 账号 and 密码 (text, declared 30 bytes wide),
// 备注 (memo), ID (text, 30 bytes).
std::vector<FieldDef> categoryFields();

// True when name may become a category: it is a file stem and a table alias at once, so it
// begins with a letter (ASCII or full-width), "_" or a Chinese character, and the rest are those
// or digits (ASCII or full-width). That leaves out the empty name, ".", path and control characters.
bool isValidCategoryName(const Text& name);

// The categories of a user in the order the category list shows them: each "*.edb" file of the
// user's folder, named by the part of its file name before the first ".". None for a name
// without a folder of its own.
QList<Text> categoryNamesOf(const Text& userName);

}  // namespace norvik
