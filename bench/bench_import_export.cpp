// CSV import and export on the real MainWindow (offscreen): importing a KeePassXC file of 10,000
// rows in 10 groups into a user without categories (reading, decoding, mapping, 10 new tables,
// 10 transactions, the lists rebuilt), and exporting a user's 100,000 entries to a file. Then the
// bounds of a hostile file: one 64 MB field, and 1,000,000 small rows read and parsed, with the
// process's peak resident memory while they are.
#include "crypto/VaultKey.h"
#include "handlers/Categories.h"
#include "transfer/CsvFile.h"
#include "handlers/ImportExport.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <malloc.h>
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
                "@example.org\",\"口令-" + n + "-\"\"x\"\",y\",\"https://site" + n + ".example.org/login\",\"备注 " +
                n +
                "\nsecond line\",\"\",\"0\",\"2024-03-01T10:00:00Z\","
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
    Outcome made = store.createTable(path, categoryFields(), kExportUser);
    if (made)
        made = store.openTable(path, "entries", kExportUser);
    if (!made) {
        state.SkipWithError(made.text.constData());
        return;
    }
    for (int done = 0; done < 100'000;) {
        QList<QList<Text>> chunk;
        for (int i = 0; i < 10'000; ++i, ++done) {
            const Text n = Text::number(done);
            chunk.append({"user" + n + "@example.org", "口令-"_t + n + "-\"x\",y", "备注 "_t + n + "\r\nsecond line",
                          Text::number(1700000000000LL + done)});
        }
        if (const Outcome added = store.addRecords(chunk); !added) {
            state.SkipWithError(added.text.constData());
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

// The file at path read and parsed as the menu item does (the file read, then the reader), with
// limits; false when the file cannot be read at all.
bool readAndParse(const Text& path, const CsvLimits& limits, CsvReadResult& read) {
    QByteArray bytes;
    if (readRegularFile(path, kMaxCsvFileBytes, bytes) != FileRead::Read)
        return false;
    read = readPasswordCsv(bytes, limits);
    wipeText(bytes);
    return true;
}

Text writeBenchFile(const char* name, const QByteArray& content) {
    const Text path = programDirectory() + pathSeparator() + name;
    QFile file(nativePath(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return Text();
    return path;
}

// A Firefox export with one row whose password is a single 64 MB field.
QByteArray oneFieldFile() {
    return "url,username,password\n,a," + QByteArray(64 * 1024 * 1024, 'p') + "\n";
}

// One 64 MB field, refused at the field limit (the file read whole, the parse stopped early).
void BM_OneField64MBRefused(benchmark::State& state) {
    const Text path = writeBenchFile("one-field.csv", oneFieldFile());
    for (auto _ : state) {
        CsvReadResult read;
        if (path.isEmpty() || !readAndParse(path, CsvLimits{}, read) ||
            read.problem != CsvReadResult::Problem::FieldTooLong) {
            state.SkipWithError("the file was not refused at the field limit");
            break;
        }
    }
}
BENCHMARK(BM_OneField64MBRefused)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file with the field limit lifted: the parser's buffer grows to 64 MB.
void BM_OneField64MBParsed(benchmark::State& state) {
    const Text path = writeBenchFile("one-field.csv", oneFieldFile());
    CsvLimits lifted;
    lifted.fieldBytes = kMaxCsvFileBytes;
    for (auto _ : state) {
        CsvReadResult read;
        if (path.isEmpty() || !readAndParse(path, lifted, read) || read.entries.size() != 1) {
            state.SkipWithError("the field was not read");
            break;
        }
    }
}
BENCHMARK(BM_OneField64MBParsed)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000,000 rows of about 25 bytes: the row limit itself.
QByteArray smallRowsFile() {
    QByteArray file = "url,username,password\n";
    file.reserve(26 * 1'000'000);
    for (int i = 0; i < 1'000'000; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(7, '0');
        file += "a.cn,u" + n + ",pw-" + n + "\n";
    }
    return file;
}

void BM_Parse1000000Rows(benchmark::State& state) {
    const QByteArray file = smallRowsFile();
    const Text path = writeBenchFile("rows.csv", file);
    for (auto _ : state) {
        CsvReadResult read;
        if (path.isEmpty() || !readAndParse(path, CsvLimits{}, read) || read.entries.size() != 1'000'000) {
            state.SkipWithError("the rows were not read");
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_Parse1000000Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A line of /proc/self/status in MiB: VmRSS (resident now) or VmHWM (the peak since
// resetPeakResident); 0 when unknown.
double statusMiB(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Peak resident memory of the whole process while the 1,000,000 rows are read and parsed (the
// figure is the rss_MiB counter): MainWindow and the rest of the process included; base_MiB is
// the process before the read.
void BM_Parse1000000RowsPeakMemory(benchmark::State& state) {
    const Text path = writeBenchFile("rows.csv", smallRowsFile());
    double peak = 0, base = 0;
    for (auto _ : state) {
        // Memory that earlier runs freed but the allocator kept goes back first: the figure is
        // what the process holds while it parses, not what it once held.
        malloc_trim(0);
        if (!resetPeakResident()) {
            state.SkipWithError("the peak of resident memory cannot be reset");
            break;
        }
        base = statusMiB("VmRSS");
        CsvReadResult read;
        if (path.isEmpty() || !readAndParse(path, CsvLimits{}, read) || read.entries.size() != 1'000'000) {
            state.SkipWithError("the rows were not read");
            break;
        }
        peak = statusMiB("VmHWM");
    }
    state.counters["rss_MiB"] = peak;
    state.counters["base_MiB"] = base;
}
BENCHMARK(BM_Parse1000000RowsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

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
