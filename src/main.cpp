// Program entry: the command line (answered before any window system is needed), process
// hardening, one running copy per data folder, the message service, then the start-up order
// (ui/Startup) and its exit code.
#include "desktop/SingleInstance.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/ProcessHardening.h"
#include "ui/MainWindow.h"
#include "ui/QtTexts.h"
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
    norvik::installQtChineseTexts(application);
    // Before anything is read or written: a second start over the same data only brings up the
    // copy that runs, and ends writing nothing.
    norvik::SingleInstance instance(norvik::nativePath(norvik::dataDirectory()));
    switch (instance.claim()) {
    case norvik::SingleInstance::Outcome::First: break;
    case norvik::SingleInstance::Outcome::HandedOver: return 0;
    case norvik::SingleInstance::Outcome::Unanswered:
        std::fputs("Norvik: another copy holds this data folder but does not answer.\n", stderr);
        return 1;
    }
    norvik::StandardMessageService messageService;
    norvik::setMessageService(&messageService);
    norvik::StartupSteps steps = norvik::programStartupSteps();
    steps.makeMainWindow = [&instance, make = steps.makeMainWindow] {
        std::unique_ptr<QWidget> window = make();
        if (auto* mainWindow = qobject_cast<norvik::MainWindow*>(window.get()))
            QObject::connect(&instance, &norvik::SingleInstance::showRequested, mainWindow,
                             &norvik::MainWindow::bringToFront);
        return window;
    };
    const int exitCode = norvik::runProgram(steps);
    norvik::setMessageService(nullptr);
    return exitCode;
}
