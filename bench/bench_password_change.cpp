// A password change moves every table of the user to a new vault key: 100,000 entries in 50
// categories, each table sealed anew in its own transaction. The two Argon2id derivations of a
// change (opening the old credential, sealing the new one) are measured in bench_credentials.
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/PasswordChange.h"
#include "store/RecordStore.h"
#include "store/UserRegistry.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace norvik;

namespace {

const Text kUser = "bench"_t;

// The folder of a user with `categories` tables holding `entries` entries in all, made once.
bool buildUser(const VaultKey& key, int categories, int entries) {
    static QTemporaryDir dir;
    setProgramDirectory(fromQString(dir.path()));
    if (!makeDirectory(userFolderPath(kUser)))
        return false;
    RecordStore store;
    store.setVaultKey(key.clone());
    const int perTable = entries / categories;
    for (int c = 0; c < categories; ++c) {
        const Text name = "c" + QByteArray::number(c);
        const Text path = userDirectoryOf(kUser) + name;
        if (!store.createTable(path, categoryFields(), kUser) || !store.openTable(path, name, kUser))
            return false;
        QList<QList<Text>> rows;
        for (int i = 0; i < perTable; ++i) {
            const Text n = QByteArray::number(c * perTable + i);
            rows.append({"user" + n + "@example.com", "Pw!" + n + "x", "备注：第"_t + n + "条"_t,
                         QByteArray::number(1700000000000 + c * perTable + i)});
        }
        if (!store.addRecords(rows))
            return false;
    }
    return true;
}

void BM_MoveTablesToNewKey(benchmark::State& state) {
    VaultKey from = VaultKey::generate();
    if (!buildUser(from, 50, static_cast<int>(state.range(0)))) {
        state.SkipWithError("the user's tables could not be built");
        return;
    }
    for (auto _ : state) {
        VaultKey to = VaultKey::generate();
        RecordStore store;
        if (!moveTablesToKey(store, kUser, from, to).outcome) {
            state.SkipWithError("a table could not move");
            return;
        }
        from = std::move(to);
    }
}
BENCHMARK(BM_MoveTablesToNewKey)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
