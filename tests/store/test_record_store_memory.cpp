// No plaintext of an entry is left in memory that the store gave back unwiped. Every block freed
// through operator delete while a test looks is scanned for the values it wrote.
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QTest>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> scanning{false};
std::atomic<int> leaks{0};
const char kMarker[] = "PLAINTEXT-MARKER-";

void scan(const void* p, std::size_t size) {
    if (!scanning || !p || size < sizeof kMarker - 1)
        return;
    const auto* bytes = static_cast<const char*>(p);
    for (std::size_t i = 0; i + sizeof kMarker - 1 <= size; ++i) {
        if (std::memcmp(bytes + i, kMarker, sizeof kMarker - 1) == 0) {
            ++leaks;
            return;
        }
    }
}

}  // namespace

// The sized forms carry the block's size; vectors and strings of the standard library free
// through them.
void operator delete(void* p, std::size_t size) noexcept {
    scan(p, size);
    std::free(p);
}
void operator delete[](void* p, std::size_t size) noexcept {
    scan(p, size);
    std::free(p);
}
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}

using namespace norvik;

class RecordStoreMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void sealingAndOpeningLeaveNoPlaintextBehind() {
        test::TempProgramDir dir;
        RecordStore store;
        store.setVaultKey(test::keyFilledWith(9));
        const Text path = dir.file("m"_t);
        QVERIFY(store.createTable(path, categoryFields(), "u"_t));
        QVERIFY(store.openTable(path, "m"_t, "u"_t));
        // Values long enough that a buffer built without knowing its size would grow and move.
        const Text password = Text(kMarker) + Text(3000, 'p');
        const Text note = Text(kMarker) + Text(5000, 'n');
        scanning = true;
        const bool added = store.addRecords({{"a"_t, password, note, "1"_t}, {"b"_t, password, note, "2"_t}});
        QVERIFY(store.firstRecord());
        const bool written = store.writeFields({{"密码"_t, password + "x"}, {"备注"_t, note + "y"}});
        store.closeAllTables();
        store.setVaultKey(test::keyFilledWith(9));
        const bool opened = store.openTable(path, "m"_t, "u"_t);
        const bool resealed = opened && store.resealTable(path, test::keyFilledWith(10), "u"_t);
        scanning = false;
        QVERIFY(added);
        QVERIFY(written);
        QVERIFY(opened);
        QVERIFY(resealed);
        QCOMPARE(leaks.load(), 0);
    }
};

QTEST_GUILESS_MAIN(RecordStoreMemoryTest)
#include "test_record_store_memory.moc"
