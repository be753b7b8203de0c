/*
 * Builds the options dialog: captions, five number boxes and four check boxes at fixed positions,
 * with each box kept in controls_ so the options handler functions work on one shared set of
 * controls. The constructor lays everything out, connects it, fills the boxes through showOptions
 * and only then puts the focus in the first box. Toggling the tray-icon box runs trayIconChosen,
 * "确定" announces "saveOptions" and hands controls_ to saveOptions, and "取消" rejects the dialog
 * without saving anything.
 */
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
    // Application-wide modality blocks input to every other window of the program while the
    // options are open, not only to the parent.
    setWindowModality(Qt::ApplicationModal);
    // The dialog itself is recorded in controls_ beside its boxes, since the handlers below are
    // given controls_ and nothing else.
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
    // Unlike the other captions, this one is stored in controls_, so handler code can reach it
    // through the shared controls.
    controls_.noTrayLabel = makeCaption(this, "标签5", {31, 180, 240, 24}, "（此桌面没有系统托盘）");
    // toggled also fires for changes of state made from code, and this connection exists before
    // showOptions runs, so a change showOptions makes to this box reaches trayIconChosen as well.
    connect(controls_.trayIconBox, &QCheckBox::toggled, this, [this] { trayIconChosen(controls_); });
    makeCaption(this, "标签6", {13, 204, 260, 24}, "密码超过多少天算旧（0 为不检查）");
    controls_.passwordAgeBox = makeControl<QLineEdit>(this, "编辑框3", {100, 230, 70, 20});
    makeCaption(this, "标签7", {176, 228, 100, 24}, "天");
    makeCaption(this, "标签8", {13, 256, 270, 24}, "每条数据保留的历史版本数（0–100）");
    controls_.historyMaxBox = makeControl<QLineEdit>(this, "编辑框4", {100, 282, 70, 20});
    controls_.historyMaxBox->setAccessibleName(QString::fromUtf8("每条数据保留的历史版本数（0–100）"));
    makeCaption(this, "标签9", {176, 280, 100, 24}, "个");
    makeCaption(this, "标签10", {13, 308, 270, 24}, "回收站保留天数（0 为删除时不进回收站）");
    controls_.binDaysBox = makeControl<QLineEdit>(this, "编辑框5", {100, 334, 70, 20});
    controls_.binDaysBox->setAccessibleName(QString::fromUtf8("回收站保留天数（0 为删除时不进回收站）"));
    makeCaption(this, "标签11", {176, 332, 100, 24}, "天");
    QPushButton* saveButton = makeButton(this, "按钮1", {100, 366, 80, 28}, "确定");
    QPushButton* cancelButton = makeButton(this, "按钮2", {190, 366, 80, 28}, "取消");
    // The boxes are named for screen readers after what they hold.
    controls_.clipboardSecondsBox->setAccessibleName(QString::fromUtf8("清除剪贴板的秒数（0 为从不）"));
    controls_.idleMinutesBox->setAccessibleName(QString::fromUtf8("自动注销的分钟数（0 为从不）"));
    controls_.passwordAgeBox->setAccessibleName(QString::fromUtf8("密码超过多少天算旧（0 为不检查）"));
    // onSaveClicked does not accept or close the dialog itself; what happens after saving is left
    // to saveOptions.
    connect(saveButton, &QPushButton::clicked, this, &OptionsWindow::onSaveClicked);
    // Cancelling only rejects the dialog; nothing typed into the boxes is read.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The boxes are filled only after every control exists and is connected.
    showOptions(controls_);
    controls_.clipboardSecondsBox->setFocus();
}

// The name is emitted before saveOptions runs, so an observer sees it even when saving closes the
// dialog or fails.
void OptionsWindow::onSaveClicked() {
    emit handlerStarting(QStringLiteral("saveOptions"));
    saveOptions(controls_);
}

}  // namespace norvik
