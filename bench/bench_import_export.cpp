// CSV import and export on the real MainWindow (offscreen): importing a KeePassXC file of 10,000
// rows in 10 groups into a user without categories (reading, decoding, mapping, 10 new tables,
// 10 transactions, the lists rebuilt), and exporting a user's 100,000 entries to a file.
#include "crypto/VaultKey.h"
#include "handlers/Categories.h"
#include "handlers/ImportExport.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace norvik;

namespace {

const Text kImportUser = "importer";
const Text kExportUser = "exporter";

VaultKey benchKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    bytes.fill(0x5A);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

// A KeePassXC export of rows entries spread over ten groups, as UTF-8.
QByteArray keePassXcFile(int rows) {
    QByteArray file = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
                      "\"Last Modified\",\"Created\"\n";
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        file += "\"Root/分组" + QByteArray::number(i % 10) + "\",\"网站 " + n + "\",\"user" + n +
                "@example.org\",\"口令-" + n + "-\"\"x\"\",y\",\"https://site" + n +
                ".example.org/login\",\"备注 " + n + "\nsecond line\",\"\",\"0\",\"2024-03-01T10:00:00Z\","
                "\"2024-03-01T10:00:00Z\"\n";
    }
    return file;
}

void startAsUserWithoutCategories(const Text& user) {
    RecordStore& store = recordStore();
    store.closeAllTables();
    store.setVaultKey(benchKey());
    shared().currentUser.userName = user;
    const QString folder = nativePath(userDirectoryOf(user));
    QDir(folder).removeRecursively();
    makeDirectory(userDirectoryOf(user));
    reloadCategories(shared().currentUser);
}

void BM_Import10000Into10(benchmark::State& state) {
    const QByteArray file = keePassXcFile(10'000);
    for (auto _ : state) {
        state.PauseTiming();
        startAsUserWithoutCategories(kImportUser);
        state.ResumeTiming();
        if (!importCsv(file)) {
            state.SkipWithError("the file was refused");
            break;
        }
    }
    if (!recordStore().selectTable("分组9"_t) || recordStore().recordCount() != 1'000)
        state.SkipWithError("the rows did not go in");
    state.counters["rows"] = 10'000;
}
BENCHMARK(BM_Import10000Into10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Export100000(benchmark::State& state) {
    startAsUserWithoutCategories(kExportUser);
    RecordStore& store = recordStore();
    const Text path = userDirectoryOf(kExportUser) + "entries";
    if (!store.createTable(path, categoryFields(), kExportUser) || !store.openTable(path, "entries", kExportUser)) {
        state.SkipWithError(store.lastErrorText().constData());
        return;
    }
    for (int done = 0; done < 100'000;) {
        QList<QList<Text>> chunk;
        for (int i = 0; i < 10'000; ++i, ++done) {
            const Text n = Text::number(done);
            chunk.append({"user" + n + "@example.org", "口令-"_t + n + "-\"x\",y", "备注 "_t + n + "\r\nsecond line",
                          Text::number(1700000000000LL + done)});
        }
        if (!store.addRecords(chunk)) {
            state.SkipWithError(store.lastErrorText().constData());
            return;
        }
    }
    const QString out = nativePath(userDirectoryOf(kExportUser)) + QStringLiteral("export.csv");
    int entries = 0;
    for (auto _ : state) {
        if (!writeExportFile(out, entries) || entries != 100'000) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["entries"] = entries;
}
BENCHMARK(BM_Export100000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
