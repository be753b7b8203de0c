// AccountWindow: both pages as designed, only the chosen page usable, password style, its two
// buttons wired to their handlers with the window's boxes, Esc closes and Enter does nothing.
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"

#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "ui/AccountWindow.h"
#include "ui/WindowFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace norvik;

namespace {

// Decodes UTF-8 literals, so the Chinese object names and texts compare correctly.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

// Each test sets the shared account window mode, builds a fresh window and checks it through the
// object names of its children.
class TestAccountWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowProperties();
    void pagesFollowTheDesign_data();
    void pagesFollowTheDesign();
    void onlyThePageOfTheModeIsUsable_data();
    void onlyThePageOfTheModeIsUsable();
    void passwordStyle_data();
    void passwordStyle();
    void buttonsRunTheirHandlersWithTheWindowsBoxes_data();
    void buttonsRunTheirHandlersWithTheWindowsBoxes();
    void escapeClosesButEnterDoesNothing_data();
    void escapeClosesButEnterDoesNothing();

private:
    // Created before every test function and destroyed after it, so no state carries over between
    // test functions.
    std::unique_ptr<test::TempProgramDir> dir_;
    std::unique_ptr<test::ScriptedMessageService> messages_;
};

void TestAccountWindow::init() {
    dir_ = std::make_unique<test::TempProgramDir>();
    messages_ = std::make_unique<test::ScriptedMessageService>();
}

// The message service is released before the program directory, in reverse order of creation.
void TestAccountWindow::cleanup() {
    messages_.reset();
    dir_.reset();
}

void TestAccountWindow::windowProperties() {
    AccountWindow window;
    QCOMPARE(window.windowTitle(), u("Norvik - 用户账户操作"));
    QCOMPARE(window.parentWidget(), nullptr);
    QCOMPARE(window.windowModality(), Qt::ApplicationModal);
    const QMargins frame = fittedFrameMargins(&window);
    // The frame margins are added back, so 287 by 230 is the outer size of the window including
    // its frame.
    QCOMPARE(window.width() + frame.left() + frame.right(), 287);
    QCOMPARE(window.height() + frame.top() + frame.bottom(), 230);
    // Equal minimum and maximum sizes make the window fixed in size.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    const QRect screen = window.screen()->geometry();
    // The window is centred on its screen. On a 1920×1080 screen, for example, it sits at (816,
    // 425) from the screen's top-left, with integer division dropping the half pixel.
    QCOMPARE(window.pos(), screen.topLeft() + QPoint((screen.width() - 287) / 2, (screen.height() - 230) / 2));

    auto* pages = window.findChild<QStackedWidget*>(u("选择夹1"));
    QVERIFY(pages);
    QCOMPARE(pages->geometry(), QRect(3, 3, 277, 215));
    QCOMPARE(pages->count(), 2);
    for (const char* title : {"标签4", "标签5"}) {
        const QLabel* label = window.findChild<QLabel*>(u(title));
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().pixelSize(), 35);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
    }
    // No button may be default or auto-default. escapeClosesButEnterDoesNothing depends on this so
    // that Enter presses nothing.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void TestAccountWindow::pagesFollowTheDesign_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // Each row is tagged with the control's object name, which the test looks up. The text
    // defaults to empty, and an edit box is checked to be empty.
    const auto row = [](const char* name, int page, QRect geometry, const char* text = "") {
        QTest::newRow(name) << page << geometry << u(text);
    };
    row("标签4", 0, {30, 14, 216, 32}, "【账号注册】");
    row("标签1", 0, {13, 57, 80, 24}, "账    号：");
    row("编辑框1", 0, {77, 60, 184, 20});
    row("标签2", 0, {13, 87, 80, 24}, "密    码：");
    row("编辑框2", 0, {77, 90, 184, 20});
    row("标签3", 0, {13, 118, 80, 24}, "确认密码：");
    row("编辑框3", 0, {77, 122, 184, 20});
    row("按钮1", 0, {14, 153, 248, 32}, "注    册");
    row("标签5", 1, {30, 14, 216, 32}, "【密码修改】");
    row("标签8", 1, {13, 57, 80, 24}, "账    号：");
    row("编辑框4", 1, {77, 60, 184, 20});
    row("标签7", 1, {13, 87, 80, 24}, "旧的密码：");
    row("编辑框5", 1, {77, 90, 184, 20});
    row("标签6", 1, {13, 118, 80, 24}, "新的密码：");
    row("编辑框6", 1, {77, 122, 184, 20});
    row("按钮2", 1, {14, 153, 248, 32}, "修    改");
}

void TestAccountWindow::pagesFollowTheDesign() {
    QFETCH(int, page);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // The mode is set in shared state before the window is built, as every test here does.
    shared().accountWindowMode = page;
    AccountWindow window;
    window.show();
    // Exactly one widget across both pages may carry the name.
    const QList<QWidget*> named = window.findChildren<QWidget*>(u(QTest::currentDataTag()));
    QCOMPARE(named.size(), 1);
    const QWidget* control = named.first();
    auto* pages = window.findChild<QStackedWidget*>(u("选择夹1"));
    QCOMPARE(control->parentWidget(), pages->widget(page));
    // Pages fill the container, so places relative to the page are places in the container.
    QCOMPARE(pages->widget(page)->geometry(), QRect(QPoint(0, 0), pages->size()));
    QCOMPARE(control->geometry(), geometry);
    // The expected text is checked as a label's or a button's text. Anything else must be a line
    // edit that starts empty.
    if (const auto* label = qobject_cast<const QLabel*>(control))
        QCOMPARE(label->text(), text);
    else if (const auto* button = qobject_cast<const QPushButton*>(control))
        QCOMPARE(button->text(), text);
    else
        QVERIFY(qobject_cast<const QLineEdit*>(control)->text().isEmpty());
}

