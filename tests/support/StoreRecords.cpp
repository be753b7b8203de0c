/*
 * Test helpers over the record store: a vault key built from one repeated byte, and a walk that
 * reads each record of the current table, field by field, from the first record to the last.
 */
#include "StoreRecords.h"

#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <array>

namespace norvik::test {

VaultKey keyFilledWith(unsigned char fill) {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    bytes.fill(fill);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

QList<QList<Text>> currentRecords(RecordStore& store) {
    QList<QList<Text>> rows;
    if (!store.firstRecord())
        return rows;
    const std::vector<FieldDef> fields = categoryFields();
    // The position check alone ends the loop, which is why nextRecord's result is discarded.
    while (store.currentPosition() < store.recordCount()) {
        QList<Text> row;
        for (const FieldDef& f : fields)
            row << store.readField(f.name);
        rows << row;
        (void)store.nextRecord();
    }
    return rows;
}

}  // namespace norvik::test
