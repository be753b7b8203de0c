// Finding entries as the user types, and building the find index at sign-in, with 100,000
// entries in 50 categories, on the real MainWindow and find window (offscreen). Accounts and
// notes mix Chinese words, Latin names, mail addresses and digits. The tables are made once per
// run in a temporary program directory.
#include "crypto/VaultKey.h"
#include "handlers/Categories.h"
#include "handlers/FindEntries.h"
#include "search/PinyinReadings.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/FindWindow.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace norvik;

namespace {

const Text kUser = "finder";
constexpr int kCategories = 50;
constexpr int kEntriesPerCategory = 2'000;

// Words of the kind people name their accounts with (about 200 distinct characters).
const char* const kWords[] = {
    "支付宝",   "微信",     "淘宝",       "京东",         "招商银行", "工商银行",   "建设银行", "农业银行",
    "中国银行", "交通银行", "邮箱",       "网易",         "新浪微博", "百度网盘",   "腾讯视频", "爱奇艺",
    "优酷",     "哔哩哔哩", "知乎",       "豆瓣",         "携程",     "美团",       "饿了么",   "拼多多",
    "小红书",   "抖音",     "快手",       "滴滴出行",     "高德地图", "十二三零六", "公司内网", "工资卡",
    "信用卡",   "社保",     "公积金",     "医保",         "学信网",   "个人所得税", "电信宽带", "移动营业厅",
    "联通",     "路由器",   "家里的无线", "办公室打印机", "云服务器", "数据库",     "测试账号", "备用邮箱",
    "游戏",     "论坛"};
const char* const kLatin[] = {"alice",  "bob",   "zhang.wei", "li_na",  "wangfang", "github", "gitlab", "office365",
                              "icloud", "steam", "paypal",    "amazon", "dropbox",  "notion", "slack",  "zoom"};

template <std::size_t N>
Text pick(const char* const (&words)[N], int i) {
    return textFromUtf8(words[static_cast<std::size_t>(i) % N]);
}

QList<Text> entry(int category, int i) {
    const int n = category * kEntriesPerCategory + i;
    const Text account = (n % 3 == 0)   ? pick(kLatin, n) + "@" + Text::number(n % 997) + ".com"
                         : (n % 3 == 1) ? pick(kWords, n) + Text::number(n % 100)
                                        : pick(kLatin, n / 3) + "_" + pick(kWords, n / 7);
    const Text note =
        pick(kWords, n / 11) + " "_t + pick(kWords, n / 13) + "，"_t + pick(kLatin, n / 5) + " 更新于 2024 年"_t;
    return {account, "pw-" + Text::number(n), note, Text::number(1700000000000LL + n)};
}

VaultKey benchKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    bytes.fill(0x3C);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

// The 50 tables, made once, then opened and listed as sign-in does.
bool signInWithTables() {
    RecordStore& store = recordStore();
    shared().currentUser.userName = kUser;
    const Text directory = userDirectoryOf(kUser);
    if (!fileExists(directory + "category0.edb")) {
        if (!makeDirectory(directory))
            return false;
        for (int c = 0; c < kCategories; ++c) {
            const Text name = "category" + Text::number(c);
            if (!store.createTable(directory + name, categoryFields(), kUser) ||
                !store.openTable(directory + name, name, kUser))
                return false;
            QList<QList<Text>> records;
            for (int i = 0; i < kEntriesPerCategory; ++i)
                records.append(entry(c, i));
            if (!store.addRecords(records))
                return false;
        }
    }
    reloadCategories(shared().currentUser);
    return store.selectTable("category49") && store.recordCount() == kEntriesPerCategory;
}

double& icuCompileSeconds() {
    static double seconds = 0;
    return seconds;
}

// Building the index as sign-in does, the per-character reading cache empty (sign-out wiped it).
void BM_BuildIndexAtSignIn(benchmark::State& state) {
    if (!signInWithTables()) {
        state.SkipWithError("the tables could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        searchIndex().wipe();
        state.ResumeTiming();
        searchIndex().buildFor(kUser);
    }
    if (searchIndex().entryCount() != kCategories * kEntriesPerCategory)
        state.SkipWithError("not every entry was indexed");
    state.counters["entries"] = searchIndex().entryCount();
}
BENCHMARK(BM_BuildIndexAtSignIn)->Unit(benchmark::kMillisecond);

// The first sign-in of a process also has ICU compile its Han-Latin rules (once per process,
// measured when the process starts): that time plus a build with an empty reading cache.
void BM_FirstBuildInProcess(benchmark::State& state) {
    if (!signInWithTables()) {
        state.SkipWithError("the tables could not be made");
        return;
    }
    for (auto _ : state) {
        searchIndex().wipe();
        QElapsedTimer timer;
        timer.start();
        searchIndex().buildFor(kUser);
        state.SetIterationTime(icuCompileSeconds() + static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FirstBuildInProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

const char* const kQueries[] = {
    "zfb",         // initials
    "zhifubao",    // full pinyin
    "zhi fu bao",  // pinyin with blanks
    "支付",        // characters
    "gongzi",      // a word in many entries
    "y",           // one letter: a large share of everything
    "github@1",    // Latin
    "xyzxyz",      // nothing
};

// One keystroke in the find window: the query over all 100,000 entries, the result list's model
// and the count shown.
void BM_SearchKeystroke(benchmark::State& state) {
    if (!signInWithTables()) {
        state.SkipWithError("the tables could not be made");
        return;
    }
    searchIndex().buildFor(kUser);
    FindWindow window;
    {
        const QSignalBlocker quiet(window.searchBox());
        window.searchBox()->setText(QString::fromUtf8(kQueries[state.range(0)]));
    }
    for (auto _ : state)
        window.search();
    state.counters["found"] = window.model().rowCount();
    state.SetLabel(kQueries[state.range(0)]);
}
BENCHMARK(BM_SearchKeystroke)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The first keystroke after an entry changed: its category (2,000 entries) is read anew.
void BM_SearchAfterAChange(benchmark::State& state) {
    if (!signInWithTables()) {
        state.SkipWithError("the tables could not be made");
        return;
    }
    searchIndex().buildFor(kUser);
    FindWindow window;
    {
        const QSignalBlocker quiet(window.searchBox());
        window.searchBox()->setText(QStringLiteral("zfb"));
    }
    for (auto _ : state) {
        searchIndex().markStale("category7");
        window.search();
    }
}
BENCHMARK(BM_SearchAfterAChange)->Unit(benchmark::kMillisecond);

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
    recordStore().setVaultKey(benchKey());
    QElapsedTimer timer;
    timer.start();
    if (!PinyinReadings::available())
        return 1;
    icuCompileSeconds() = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    {
        MainWindow window;
        window.show();
        benchmark::RunSpecifiedBenchmarks();
        searchIndex().wipe();
    }
    recordStore().closeAllTables();
    releaseSharedState();
    benchmark::Shutdown();
    return 0;
}
