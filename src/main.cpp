// Program entry: shared records, the message service, MainWindow and the event loop.
#include "platform/ProcessHardening.h"
#include "store/SharedState.h"
#include "ui/MainWindow.h"
#include "ui/StandardMessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <sodium.h>

int main(int argc, char* argv[]) {
    norvik::hardenProcess();  // before any secret can exist
    QApplication application(argc, argv);
    if (sodium_init() < 0) {
        QMessageBox::critical(nullptr, QStringLiteral("Norvik"),
                              QString::fromUtf8("无法初始化加密库，程序无法启动。"));
        return 1;
    }
    norvik::initSharedState();
    norvik::StandardMessageService messageService;
    norvik::setMessageService(&messageService);

    int exitCode = 0;
    {
        norvik::MainWindow window;
        window.show();
        exitCode = application.exec();
    }
    norvik::setMessageService(nullptr);
    norvik::releaseSharedState();
    return exitCode;
}
