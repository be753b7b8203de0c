/*
 * Builds the fixed field layout of category tables, checks category names, and maps between a
 * category name and its record and memo files in a user's folder. Names become paths through
 * categoryRecordFile. Listings go the other way: categoryFilesIn lists the files,
 * categoryNameOfFile turns each back into a name, and categoryNamesOf first looks up the user's
 * folder.
 */
#include "store/CategoryLayout.h"

#include "platform/FileSystem.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"

namespace norvik {

Text accountFieldName() {
    return "账号"_t;
}
Text passwordFieldName() {
    return "密码"_t;
}
Text noteFieldName() {
    return "备注"_t;
}
Text idFieldName() {
    return "ID"_t;
}

std::vector<FieldDef> categoryFields() {
    return {{accountFieldName(), kTextFieldType, 30},
            {passwordFieldName(), kTextFieldType, 30},
            {noteFieldName(), kMemoFieldType, 20},
            {idFieldName(), kTextFieldType, 30}};
}

bool isValidCategoryName(const Text& name) {
    // The name becomes the table's alias, so the store's rule decides; it admits no "." and no
    // path character. Only the empty alias, which the store allows, names no category.
    return !name.isEmpty() && RecordStore::isValidAlias(name);
}

Text tableStemOf(const Text& recordPath) {
    const qsizetype start = fileNameStart(recordPath);
    const qsizetype dot = recordPath.lastIndexOf('.');
    // Only a "." inside the file name counts, so a dot in a folder name is ignored: "d.x/a" is
    // returned whole, while "d.x/a.edb" gives "d.x/a".
    return dot >= start ? recordPath.left(dot) : recordPath;
}

Text memoFileOf(const Text& recordPath) {
    return tableStemOf(recordPath) + kMemoFileExtension;
}

Text categoryRecordFile(const Text& directory, const Text& name) {
    return directory + name + kRecordFileExtension;
}

Text categoryNameOfFile(const Text& fileName) {
    // The first "." is taken here, while tableStemOf takes the last, so "a.b.edb" gives "a". Valid
    // category names hold no ".", so for their files the two agree.
    const qsizetype dot = fileName.indexOf('.');
    return dot < 0 ? Text() : fileName.left(dot);
}

QList<Text> categoryFilesIn(const Text& directory) {
    QList<Text> files;
    listFiles(directory, Text("*") + kRecordFileExtension, files, false);
    return files;
}

QList<Text> categoryNamesIn(const Text& directory) {
    QList<Text> names;
    for (const Text& file : categoryFilesIn(directory))
        names.append(categoryNameOfFile(file));
    return names;
}

QList<Text> categoryNamesOf(const Text& userName) {
    const Text directory = userDirectoryOf(userName);
    // A user without a folder gets an empty list, so the empty path is never listed as if it were
    // a folder.
    if (directory.isEmpty())
        return {};
    return categoryNamesIn(directory);
}

}  // namespace norvik
