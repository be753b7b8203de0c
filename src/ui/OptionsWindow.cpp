#include "ui/OptionsWindow.h"

#include "ui/DesignControls.h"
#include "ui/UiFonts.h"
#include "ui/WindowFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace norvik {

OptionsWindow::OptionsWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "OptionsWindow", "Norvik - 选项", outerSize, true);
    setWindowModality(Qt::ApplicationModal);
    controls_.window = this;

    makeCaption(this, "标签1", {13, 17, 90, 24}, "清除剪贴板：");
    makeCaption(this, "标签2", {13, 47, 90, 24}, "自动注销：");
    controls_.clipboardSecondsBox = makeControl<QLineEdit>(this, "编辑框1", {100, 19, 70, 20});
    controls_.idleMinutesBox = makeControl<QLineEdit>(this, "编辑框2", {100, 49, 70, 20});
    makeCaption(this, "标签3", {176, 17, 100, 24}, "秒（0 为从不）");
    makeCaption(this, "标签4", {176, 47, 100, 24}, "分钟（0 为从不）");
    controls_.screenLockBox = makeControl<QCheckBox>(this, "选择框1", {13, 78, 260, 22});
    controls_.screenLockBox->setText(QString::fromUtf8("屏幕锁定或电脑睡眠时注销"));
    controls_.resumeBox = makeControl<QCheckBox>(this, "选择框2", {13, 104, 260, 22});
    controls_.resumeBox->setText(QString::fromUtf8("自动注销后恢复位置"));
    controls_.trayIconBox = makeControl<QCheckBox>(this, "选择框3", {13, 130, 260, 22});
    controls_.trayIconBox->setText(QString::fromUtf8("在系统托盘显示图标"));
    controls_.closeToTrayBox = makeControl<QCheckBox>(this, "选择框4", {13, 156, 260, 22});
    controls_.closeToTrayBox->setText(QString::fromUtf8("关闭窗口时最小化到托盘"));
    controls_.noTrayLabel = makeCaption(this, "标签5", {31, 180, 240, 24}, "（此桌面没有系统托盘）");
    connect(controls_.trayIconBox, &QCheckBox::toggled, this, [this] { trayIconChosen(controls_); });
    makeCaption(this, "标签6", {13, 204, 260, 24}, "密码超过多少天算旧（0 为不检查）");
    controls_.passwordAgeBox = makeControl<QLineEdit>(this, "编辑框3", {100, 230, 70, 20});
    makeCaption(this, "标签7", {176, 228, 100, 24}, "天");
    QPushButton* saveButton = makeButton(this, "按钮1", {100, 262, 80, 28}, "确定");
    QPushButton* cancelButton = makeButton(this, "按钮2", {190, 262, 80, 28}, "取消");
    connect(saveButton, &QPushButton::clicked, this, &OptionsWindow::onSaveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    showOptions(controls_);
    controls_.clipboardSecondsBox->setFocus();
}

void OptionsWindow::onSaveClicked() {
    emit handlerStarting(QStringLiteral("saveOptions"));
    saveOptions(controls_);
}

}  // namespace norvik
