#include "store/CategoryLayout.h"

#include "platform/FileSystem.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"

namespace norvik {

Text accountFieldName() { return "账号"_t; }
Text passwordFieldName() { return "密码"_t; }
Text noteFieldName() { return "备注"_t; }
Text idFieldName() { return "ID"_t; }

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

QList<Text> categoryNamesOf(const Text& userName) {
    QList<Text> names;
    const Text directory = userDirectoryOf(userName);
    if (directory.isEmpty())
        return names;
    QList<Text> files;
    listFiles(directory, "*.edb", files, false);
    for (const Text& file : files)
        names.append(file.left(file.indexOf('.')));
    return names;
}

}  // namespace norvik
