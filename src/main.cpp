// Program entry: process hardening, the message service, then the start-up order (ui/Startup)
// and its exit code.
#include "platform/ProcessHardening.h"
#include "ui/Startup.h"
#include "ui/StandardMessageService.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    norvik::hardenProcess();  // before any secret can exist
    QApplication application(argc, argv);
    norvik::StandardMessageService messageService;
    norvik::setMessageService(&messageService);
    const int exitCode = norvik::runProgram(norvik::programStartupSteps());
    norvik::setMessageService(nullptr);
    return exitCode;
}
