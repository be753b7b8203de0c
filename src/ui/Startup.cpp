#include "ui/Startup.h"

#include "crypto/Secrets.h"
#include "handlers/MessageService.h"
#include "handlers/ResumePlace.h"
#include "store/SharedState.h"
#include "ui/MainWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace norvik {

namespace {

// Shows why the program cannot start. Showing it may itself run out of memory; the process ends
// with its failure code all the same, with a line on the standard error stream at least.
void reportStartFailure(const char* utf8Message) {
    try {
        messages().showMessage(textFromUtf8(utf8Message));
    } catch (...) {
        std::fputs("Norvik: the program cannot start.\n", stderr);
    }
}

}  // namespace

StartupSteps programStartupSteps() {
    StartupSteps steps;
    steps.startCrypto = [] { return startCrypto(); };
    steps.makeSharedRecords = initSharedState;
    steps.makeMainWindow = [] { return std::make_unique<MainWindow>(); };
    steps.runEventLoop = [] { return QApplication::exec(); };
    steps.cleanUp = [] {
        forgetPlace();  // where a locked user was lives no longer than the run
        releaseSharedState();
    };
    return steps;
}

int runProgram(const StartupSteps& steps) {
    if (!steps.startCrypto()) {
        reportStartFailure("无法初始化加密库，程序无法启动。");
        return EXIT_FAILURE;
    }
    try {
        steps.makeSharedRecords();
    } catch (const std::bad_alloc&) {
        reportStartFailure("内存不足，无法创建程序数据，程序无法启动。");
        return EXIT_FAILURE;
    }

    std::unique_ptr<QWidget> window;
    try {
        window = steps.makeMainWindow();
        if (!window)
            throw std::runtime_error("no main window");
        window->show();
    } catch (const std::bad_alloc&) {
        window.reset();
        reportStartFailure("内存不足，无法创建主窗口，程序无法启动。");
        return EXIT_FAILURE;
    } catch (...) {
        window.reset();
        reportStartFailure("无法创建主窗口，程序无法启动。");
        return EXIT_FAILURE;
    }

    const int exitCode = steps.runEventLoop();
    // The window goes before the records its controls show.
    window.reset();
    steps.cleanUp();
    return exitCode;
}

}  // namespace norvik
