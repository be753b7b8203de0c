#pragma once
// Reading a table's records back in tests, and fixed vault keys.
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

#include <QList>

namespace norvik {
class RecordStore;
}

namespace norvik::test {

// A vault key whose bytes all hold fill.
VaultKey keyFilledWith(unsigned char fill);
// Every record of the store's current table, from the first, as the values of a category
// table's fields in order (account, password, note, ID); empty without a current table.
QList<QList<Text>> currentRecords(RecordStore& store);

}  // namespace norvik::test
