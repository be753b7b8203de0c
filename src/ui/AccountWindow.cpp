/*
 * A modal dialog with two stacked pages: one registers an account and the other changes a
 * password. Each page has an account box, two masked boxes and a button. The page shown is chosen
 * once, at construction, from shared().accountWindowMode clamped to 0 or 1. Each button emits
 * handlerStarting with a handler name and then passes controls_, the struct of widget pointers the
 * builders fill, to registerUser or changePassword. So both pages must be built before any click.
 */
#include "ui/AccountWindow.h"

#include "handlers/Registration.h"
#include "store/SharedState.h"
#include "ui/DesignControls.h"
#include "ui/UiFonts.h"
#include "ui/WindowFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

namespace norvik {

namespace {

QLabel* makePageTitle(QWidget* page, const char* name, const char* text) {
    // The title is centred and drawn in red, and it takes the same geometry on both pages.
    auto* title = makeControl<QLabel>(page, name, {30, 14, 216, 32});
    title->setText(QString::fromUtf8(text));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(guiFontPixels(35, true));
    QPalette colours = title->palette();
    colours.setColor(QPalette::WindowText, QColor(255, 0, 0));
    title->setPalette(colours);
    return title;
}

QLineEdit* makeBox(QWidget* page, const char* name, const QRect& geometry, bool password) {
    auto* box = makeControl<QLineEdit>(page, name, geometry);
    // The password flag only decides whether makePasswordBox is applied to the box.
    if (password)
        makePasswordBox(box);
    return box;
}

}  // namespace

AccountWindow::AccountWindow(QWidget* parent) : QDialog(parent) {
    setUpFixedDialog(this, "AccountWindow", "Norvik - 用户账户操作", outerSize, true);
    setWindowModality(Qt::ApplicationModal);
    // Puts the dialog itself into controls_, next to the boxes filled in below.
    controls_.window = this;

    pages_ = makeControl<QStackedWidget>(this, "选择夹1", {3, 3, 277, 215});
    // Insertion order fixes the indices: 0 is registration and 1 is the password change, matching
    // the mode values.
    pages_->addWidget(buildRegistrationPage());
    pages_->addWidget(buildChangePage());
    // The clamp maps any mode below 0 to registration and any mode above 1 to the change page.
    pages_->setCurrentIndex(std::clamp(shared().accountWindowMode, 0, 1));
    // Tab moves only through the shown page; focus starts in its account box.
    (page() == 0 ? controls_.accountBox : controls_.changeAccountBox)->setFocus();
}

int AccountWindow::page() const {
    return pages_->currentIndex();
}

QWidget* AccountWindow::buildRegistrationPage() {
    auto* page = new QWidget;
    page->setObjectName(QString::fromUtf8("账号注册"));
    makePageTitle(page, "标签4", "【账号注册】");
    makeCaption(page, "标签1", {13, 57, 80, 24}, "账    号：");
    makeCaption(page, "标签2", {13, 87, 80, 24}, "密    码：");
    makeCaption(page, "标签3", {13, 118, 80, 24}, "确认密码：");
    controls_.accountBox = makeBox(page, "编辑框1", {77, 60, 184, 20}, false);
    controls_.passwordBox = makeBox(page, "编辑框2", {77, 90, 184, 20}, true);
    controls_.confirmBox = makeBox(page, "编辑框3", {77, 122, 184, 20}, true);
    QPushButton* registerButton = makeButton(page, "按钮1", {14, 153, 248, 32}, "注    册");
    connect(registerButton, &QPushButton::clicked, this, &AccountWindow::onRegisterClicked);
    return page;
}

QWidget* AccountWindow::buildChangePage() {
    auto* page = new QWidget;
    page->setObjectName(QString::fromUtf8("修改密码"));
    makePageTitle(page, "标签5", "【密码修改】");
    makeCaption(page, "标签8", {13, 57, 80, 24}, "账    号：");
    makeCaption(page, "标签7", {13, 87, 80, 24}, "旧的密码：");
    makeCaption(page, "标签6", {13, 118, 80, 24}, "新的密码：");
    controls_.changeAccountBox = makeBox(page, "编辑框4", {77, 60, 184, 20}, false);
    controls_.oldPasswordBox = makeBox(page, "编辑框5", {77, 90, 184, 20}, true);
    controls_.newPasswordBox = makeBox(page, "编辑框6", {77, 122, 184, 20}, true);
    QPushButton* changeButton = makeButton(page, "按钮2", {14, 153, 248, 32}, "修    改");
    connect(changeButton, &QPushButton::clicked, this, &AccountWindow::onChangeClicked);
    return page;
}

void AccountWindow::onRegisterClicked() {
    // The signal goes out before the handler runs, naming the handler it is about to call.
    emit handlerStarting(QStringLiteral("registerUser"));
    registerUser(controls_);
}

void AccountWindow::onChangeClicked() {
    emit handlerStarting(QStringLiteral("changePassword"));
    changePassword(controls_);
}

}  // namespace norvik
