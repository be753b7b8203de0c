// Rebuilding the entry list (store reads, EntryCache and list model) at 10,000 and 100,000 entries,
// and reloading the category selectors of a user with 500 tables, on the real MainWindow
// (offscreen). The tables are made once per run in a temporary program directory.
#include "crypto/VaultKey.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "handlers/Controls.h"
#include "handlers/Categories.h"
#include "handlers/EntryEditing.h"
#include "vault/EntryIds.h"
#include "handlers/EntryList.h"
#include "store/RecordStore.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTableView>
#include <array>
#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace norvik;

namespace {

const Text kEntriesUser = "bench";
const Text kCategoriesUser = "bench500";
constexpr int kCategoryCount = 500;
constexpr int kEntriesPerCategory = 10;

VaultKey benchKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    bytes.fill(0x5A);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

QList<Text> entry(int i) {
    const Text n = Text::number(i);
    return {"user" + n + "@example.org", "口令-"_t + n + "-pass", "备注 "_t + n + "\r\nsecond line",
            Text::number(1700000000000LL + i)};
}

// Opens the table of user's category name, made with `entries` records when it is not open yet
// (appended 10,000 per transaction, so even 100,000 take seconds, not many minutes).
bool openBenchTable(const Text& user, const Text& name, int entries) {
    RecordStore& store = recordStore();
    const Text path = userDirectoryOf(user) + name;
    if (store.isTableOpen(path + ".edb"))
        return store.selectTable(name) && store.recordCount() == entries;
    if (!fileExists(path + ".edb")) {
        if (!makeDirectory(userDirectoryOf(user)) || !store.createTable(path, categoryFields()) ||
            !store.openTable(path, name, Text()) || !store.setTablePassword(user))
            return false;
        for (int done = 0; done < entries;) {
            QList<QList<Text>> chunk;
            for (int i = 0; i < 10'000 && done < entries; ++i, ++done)
                chunk.append(entry(done));
            if (!store.addRecords(chunk))
                return false;
        }
        return true;
    }
    return store.openTable(path, name, user) && store.recordCount() == entries;
}

void BM_ReloadEntries(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const Text name = "entries" + Text::number(entries);
    shared().currentUser.userName = kEntriesUser;
    if (!openBenchTable(kEntriesUser, name, entries)) {
        state.SkipWithError("the benchmark's tables could not be made or opened");
        return;
    }
    for (auto _ : state)
        reloadEntries(name, false);
    if (shared().entryCache.size() != static_cast<size_t>(entries))
        state.SkipWithError("wrong number of entries listed");
    state.counters["entries"] = entries;
}
BENCHMARK(BM_ReloadEntries)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The handlers' own share of editing a 100,000-entry table: finding the selected row's record
// (the condition of modify and delete, examined for every record before it) and a new entry's ID,
// which looks at every ID the table holds.
void BM_FindSelectedEntry100000(benchmark::State& state) {
    const Text name = "entries100000";
    shared().currentUser.userName = kEntriesUser;
    if (!openBenchTable(kEntriesUser, name, 100'000)) {
        state.SkipWithError("the benchmark's tables could not be made or opened");
        return;
    }
    reloadEntries(name, false);
    mainControls().entryList->selectRow(100'000 - 1);
    RecordStore& store = recordStore();
    for (auto _ : state) {
        (void)store.firstRecord();
        if (!store.findRecord(selectedEntryMatches)) {
            state.SkipWithError("the selected entry was not found");
            break;
        }
    }
}
BENCHMARK(BM_FindSelectedEntry100000)->Unit(benchmark::kMillisecond);

void BM_MakeEntryId100000(benchmark::State& state) {
    const Text name = "entries100000";
    if (!openBenchTable(kEntriesUser, name, 100'000)) {
        state.SkipWithError("the benchmark's tables could not be made or opened");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(makeEntryId(0));
}
BENCHMARK(BM_MakeEntryId100000)->Unit(benchmark::kMillisecond);

bool makeCategoryTables() {
    for (int i = 0; i < kCategoryCount; ++i) {
        const Text name = "category" + Text::number(i);
        if (!openBenchTable(kCategoriesUser, name, kEntriesPerCategory))
            return false;
    }
    return true;
}

// As at sign-in: no table open yet, every one of the 500 is opened.
void BM_ReloadCategoriesOpening500(benchmark::State& state) {
    RecordStore& store = recordStore();
    if (!makeCategoryTables()) {
        state.SkipWithError("the benchmark's tables could not be made or opened");
        return;
    }
    shared().currentUser.userName = kCategoriesUser;
    for (auto _ : state) {
        state.PauseTiming();
        store.closeAllTables();
        store.setVaultKey(benchKey());
        state.ResumeTiming();
        reloadCategories(shared().currentUser);
    }
    if (!store.selectTable("category499") || store.recordCount() != kEntriesPerCategory)
        state.SkipWithError("the tables did not open");
}
BENCHMARK(BM_ReloadCategoriesOpening500)->Unit(benchmark::kMillisecond);

// After adding or deleting a category: the 500 tables are open already.
void BM_ReloadCategories500Open(benchmark::State& state) {
    if (!makeCategoryTables()) {
        state.SkipWithError("the benchmark's tables could not be made or opened");
        return;
    }
    shared().currentUser.userName = kCategoriesUser;
    reloadCategories(shared().currentUser);
    for (auto _ : state)
        reloadCategories(shared().currentUser);
}
BENCHMARK(BM_ReloadCategories500Open)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (sodium_init() < 0)
        return 1;
    initSharedState();
    const QTemporaryDir programDirectory;
    setProgramDirectory(fromQString(programDirectory.path()));
    recordStore().setVaultKey(benchKey());
    {
        MainWindow window;
        window.show();
        benchmark::RunSpecifiedBenchmarks();
    }
    recordStore().closeAllTables();
    releaseSharedState();
    benchmark::Shutdown();
    return 0;
}
