#include "ui/MainWindow.h"

#include "app/Controls.h"
#include "platform/CodePage.h"

#include <QPlainTextEdit>

namespace norvik {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromUtf8("Norvik - 密码管理器"));
    setFixedSize(600, 580);
    activityLog_ = new QPlainTextEdit(this);
    activityLog_->setObjectName(QString::fromUtf8("编辑框2"));
    activityLog_->setGeometry(245, 4, 352, 146);
    mainControls().window = this;
    mainControls().activityLog = activityLog_;
}

MainWindow::~MainWindow() {
    mainControls() = MainControls{};
}

}  // namespace norvik
