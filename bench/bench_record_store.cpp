// The table store on disk: opening and reading a whole table, adding and modifying one record,
// marking and purging one record, in small and large tables.
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

using namespace norvik;

namespace {

const Text kPassword = "bench-user"_t;
// Field names made once: a "..."_t literal converts from UTF-8 on every evaluation.
const Text kId = "ID"_t;

VaultKey benchKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    bytes.fill(0x5C);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

// A typical entry: an e-mail account, a password, a short note and a 13-digit identifier.
QList<Text> entry(qint64 i) {
    const Text n = QByteArray::number(i);
    return {"user" + n + "@example.com", "Pw!" + QByteArray::number(i * 7919 % 1000003) + "x",
            "备注：第" + n + "条记录"_t, QByteArray::number(1700000000000 + i)};
}

QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

// The path of a closed table of n records, built once per process in one transaction per
// 10,000 records.
Text tableOf(int n) {
    static std::map<int, Text> built;
    auto it = built.find(n);
    if (it != built.end())
        return it->second;
    const Text path = fromQString(benchDir().path()) + pathSeparator() + "t" + QByteArray::number(n);
    RecordStore store;
    store.setVaultKey(benchKey());
    if (!store.createTable(path, categoryFields()) || !store.openTable(path, Text(), Text()) ||
        !store.setTablePassword(kPassword))
        return Text();
    for (int done = 0; done < n;) {
        QList<QList<Text>> chunk;
        for (int i = 0; i < 10000 && done < n; ++i, ++done)
            chunk << entry(done);
        if (!store.addRecords(chunk))
            return Text();
    }
    built[n] = path;
    return path;
}

bool openStore(RecordStore& store, benchmark::State& state, int n) {
    store.setVaultKey(benchKey());
    const Text path = tableOf(static_cast<int>(n));
    if (path.isEmpty() || !store.openTable(path, "bench"_t, kPassword)) {
        state.SkipWithError("table could not be built or opened");
        return false;
    }
    return true;
}

void BM_OpenAndReadAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RecordStore store;
    if (!openStore(store, state, n))
        return;
    store.closeTable(Text());
    const std::vector<FieldDef> fields = categoryFields();
    for (auto _ : state) {
        if (!store.openTable(tableOf(n), "bench"_t, kPassword)) {
            state.SkipWithError("open failed");
            break;
        }
        qsizetype bytes = 0;
        const int count = store.recordCount();
        (void)store.firstRecord();
        for (int i = 0; i < count; ++i) {
            for (const FieldDef& f : fields)
                bytes += store.readField(f.name).size();
            (void)store.nextRecord();
        }
        benchmark::DoNotOptimize(bytes);
        store.closeTable(Text());
    }
    state.counters["records"] = n;
}
BENCHMARK(BM_OpenAndReadAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reading every field of every record of an open table (the store's share of reloadEntries).
void BM_ReadAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RecordStore store;
    if (!openStore(store, state, n))
        return;
    const std::vector<FieldDef> fields = categoryFields();
    for (auto _ : state) {
        qsizetype bytes = 0;
        const int count = store.recordCount();
        (void)store.firstRecord();
        for (int i = 0; i < count; ++i) {
            for (const FieldDef& f : fields)
                bytes += store.readField(f.name).size();
            (void)store.nextRecord();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["records"] = n;
}
BENCHMARK(BM_ReadAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One entry added (addEntry: one addRecord).
void BM_AddRecord(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RecordStore store;
    if (!openStore(store, state, n))
        return;
    qint64 next = 10000000;
    for (auto _ : state) {
        if (!store.addRecord(entry(next++))) {
            state.SkipWithError("add failed");
            break;
        }
    }
    // Back to n records for the next benchmark.
    (void)store.markDeleted([&] { return store.readField(kId).toLongLong() >= 1700000000000 + 10000000; });
    (void)store.purgeDeleted();
}
BENCHMARK(BM_AddRecord)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// One entry modified as modifyEntry does it: find by ID, then write account, password and note
// in one transaction (only the password changes here).
void BM_ModifyRecord(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RecordStore store;
    if (!openStore(store, state, n))
        return;
    const Text id = QByteArray::number(1700000000000 + n / 2);
    const QList<Text> original = entry(n / 2);
    qint64 round = 0;
    for (auto _ : state) {
        (void)store.firstRecord();
        if (!store.findRecord([&] { return store.readField(kId) == id; })) {
            state.SkipWithError("not found");
            break;
        }
        const Outcome ok = store.writeFields(
            {{"账号"_t, original[0]}, {"密码"_t, "changed" + QByteArray::number(round++)}, {"备注"_t, original[2]}});
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_ModifyRecord)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// One field written on the current record (a single writeField).
void BM_WriteOneField(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RecordStore store;
    if (!openStore(store, state, n))
        return;
    (void)store.firstRecord();
    qint64 round = 0;
    for (auto _ : state) {
        if (!store.writeField("密码"_t, "changed" + QByteArray::number(round++))) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_WriteOneField)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// One entry deleted as deleteEntry does it: marked by ID from the first record and purged, in
// one transaction.
void BM_MarkAndPurge(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RecordStore store;
    if (!openStore(store, state, n))
        return;
    qint64 next = 20000000;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<Text> doomed = entry(next++);
        (void)store.addRecord(doomed);
        state.ResumeTiming();
        (void)store.firstRecord();
        const Outcome ok = store.markAndPurge([&] { return store.readField(kId) == doomed[3]; });
        if (!ok) {
            state.SkipWithError("mark or purge failed");
            break;
        }
    }
}
BENCHMARK(BM_MarkAndPurge)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
