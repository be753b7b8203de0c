// The password health report over 10,000 entries (first run, and a second run from the strength
// cache), and the check of 10,000 passwords against a sorted list of leaked SHA-1 hashes of 1 GiB
// already in the page cache. The list is made once per run in a temporary folder, sorted by
// construction (evenly spread hashes), so making it costs no sort.
#include "crypto/Secrets.h"
#include "platform/CodePage.h"
#include "vault/PasswordHealth.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace norvik;

namespace {

constexpr int kEntries = 10'000;
constexpr qint64 kListBytes = qint64{1} << 30;

QList<HealthEntry> entries() {
    static const char* const kWords[] = {"password", "dragon", "zhangwei", "qwerty",   "iloveyou",
                                         "monkey",   "woaini", "shadow",   "sunshine", "princess"};
    QList<HealthEntry> list;
    for (int i = 0; i < kEntries; ++i) {
        HealthEntry e;
        e.category = "c" + Text::number(i % 50);
        e.account = "user" + Text::number(i) + "@example.com";
        // A mix as people keep them: words with digits, phone numbers, dates, random strings, reuse.
        switch (i % 5) {
        case 0: e.password = Text(kWords[i % 10]) + Text::number(i % 100); break;
        case 1: e.password = "138" + Text::number(10'000'000 + i); break;
        case 2: e.password = "19" + Text::number(70 + i % 30) + "0" + Text::number(1 + i % 9) + "15"; break;
        case 3: e.password = "Kq7!" + Text::number(i * 7919) + "-zP" + Text::number(i % 13) + "#w"; break;
        default: e.password = "shared-Pw-" + Text::number(i % 40); break;
        }
        list.append(e);
    }
    return list;
}

void BM_HealthFirstRun(benchmark::State& state) {
    const QList<HealthEntry> all = entries();
    for (auto _ : state) {
        StrengthCache cache;
        benchmark::DoNotOptimize(checkPasswordHealth(all, HealthOptions{365, QDateTime::currentDateTimeUtc()}, cache));
    }
}
BENCHMARK(BM_HealthFirstRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HealthSecondRun(benchmark::State& state) {
    const QList<HealthEntry> all = entries();
    StrengthCache cache;
    (void)checkPasswordHealth(all, HealthOptions{365, QDateTime::currentDateTimeUtc()}, cache);
    for (auto _ : state)
        benchmark::DoNotOptimize(checkPasswordHealth(all, HealthOptions{365, QDateTime::currentDateTimeUtc()}, cache));
}
BENCHMARK(BM_HealthSecondRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes a sorted list of about kListBytes: hash i is i spread evenly over the 160-bit space.
bool writeList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 lines = kListBytes / 48;
    const quint64 step = ~quint64{0} / static_cast<quint64>(lines);
    QByteArray chunk;
    for (qint64 i = 0; i < lines; ++i) {
        chunk += QByteArray::number(static_cast<quint64>(i) * step, 16).rightJustified(16, '0').toUpper() +
                 "000000000000000000000000:" + QByteArray::number(i % 1000 + 1) + "\r\n";
        if (chunk.size() > (1 << 22)) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}

void BM_BreachList1GiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pwned.txt"));
    if (!writeList(path)) {
        state.SkipWithError("cannot write the list");
        return;
    }
    QList<QByteArray> hashes;
    for (int i = 0; i < kEntries; ++i)
        hashes.append(sha1UpperHex(QByteArray("pw-") + QByteArray::number(i)));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const BreachOutcome outcome = checkBreachList(file, hashes);
        if (!outcome.ok())
            state.SkipWithError("the list was refused");
    }
}
BENCHMARK(BM_BreachList1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
