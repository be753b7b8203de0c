// Sign-in end to end, as the user meets it: the password typed, Argon2id at the program's cost,
// every one of 50 tables (100,000 entries) checked and opened, the find index built and the first
// category's list shown, on the real MainWindow (offscreen). Sign-out runs between repetitions,
// outside the measured time. The tables are made once per run in a temporary program directory.
#include "crypto/Secrets.h"
#include "crypto/VaultKey.h"
#include "handlers/Controls.h"
#include "handlers/SignIn.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace norvik;

namespace {

const Text kUser = "signer";
const Text kPassword = "Bench-Sign-In-7730";
constexpr int kCategories = 50;
constexpr int kEntriesPerCategory = 2'000;

// The user, registered at the program's cost, with 50 tables of 2,000 entries under their key.
bool makeUser() {
    VaultKey key = newVaultKey();
    const Text directory = userDirectoryOf(kUser);
    if (!writeUserCredential(kUser, kPassword, key) || !makeDirectory(directory))
        return false;
    RecordStore store;
    store.setVaultKey(std::move(key));
    for (int c = 0; c < kCategories; ++c) {
        const Text name = "category" + Text::number(c);
        if (!store.createTable(directory + name + ".edb", categoryFields(), kUser) ||
            !store.openTable(directory + name + ".edb", name, kUser))
            return false;
        QList<QList<Text>> records;
        for (int i = 0; i < kEntriesPerCategory; ++i) {
            const int n = c * kEntriesPerCategory + i;
            records.append({"account-" + Text::number(n) + "@example.com", "pw-" + Text::number(n),
                            "备注 "_t + Text::number(n), Text::number(1700000000000LL + n)});
        }
        if (!store.addRecords(records))
            return false;
    }
    return true;
}

void BM_SignInEndToEnd(benchmark::State& state) {
    const MainControls& c = mainControls();
    loadUserList();
    for (auto _ : state) {
        state.PauseTiming();
        setTextOf(c.signInPasswordBox, kPassword);
        state.ResumeTiming();
        signIn();
        state.PauseTiming();
        const bool signedIn = shared().currentUser.userName == kUser &&
                              shared().entryCache.size() == static_cast<std::size_t>(kEntriesPerCategory);
        signOut();
        state.ResumeTiming();
        if (!signedIn) {
            state.SkipWithError("the sign-in did not show the first category");
            break;
        }
    }
}
BENCHMARK(BM_SignInEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (!startCrypto())
        return 1;
    initSharedState();
    const QTemporaryDir programDirectory;
    setProgramDirectory(fromQString(programDirectory.path()));
    if (!makeUser())
        return 1;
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
