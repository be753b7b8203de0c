#pragma once
// The program's start-up order, from the crypto library to the end of the event loop, with each
// step replaceable so that tests can make one of them fail.
#include <QWidget>

#include <functional>
#include <memory>

namespace norvik {

struct StartupSteps {
    // Starts the crypto library; false when it cannot be used.
    std::function<bool()> startCrypto;
    // Makes the shared records (initSharedState); may throw std::bad_alloc.
    std::function<void()> makeSharedRecords;
    // Creates MainWindow; may throw (std::bad_alloc included).
    std::function<std::unique_ptr<QWidget>()> makeMainWindow;
    // Runs the event loop until the last window has closed; its result is the exit code.
    std::function<int()> runEventLoop;
    // The exit clean-up (releaseSharedState), run once after a normal end only.
    std::function<void()> cleanUp;
};

// The steps of the real program.
StartupSteps programStartupSteps();

// Runs the steps in order and returns the exit code. A failed step is reported in a message box
// (through the installed MessageService) and ends the start at once with a non-zero code,
// without the exit clean-up.
int runProgram(const StartupSteps& steps);

}  // namespace norvik
