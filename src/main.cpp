// Program entry: the command line (answered before any window system is needed), process
// hardening, the message service, then the start-up order (ui/Startup) and its exit code.
#include "platform/CommandLine.h"
#include "platform/ProcessHardening.h"
#include "ui/Startup.h"
#include "ui/StandardMessageService.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    const norvik::CommandLineOutcome commandLine =
        norvik::readCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!commandLine.start) {
        std::fputs(commandLine.standardOutput.c_str(), stdout);
        std::fputs(commandLine.standardError.c_str(), stderr);
        return commandLine.exitCode;
    }
    norvik::hardenProcess();  // before any secret can exist
    // The name also names the data folder of a packaged build (~/.local/share/Norvik).
    QCoreApplication::setApplicationName(QStringLiteral("Norvik"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(norvik::programVersion()));
    // The desktop entry's id, so the desktop matches the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.norvik.Norvik"));
    QApplication application(argc, argv);
    norvik::StandardMessageService messageService;
    norvik::setMessageService(&messageService);
    const int exitCode = norvik::runProgram(norvik::programStartupSteps());
    norvik::setMessageService(nullptr);
    return exitCode;
}
