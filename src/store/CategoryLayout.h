#pragma once
// The layout every category table is made with, the rule for category names, and the one rule
// between a category and its files: the category name lies in its user's folder as the pair
// name.edb (records) and name.edt (memos).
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

// The extensions of a table's two files.
inline constexpr char kRecordFileExtension[] = ".edb";
inline constexpr char kMemoFileExtension[] = ".edt";

// The path without the extension of its file name (from the file name's last "." on).
Text tableStemOf(const Text& recordPath);
// The memo file paired with a record file: its stem and ".edt".
Text memoFileOf(const Text& recordPath);

// The record file of category name in a user's folder (directory ends in a separator).
Text categoryRecordFile(const Text& directory, const Text& name);
// The category a record file's name stands for: the name up to its first "."; "" without one.
Text categoryNameOfFile(const Text& fileName);
// The record files ("*.edb", file names only) in a user's folder, in the order they are listed:
// one category each.
QList<Text> categoryFilesIn(const Text& directory);
// The names of the categories in a user's folder, in the same order.
QList<Text> categoryNamesIn(const Text& directory);
// The categories of a user in the order the category list shows them; none for a name without a
// folder of its own.
QList<Text> categoryNamesOf(const Text& userName);

}  // namespace norvik
