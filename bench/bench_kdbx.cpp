// The KDBX engine on 100,000 entries in 10 groups, no history, gzip at zlib's default level:
// writing the file and reading it back. The key derivation is set to its smallest cost
// (Argon2id, 64 KiB, one pass), so the figures are the format's own work.
#include "transfer/Kdbx.h"
#include "transfer/KdbxFormat.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <cstring>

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

// Linux: the resident size now and its peak (VmRSS, VmHWM in /proc/self/status), and a reset of
// the peak to the present size, so one phase's peak can be read apart from the set-up's.
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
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
    // The size of the XML inside, for the memory budget (a multiple of it).
    qsizetype xmlSize = 0;
    {
        const QByteArray key(64, '\x11');
        std::optional<foreign::StreamCipher> stream;
        QByteArray xml;
        if (kdbx::detail::makeInnerStream(kdbx::detail::kInnerChaCha20, key, stream) &&
            kdbx::detail::writeXml(bigDatabase(), *stream, xml))
            xmlSize = xml.size();
    }
    resetPeak();
    const long before = statusKiB("VmRSS:");
    for (auto _ : state) {
        kdbx::Database database;
        if (!kdbx::read(file, benchKey(), database))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(database.root.groups.size());
    }
    // The peak resident memory the reads added to what the set-up left.
    state.counters["peak_MiB"] = static_cast<double>(statusKiB("VmHWM:") - before) / 1024;
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024 * 1024);
    state.counters["xml_MiB"] = static_cast<double>(xmlSize) / (1024 * 1024);
}
BENCHMARK(BM_KdbxRead100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
