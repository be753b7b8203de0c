// Sign-in cost (opening the sealed vault key at the program's parameters) and the older
// reversible seal on a 1 KiB text.
#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace norvik;

namespace {

// Seals a fresh key once at the default parameters, then times only the opening; ten iterations,
// since each open pays the full password hashing.
void BM_OpenVaultKeyDefault(benchmark::State& state) {
    const VaultKey key = VaultKey::generate();
    const PwhashParams params;  // what the program seals with
    // The sealing happens before the timed loop, so it never enters the figures; an empty result
    // skips the run.
    const Text value = sealVaultKey("correct horse battery staple", "Alice", key, params);
    if (value.isEmpty()) {
        state.SkipWithError("sealing failed");
        return;
    }
    for (auto _ : state) {
        VaultKey opened = openVaultKey(value, "correct horse battery staple", "Alice");
        // An invalid key means the seal did not open; the loop stops rather than time a failing
        // path.
        if (!opened.isValid()) {
            state.SkipWithError("did not open");
            break;
        }
        // Keeps the opened bytes observable so the open call cannot be optimised away.
        benchmark::DoNotOptimize(opened.data());
    }
    state.counters["opslimit"] = static_cast<double>(params.opslimit);
    // Shifting by 20 turns bytes into whole MiB, e.g. 268435456 >> 20 = 256.
    state.counters["memlimit_MiB"] = static_cast<double>(params.memlimit >> 20);
}
BENCHMARK(BM_OpenVaultKeyDefault)->Unit(benchmark::kMillisecond)->Iterations(10);

// A wrong password must cost the same as a right one.
void BM_OpenVaultKeyWrongPassword(benchmark::State& state) {
    // Sealed without explicit parameters; the wrong-password result is only timed, not checked.
    const Text value = sealVaultKey("correct horse battery staple", "Alice", VaultKey::generate());
    for (auto _ : state) {
        VaultKey opened = openVaultKey(value, "wrong", "Alice");
        benchmark::DoNotOptimize(opened.data());
    }
}
BENCHMARK(BM_OpenVaultKeyWrongPassword)->Unit(benchmark::kMillisecond)->Iterations(10);

Text plainKiB() {
    Text plain;
    // Cycles through bytes 1 to 255, so no zero byte appears; 1024 characters make the 1 KiB text.
    for (int i = 0; i < 1024; ++i)
        plain.append(static_cast<char>(1 + i % 255));
    return plain;
}

void BM_SealText1KiB(benchmark::State& state) {
    const Text plain = plainKiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(sealText(plain, "Alice"));
    // Iterations times the 1024 plain bytes, so the report shows a throughput rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * plain.size());
}
BENCHMARK(BM_SealText1KiB)->Unit(benchmark::kMicrosecond);

void BM_UnsealText1KiB(benchmark::State& state) {
    const Text plain = plainKiB();
    const Text sealed = sealText(plain, "Alice");
    for (auto _ : state)
        benchmark::DoNotOptimize(unsealText(sealed, "Alice"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * plain.size());
}
BENCHMARK(BM_UnsealText1KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
