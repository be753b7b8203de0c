// The safety net's costs: a modify that keeps its full history, a whole category of 10,000
// entries moved into the recycle bin, the sign-in's purge of 10,000 expired items, and one entry
// restored from the bin. Each works on files in a temporary user folder under a fixed vault key.
#include "crypto/VaultKey.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/BinFile.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"
#include "vault/CategoryTables.h"
#include "vault/RecycleBin.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace norvik;

namespace {

const Text kUser = "binner";
// Made once: a "..."_t literal converts from UTF-8 on every evaluation, and a scan runs it per record.
const Text kId = "ID"_t;

VaultKey benchKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    bytes.fill(0x3A);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

QList<Text> entry(qint64 i) {
    const Text n = QByteArray::number(i);
    return {"user" + n + "@example.com", "Pw!" + QByteArray::number(i * 7919 % 1000003) + "x",
            "备注：第" + n + "条记录"_t, QByteArray::number(1700000000000 + i)};
}

// A program directory with the user's folder, and a store under the user's key.
struct Folder {
    QTemporaryDir dir;
    RecordStore store;
    Text folder;
    Folder() {
        setProgramDirectory(fromQString(dir.path()));
        setDataDirectory(fromQString(dir.path()));
        folder = userDirectoryOf(kUser);
        (void)makeDirectory(fromQString(dir.path()) + pathSeparator() + kUser);
        store.setVaultKey(benchKey());
    }
    bool category(const Text& name, int entries) {
        if (!createCategoryTable(store, folder, name, kUser))
            return false;
        for (int done = 0; done < entries;) {
            QList<QList<Text>> chunk;
            for (int i = 0; i < 10000 && done < entries; ++i, ++done)
                chunk << entry(done);
            if (!store.addRecords(chunk))
                return false;
        }
        return true;
    }
};

// Modify one entry of a 100,000-entry table whose history is full: the replaced version is
// sealed and kept, the oldest removed, all in the modify's transaction.
void BM_ModifyWithFullHistory(benchmark::State& state) {
    Folder f;
    if (!f.category("big", 100000)) {
        state.SkipWithError("setup");
        return;
    }
    const Text id = entry(50000)[3];
    const auto found = [&] { return f.store.readField(kId) == id; };
    (void)f.store.firstRecord();
    (void)f.store.findRecord(found);
    for (int i = 0; i < 10; ++i)
        (void)f.store.writeFields({{passwordFieldName(), "warm" + Text::number(i)}});
    int n = 0;
    for (auto _ : state) {
        (void)f.store.firstRecord();
        (void)f.store.findRecord(found);
        if (!f.store.writeFields({{accountFieldName(), "a" + Text::number(n)},
                                  {passwordFieldName(), "p" + Text::number(n)},
                                  {noteFieldName(), "n" + Text::number(n)}})) {
            state.SkipWithError("modify");
            break;
        }
        ++n;
    }
}
BENCHMARK(BM_ModifyWithFullHistory)->Unit(benchmark::kMillisecond);

// "删除分类" of a category of 10,000 entries into the bin: every entry sealed into the bin in one
// transaction, then the pair removed.
void BM_CategoryToBin10000(benchmark::State& state) {
    Folder f;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Text name = "c" + Text::number(n++);
        const bool made = f.category(name, 10000);
        state.ResumeTiming();
        if (!made || !binCategory(f.store, kUser, name, 30)) {
            state.SkipWithError("move");
            break;
        }
        state.PauseTiming();
        (void)deleteBinItems(f.store, kUser, {});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CategoryToBin10000)->Unit(benchmark::kMillisecond);

// The sign-in's purge of 10,000 deleted entries past their days, with the whole bin checked first.
void BM_Purge10000Expired(benchmark::State& state) {
    Folder f;
    const Text path = BinFile::pathIn(f.folder);
    for (auto _ : state) {
        state.PauseTiming();
        bool filled = BinFile::ensure(path, f.store.vaultKey()).ok();
        filled = filled && BinFile::run(path, f.store.vaultKey(), true, [](BinFile& bin) {
                               for (int i = 0; i < 10000; ++i) {
                                   MovedRecord r;
                                   const QList<Text> e = entry(i);
                                   r.values.assign(e.begin(), e.end());
                                   r.times = RecordTimes::at(1700000000);
                                   BinItemHeader item;
                                   item.deletedAt = 1700000000;
                                   item.category = "mail";
                                   if (Outcome added = bin.addItem(item, {r}); !added)
                                       return added;
                               }
                               return Outcome::success();
                           }).ok();
        state.ResumeTiming();
        int purged = 0;
        if (!filled || !purgeBin(f.store, kUser, 30, QDateTime::currentDateTimeUtc(), purged) || purged != 10000) {
            state.SkipWithError("purge");
            break;
        }
    }
}
BENCHMARK(BM_Purge10000Expired)->Unit(benchmark::kMillisecond);

// "恢复" of one entry into its category of 10,000 entries, with 100 other items in the bin.
void BM_RestoreOneEntry(benchmark::State& state) {
    Folder f;
    if (!f.category("mail", 10100)) {
        state.SkipWithError("setup");
        return;
    }
    for (int i = 0; i < 100; ++i) {
        const Text id = entry(10000 + i)[3];
        (void)binEntries(
            f.store, kUser, [&] { return f.store.readField(kId) == id; }, 30);
    }
    const Text id = entry(5000)[3];
    for (auto _ : state) {
        state.PauseTiming();
        (void)f.store.selectTable(categoryRecordFile(f.folder, "mail"));
        const bool binned = binEntries(
                                f.store, kUser, [&] { return f.store.readField(kId) == id; }, 30)
                                .ok();
        std::vector<BinRow> rows;
        (void)readBin(f.store, kUser, rows);
        const std::int64_t newest = rows.empty() ? 0 : rows.front().id;
        wipeBinRows(rows);
        state.ResumeTiming();
        Text restored;
        if (!binned || !restoreBinItem(f.store, kUser, newest, Text(), kUser, restored)) {
            state.SkipWithError("restore");
            break;
        }
    }
}
BENCHMARK(BM_RestoreOneEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
