// Start-up cost and resident memory: MainWindow built and shown (offscreen) with a registry of
// 50 users, and the process's resident memory idle and with 100,000 entries listed.
#include "store/UserRegistry.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "handlers/EntryListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace norvik;

namespace {

// Resident set size of this process in MiB, from /proc.
double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

bool fillRegistry() {
    for (int i = 0; i < 50; ++i)
        if (!writeStoredCredential("user" + Text::number(i), Text(120, 'A')))
            return false;
    return true;
}

// From the start of main (QApplication, fonts, shared records) to MainWindow's first frame, measured
// once per process before the other benchmarks run.
double coldStartSeconds = 0;

void BM_ColdStartToMainWindowShown(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(coldStartSeconds);
}
BENCHMARK(BM_ColdStartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Creating and showing MainWindow, up to its first frame drawn; loadUserList reads the registry.
void BM_StartupToMainWindowShown(benchmark::State& state) {
    for (auto _ : state) {
        MainWindow window;
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_StartupToMainWindowShown)->Unit(benchmark::kMillisecond);

// Resident memory with MainWindow shown and nobody signed in (the figure is the rss_MiB counter).
void BM_ResidentMemoryIdle(benchmark::State& state) {
    MainWindow window;
    window.show();
    QApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(window.grab());
    state.counters["rss_MiB"] = residentMiB();
}
BENCHMARK(BM_ResidentMemoryIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory with 100,000 entries in EntryCache and listed (the rss_MiB counter).
void BM_ResidentMemory100000Listed(benchmark::State& state) {
    MainWindow window;
    window.show();
    EntryCache& cache = shared().entryCache;
    for (int i = 0; i < 100'000; ++i) {
        const Text n = Text::number(i);
        cache.push_back({"user" + n + "@example.org", "口令-"_t + n + "-pass", "备注 "_t + n + "\r\nsecond line",
                         Text::number(1700000000000LL + i)});
    }
    mainControls().entryModel->showRows(false);
    QApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(window.grab());
    state.counters["rss_MiB"] = residentMiB();
    mainControls().entryModel->clearRows();
    wipeEntryCache();
}
BENCHMARK(BM_ResidentMemory100000Listed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir directory;
    setProgramDirectory(fromQString(directory.path()));
    if (!fillRegistry())
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QElapsedTimer cold;
    cold.start();
    QApplication application(argc, argv);
    if (sodium_init() < 0)
        return 1;
    initSharedState();
    {
        MainWindow window;
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.grab());
    }
    coldStartSeconds = static_cast<double>(cold.nsecsElapsed()) / 1e9;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
