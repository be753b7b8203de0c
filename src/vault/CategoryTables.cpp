#include "vault/CategoryTables.h"

#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

namespace norvik {

namespace {

void deletePair(const Text& recordPath) {
    deleteFile(recordPath);
    deleteFile(memoFileOf(recordPath));
}

}  // namespace

Outcome createCategoryTable(RecordStore& store, const Text& directory, const Text& name, const Text& password) {
    if (directory.isEmpty()) {
        // No folder of its own: a table must never land anywhere else.
        return Outcome::failure(Outcome::Kind::Refused, "无效的路径"_t);
    }
    const Text recordPath = categoryRecordFile(directory, name);
    if (Outcome created = store.createTable(recordPath, categoryFields(), password); !created)
        return created;
    // Keying or filling whatever table happened to be current instead would be wrong: take back
    // the pair just made, so no category is left that can never open.
    if (Outcome opened = store.openTable(recordPath, name, password); !opened) {
        deletePair(recordPath);
        return opened;
    }
    return Outcome::success();
}

void removeCategoryTable(RecordStore& store, const Text& directory, const Text& name) {
    const Text recordPath = categoryRecordFile(directory, name);
    store.closeTable(recordPath);
    deletePair(recordPath);
}

}  // namespace norvik
