// What the idle watch of a signed-in session costs: key events delivered to a box of MainWindow
// with the watch off (nobody signed in) and on. The watch only stores a time stamp per event.
#include "handlers/Controls.h"
#include "platform/FileSystem.h"
#include "store/SharedState.h"
#include "ui/MainWindow.h"
#include "vault/Session.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace norvik;

namespace {

constexpr int kEventsPerIteration = 1000;

void deliverKeys(benchmark::State& state, bool watched) {
    QTemporaryDir dir;
    setProgramDirectory(fromQString(dir.path()));
    initSharedState();
    MainWindow window;
    QLineEdit* box = mainControls().entryAccountBox;
    if (watched)
        Session::instance().begin("bench", Text());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    for (auto _ : state) {
        for (int i = 0; i < kEventsPerIteration / 2; ++i) {
            QApplication::sendEvent(box, &press);
            QApplication::sendEvent(box, &release);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEventsPerIteration);
    if (watched)
        Session::instance().end();
    releaseSharedState();
}

void BM_KeyEventsUnwatched(benchmark::State& state) {
    deliverKeys(state, false);
}
BENCHMARK(BM_KeyEventsUnwatched)->Unit(benchmark::kMicrosecond);

void BM_KeyEventsWatched(benchmark::State& state) {
    deliverKeys(state, true);
}
BENCHMARK(BM_KeyEventsWatched)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
