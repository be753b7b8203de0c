#include "handlers/Categories.h"

#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/MessageService.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"
#include "vault/Session.h"
#include "vault/CategoryTables.h"
#include "vault/RecycleBin.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStringList>

namespace norvik {

namespace {

bool sameNameButForCase(const Text& a, const Text& b) {
    return toQString(a).compare(toQString(b), Qt::CaseInsensitive) == 0;
}

// A category of that name exists already: its table file, or one whose name differs only in
// letter case (the two would share one table alias, and on Windows one file).
bool categoryExists(const Text& directory, const Text& name) {
    if (fileExists(categoryRecordFile(directory, name)))
        return true;
    for (const Text& existing : categoryNamesIn(directory)) {
        if (sameNameButForCase(existing, name))
            return true;
    }
    return false;
}

void writeCategorySchema() {
    const std::vector<FieldDef> fields = categoryFields();
    std::copy(fields.begin(), fields.end(), shared().categorySchema.begin());
}

// Makes the table pair of a new category in the signed-in user's folder, keyed with the user's
// name, and opens it under its name (it becomes the current table). False, with the outcome
// logged and no files left behind, when it cannot.
bool makeCategory(const Text& name) {
    const Text userName = shared().currentUser.userName;
    writeCategorySchema();
    // Made with the user's name as its password from the start: a table is never on disk
    // without it, so a crash cannot leave a category that never opens.
    const Outcome made = createCategoryTable(recordStore(), userDirectoryOf(userName), name, userName);
    if (!made) {
        appendLog(made.text);
        return false;
    }
    Session::instance().noteCategoriesChanged(name);
    return true;
}

}  // namespace

void reloadCategories(CurrentUserRecord& user) {
    // Without a folder of the user's own (nobody signed in) nothing is listed: a path made from
    // such a name would be the program directory.
    const Text directory = userDirectoryOf(user.userName);
    const QList<Text> files = directory.isEmpty() ? QList<Text>() : categoryFilesIn(directory);

    QStringList names;
    names.reserve(files.size());
    for (const Text& file : files) {
        const Text name = categoryNameOfFile(file);
        names.append(toQString(name));
        const Text path = directory + file;
        if (recordStore().isTableOpen(path))
            continue;
        if (const Outcome opened = recordStore().openTable(path, name, user.userName); !opened)
            appendLog(opened.text);
    }

    MainControls& controls = mainControls();
    if (controls.categoryList) {
        const QSignalBlocker block(controls.categoryList);
        controls.categoryList->clear();
        controls.categoryList->addItems(names);
        selectSilently(controls.categoryList, names.isEmpty() ? -1 : 0);
    }
    if (controls.categoryBox) {
        const QSignalBlocker block(controls.categoryBox);
        controls.categoryBox->clear();
        controls.categoryBox->addItems(names);
        selectSilently(controls.categoryBox, names.isEmpty() ? -1 : 0);
    }
}

void addCategory() {
    for (;;) {
        if (!requireSignedIn())
            return;
        const Text userName = shared().currentUser.userName;
        const Text directory = userDirectoryOf(userName);
        if (directory.isEmpty()) {
            // A name from an older registry that names no folder of its own: no table goes there.
            appendLog("无效的路径"_t);
            return;
        }
        Text name;
        if (!messages().inputText("请输入分类名称"_t, name))
            return;
        // The name becomes a file stem and a table alias: refuse it before any file is made.
        if (!isValidCategoryName(name)) {
            messages().showMessage(
                "分类名称无效！名称须以字母、汉字或下划线开头，其余只能是字母、数字、下划线或汉字。"_t);
            continue;
        }
        if (categoryExists(directory, name)) {
            messages().showMessage("分类名已存在！"_t);
            continue;
        }

        if (!makeCategory(name))
            return;
        reloadCategories(shared().currentUser);
        // The selectors moved to their first item: the rows shown must be that category's, or
        // modify and delete would look the selected row up in another table.
        showSelectedCategory();
        return;
    }
}

void deleteCategory() {
    if (!requireSignedIn())
        return;
    const Text userName = shared().currentUser.userName;
    QListWidget* list = mainControls().categoryList;
    const Text directory = userDirectoryOf(userName);
    // Without a selected item there is nothing to delete; the selectors are rebuilt all the same.
    if (list && !list->selectedItems().isEmpty() && !directory.isEmpty()) {
        const Text name = selectedCategoryText();
        // Into the recycle bin as one item; nothing is removed unless the bin holds it.
        if (const Outcome binned = binCategory(recordStore(), userName, name, readUserOptions(userName).binDays);
            !binned)
            appendLog(binned.text);
        Session::instance().noteCategoriesChanged(name);
    }
    reloadCategories(shared().currentUser);
    // The deleted category's rows must not stay under the category now selected.
    showSelectedCategory();
}

}  // namespace norvik
