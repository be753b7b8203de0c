// The KDBX engine on 100,000 entries in 10 groups, no history, gzip at zlib's default level:
// writing the file and reading it back. The key derivation is set to its smallest cost
// (Argon2id, 64 KiB, one pass), so the figures are the format's own work.
#include "transfer/Kdbx.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace norvik;

namespace {

constexpr int kEntries = 100000;

kdbx::Database bigDatabase() {
    kdbx::Database database;
    database.root.name = Text("bench");
    for (int g = 0; g < 10; ++g) {
        kdbx::Group group;
        group.name = "分组"_t + QByteArray::number(g);
        for (int i = g; i < kEntries; i += 10) {
            const QByteArray n = QByteArray::number(i);
            kdbx::Entry entry;
            entry.title = entry.userName = "user" + n + "@example.org";
            entry.password = "口令-"_t + n + "-x";
            entry.notes = "备注 "_t + n + "\nsecond line";
            entry.url = "https://site" + n + ".example.org/login";
            entry.created = entry.modified = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
            group.entries.append(entry);
        }
        database.root.groups.append(group);
    }
    return database;
}

kdbx::Credentials benchKey() {
    kdbx::Credentials credentials;
    credentials.password = Text("bench");
    return credentials;
}

kdbx::WriteOptions noDerivation() {
    kdbx::WriteOptions options;
    options.argon2Passes = 1;
    options.argon2MemoryBytes = 64 * 1024;
    options.argon2Parallelism = 1;
    return options;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_KdbxWrite100000(benchmark::State& state) {
    const kdbx::Database database = bigDatabase();
    QByteArray file;
    for (auto _ : state) {
        if (!kdbx::write(database, benchKey(), noDerivation(), file))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024 * 1024);
}
BENCHMARK(BM_KdbxWrite100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KdbxRead100000(benchmark::State& state) {
    QByteArray file;
    {
        const kdbx::Database database = bigDatabase();
        if (!kdbx::write(database, benchKey(), noDerivation(), file))
            state.SkipWithError("write failed");
    }
    const long before = peakKiB();
    for (auto _ : state) {
        kdbx::Database database;
        if (!kdbx::read(file, benchKey(), database))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(database.root.groups.size());
    }
    // Peak resident growth over what writing the file had already reached (a lower bound when
    // writing peaked higher).
    state.counters["peak_growth_MiB"] = static_cast<double>(peakKiB() - before) / 1024;
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024 * 1024);
}
BENCHMARK(BM_KdbxRead100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