void TestAccountWindow::onlyThePageOfTheModeIsUsable_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::newRow("registration") << 0 << 0;
    QTest::newRow("password change") << 1 << 1;
    // Out-of-range modes fall back to the nearest page: -3 shows page 0 and 7 shows page 1.
    QTest::newRow("below range") << -3 << 0;
    QTest::newRow("above range") << 7 << 1;
}

void TestAccountWindow::onlyThePageOfTheModeIsUsable() {
    QFETCH(int, mode);
    QFETCH(int, page);
    shared().accountWindowMode = mode;
    AccountWindow window;
    window.show();
    QCOMPARE(window.page(), page);
    const QStringList pageControls[2] = {{u("标签4"), u("编辑框1"), u("编辑框2"), u("编辑框3"), u("按钮1")},
                                         {u("标签5"), u("编辑框4"), u("编辑框5"), u("编辑框6"), u("按钮2")}};
    // Every listed control on the shown page is visible, and every one on the other page is not.
    for (int p = 0; p < 2; ++p)
        for (const QString& name : pageControls[p])
            QCOMPARE(window.findChild<QWidget*>(name)->isVisible(), p == page);
    // Tab stays on the shown page.
    for (int step = 0; step < 8; ++step) {
        QVERIFY(window.focusWidget());
        QVERIFY(window.focusWidget()->isVisible());
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
    }
}

void TestAccountWindow::passwordStyle_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("masked");
    QTest::newRow("编辑框1") << 0 << false;
    QTest::newRow("编辑框2") << 0 << true;
    QTest::newRow("编辑框3") << 0 << true;
    QTest::newRow("编辑框4") << 1 << false;
    QTest::newRow("编辑框5") << 1 << true;
    QTest::newRow("编辑框6") << 1 << true;
}

void TestAccountWindow::passwordStyle() {
    QFETCH(int, page);
    QFETCH(bool, masked);
    shared().accountWindowMode = page;
    AccountWindow window;
    window.show();
    auto* box = window.findChild<QLineEdit*>(u(QTest::currentDataTag()));
    // Typing four characters into a masked box shows four asterisks, while text() still returns
    // what was typed.
    QTest::keyClicks(box, u("Ab 1"));
    QCOMPARE(box->text(), u("Ab 1"));
    QCOMPARE(box->displayText(), masked ? u("****") : u("Ab 1"));
}

void TestAccountWindow::buttonsRunTheirHandlersWithTheWindowsBoxes_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("handler");
    QTest::newRow("按钮1") << 0 << u("registerUser");
    QTest::newRow("按钮2") << 1 << u("changePassword");
}

void TestAccountWindow::buttonsRunTheirHandlersWithTheWindowsBoxes() {
    QFETCH(int, page);
    QFETCH(QString, handler);
    shared().accountWindowMode = page;
    AccountWindow window;
    window.show();
    QStringList ran;
    // The lambda captures ran by reference. That is fine because the window and the connection end
    // with this function.
    connect(&window, &AccountWindow::handlerStarting, this, [&](const QString& name) { ran << name; });
    QTest::mouseClick(window.findChild<QPushButton*>(u(QTest::currentDataTag())), Qt::LeftButton);
    // A click runs its page's handler exactly once, and no other handler.
    QCOMPARE(ran, QStringList{handler});

    // The controls cover the boxes of both pages, whichever page is shown.
    const AccountControls& controls = window.controls();
    QCOMPARE(controls.window, &window);
    QCOMPARE(controls.accountBox, window.findChild<QLineEdit*>(u("编辑框1")));
    QCOMPARE(controls.passwordBox, window.findChild<QLineEdit*>(u("编辑框2")));
    QCOMPARE(controls.confirmBox, window.findChild<QLineEdit*>(u("编辑框3")));
    QCOMPARE(controls.changeAccountBox, window.findChild<QLineEdit*>(u("编辑框4")));
    QCOMPARE(controls.oldPasswordBox, window.findChild<QLineEdit*>(u("编辑框5")));
    QCOMPARE(controls.newPasswordBox, window.findChild<QLineEdit*>(u("编辑框6")));
}

void TestAccountWindow::escapeClosesButEnterDoesNothing_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::newRow("account box") << 0 << u("编辑框1");
    QTest::newRow("register button") << 0 << u("按钮1");
    QTest::newRow("new-password box") << 1 << u("编辑框6");
    QTest::newRow("change button") << 1 << u("按钮2");
}

void TestAccountWindow::escapeClosesButEnterDoesNothing() {
    QFETCH(int, page);
    QFETCH(QString, focus);
    shared().accountWindowMode = page;
    AccountWindow window;
    QStringList ran;
    connect(&window, &AccountWindow::handlerStarting, this, [&](const QString& name) { ran << name; });
    bool stillOpenAfterEnter = false;
    // exec() blocks, so the key presses are queued to run once its event loop starts. Return and
    // Enter are both tried, and visibility is recorded before Escape closes the window.
    QTimer::singleShot(0, &window, [&] {
        QWidget* focused = window.findChild<QWidget*>(focus);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Return);
        QTest::keyClick(focused, Qt::Key_Enter);
        stillOpenAfterEnter = window.isVisible();
        QTest::keyClick(focused, Qt::Key_Escape);
    });
    // Escape rejects the dialog, so exec() returns Rejected and does not hang.
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QVERIFY(stillOpenAfterEnter);
    QVERIFY(ran.isEmpty());
    // Neither Enter key started a handler or showed a message through the scripted service.
    QVERIFY(messages_->messages.isEmpty());
}

// Uses a full application object, since the windows are shown and receive key and mouse input.
QTEST_MAIN(TestAccountWindow)
#include "test_account_window.moc"
