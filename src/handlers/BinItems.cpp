#include "handlers/BinItems.h"

#include "handlers/Categories.h"
#include "handlers/EntryList.h"
#include "handlers/MessageService.h"
#include "platform/TextPieces.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "vault/Session.h"

namespace norvik {

namespace {

const Text& userName() {
    return shared().currentUser.userName;
}

// Puts one item back; while its category's name is taken, under a name the user types, checked
// as a new category's name (the vault refuses one taken but for letter case as a conflict). The
// category tables' password is the user's name, as for every category the user makes.
bool restoreOne(std::int64_t id, Text& restored) {
    Text asName;
    for (;;) {
        const Outcome outcome = restoreBinItem(recordStore(), userName(), id, asName, userName(), restored);
        if (outcome)
            return true;
        if (outcome.kind != Outcome::Kind::Conflict) {
            messages().showMessage(outcome.text);
            return false;
        }
        messages().showMessage(asName.isEmpty() ? "已存在同名分类，未做任何恢复。"_t : "分类名已存在！"_t);
        for (;;) {
            asName.clear();
            if (!messages().inputText("请输入新的分类名称："_t, asName))
                return false;
            if (isValidCategoryName(asName))
                break;
            messages().showMessage(
                "分类名称无效！名称须以字母、汉字或下划线开头，其余只能是字母、数字、下划线或汉字。"_t);
        }
    }
}

bool deleteFromBin(const std::vector<std::int64_t>& ids, const Text& question) {
    if (!requireSignedIn() || !messages().askYesNo(question))
        return false;
    if (const Outcome deleted = deleteBinItems(recordStore(), userName(), ids); !deleted) {
        messages().showMessage(deleted.text);
        return false;
    }
    return true;
}

}  // namespace

std::vector<BinRow> listBinItems() {
    std::vector<BinRow> rows;
    if (!Session::instance().isSignedIn())
        return rows;
    if (const Outcome read = readBin(recordStore(), userName(), rows); !read) {
        wipeBinRows(rows);
        messages().showMessage(read.text);
        return rows;
    }
    for (BinRow& row : rows) {
        Text masked = maskText(row.password);
        wipeText(row.password);
        row.password = std::move(masked);
    }
    return rows;
}

bool restoreBinItems(const std::vector<std::int64_t>& ids) {
    if (!requireSignedIn())
        return false;
    const QList<Text> listed = categoryNamesOf(userName());
    Text restored, shown;
    for (const std::int64_t id : ids) {
        if (!restoreOne(id, restored))
            break;
        // A category back, or made again for an entry, is a new category to everyone listening.
        if (listed.contains(restored))
            Session::instance().noteEntriesChanged(restored);
        else
            Session::instance().noteCategoriesChanged(restored);
        shown = restored;
    }
    if (shown.isEmpty())
        return false;
    reloadCategories(shared().currentUser);
    // Where the item went, so the user sees it back; the rows shown are always the selected category's.
    if (!showCategory(shown))
        showSelectedCategory();
    return true;
}

bool deleteBinItemsForGood(const std::vector<std::int64_t>& ids) {
    return !ids.empty() && deleteFromBin(ids, "确定永久删除所选项目吗？此操作无法撤销。"_t);
}

bool emptyBin() {
    return deleteFromBin({}, "确定清空回收站吗？此操作无法撤销。"_t);
}

}  // namespace norvik
