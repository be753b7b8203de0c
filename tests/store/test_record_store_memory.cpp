// No plaintext of an entry is left in memory that the store gave back unwiped. Every block the
// allocator takes back while a test looks is scanned for the values it wrote, whichever way it
// goes back: free() (the row buffers and Qt's byte arrays), realloc() or operator delete. The
// sanitizers' allocator reports each block before it is released; builds without them cannot
// watch this and skip.
#include "StoreRecords.h"
#include "TempProgramDir.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QTest>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define NORVIK_WATCHES_FREES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVIK_WATCHES_FREES 1
#endif
#endif

#ifdef NORVIK_WATCHES_FREES
// The sanitizer runtime's allocator interface (its header does not ship with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace {

std::atomic<bool> scanning{false};
std::atomic<int> leaks{0};
const char kMarker[] = "PLAINTEXT-MARKER-";

// Runs inside the allocator: it must not allocate.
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

#ifdef NORVIK_WATCHES_FREES
void onMalloc(const volatile void*, std::size_t) {}

// Called with the block still allocated, before it is released.
void onFree(const volatile void* p) {
    if (!scanning || !p)
        return;
    scan(const_cast<const void*>(p), __sanitizer_get_allocated_size(p));
}
#endif

}  // namespace

using namespace norvik;

class RecordStoreMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
#ifdef NORVIK_WATCHES_FREES
        QVERIFY(__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0);
#else
        QSKIP("only the sanitizers' allocator reports the blocks it takes back");
#endif
    }

    // The watch itself: a marked block given back through free() and through operator delete
    // is seen, a wiped one is not.
    void watchSeesWhatIsFreed() {
        const auto freedWithMarker = [](bool wipeFirst, bool byDelete) {
            leaks = 0;
            scanning = true;
            char* block = byDelete ? new char[64] : static_cast<char*>(std::malloc(64));
            std::memcpy(block, kMarker, sizeof kMarker);
            if (wipeFirst)
                std::memset(block, 0, 64);
            // Through a volatile pointer, so the compiler drops neither the writes nor the free.
            char* volatile released = block;
            if (byDelete)
                delete[] released;
            else
                std::free(released);
            scanning = false;
            return leaks.load();
        };
        QCOMPARE(freedWithMarker(false, false), 1);
        QCOMPARE(freedWithMarker(false, true), 1);
        QCOMPARE(freedWithMarker(true, false), 0);
        QCOMPARE(freedWithMarker(true, true), 0);
        leaks = 0;
    }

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
        // Made before the watch starts: the test's own copies are not the store's to wipe.
        const Text password2 = password + "x";
        const Text note2 = note + "y";
        scanning = true;
        const bool added = store.addRecords({{"a"_t, password, note, "1"_t}, {"b"_t, password, note, "2"_t}}).ok();
        QVERIFY(store.firstRecord());
        const bool written = store.writeFields({{"密码"_t, password2}, {"备注"_t, note2}}).ok();
        store.closeAllTables();
        store.setVaultKey(test::keyFilledWith(9));
        const bool opened = store.openTable(path, "m"_t, "u"_t).ok();
        const bool resealed = opened && store.resealTable(path, test::keyFilledWith(10), "u"_t).ok();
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
