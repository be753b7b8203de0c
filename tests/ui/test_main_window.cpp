// MainWindow: layout and properties of its controls, the popup menus, and that every event
// reaches its handler while selections made from code raise none.
#include "ScriptedMessageService.h"
#include "SetupChecks.h"
#include "TempProgramDir.h"

#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "ui/AccountWindow.h"
#include "ui/InputBox.h"
#include "ui/MainWindow.h"
#include "ui/WindowFrame.h"
#include "handlers/EntryListModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace norvik;

namespace {

// Object names, captions and menu texts here are Chinese, so each literal is read as UTF-8 before
// it is compared with what Qt holds.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Gives the text a control shows, checked by kind. Anything else, such as combo boxes, lists,
// tables and picture labels without text, yields an empty string, which matches the design rows
// that give no text.
QString textOfControl(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->toPlainText();
    return QString();
}

// Runs `inspect` on the modal window or popup that `open` brings up, then lets `open` return.
// False when `inspect` did not run or one of its checks failed (the caller's test stops there).
[[nodiscard]] bool whileOpen(const std::function<void()>& open, const std::function<void()>& inspect) {
    // The zero-delay timer fires only once `open` enters an event loop, for example the modal
    // window's or the popup's own loop. So `inspect` runs while that window is up, and it must
    // close it for `open` to return.
    bool inspected = false;
    QTimer::singleShot(0, [&] {
        inspect();
        inspected = true;
    });
    open();
    // A failed QVERIFY inside `inspect` returns only from the lambda. The failure is recorded,
    // though, and the test-failed check below lets the caller's QVERIFY stop the test.
    SETUP_VERIFY(inspected);
    return !QTest::currentTestFailed();
}

}  // namespace

// Each test slot gets its own temporary program directory, scripted message service and MainWindow
// from init(), and cleanup() drops them again. `ran_` records which handlers the window started.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsFollowTheDesign_data();
    void controlsFollowTheDesign();
    void windowIsFixedCentredAndRegistersItsControls();
    void passwordStyleOnlyOnTheSignInBox_data();
    void passwordStyleOnlyOnTheSignInBox();
    void entryListIsAFiveColumnReport();
    void headerClicksChangeNothing();
    void popupMenusHoldTheirItemsInOrder_data();
    void popupMenusHoldTheirItemsInOrder();
    void menuItemsAndButtonsRunTheirHandlers_data();
    void menuItemsAndButtonsRunTheirHandlers();
    void comboBoxesReactOnlyToTheUsersChoice_data();
    void comboBoxesReactOnlyToTheUsersChoice();
    void categoryListReactsOnlyToTheUsersSelection();
    void categoryListRightPressOpensCategoryMenu();
    void entryListReportsRowsTheUserFocuses();
    void entryListRightClickOpensEntryMenu_data();
    void entryListRightClickOpensEntryMenu();
    void hyperlinksOpenAFreshAccountWindowOnTheirPage();
    void escapeClosesButEnterDoesNothing_data();
    void escapeClosesButEnterDoesNothing();
    void everySingleLineBoxTakesAPasteOfAnyLength_data();
    void everySingleLineBoxTakesAPasteOfAnyLength();

private:
    // Looks a control up by object name. A missing name ends the whole run with qFatal rather than
    // handing a null pointer to the test.
    template <class T>
    T* control(const char* name) const {
        T* found = window_->findChild<T*>(u(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    void fillEntries(int count);

    // Held by pointer so that init() and cleanup() can build and drop them for every test slot.
    std::unique_ptr<test::TempProgramDir> dir_;
    std::unique_ptr<test::ScriptedMessageService> messages_;
    std::unique_ptr<MainWindow> window_;
    // Filled from the window's handlerStarting signal, so a test can tell which events reached a
    // handler and how often.
    QStringList ran_;  // handlers started, in order
};

// The directory and message service are made before the window, and cleanup() removes the window
// before them. The connection is made after construction, so nothing the constructor starts is
// recorded.
void TestMainWindow::init() {
    dir_ = std::make_unique<test::TempProgramDir>();
    messages_ = std::make_unique<test::ScriptedMessageService>();
    window_ = std::make_unique<MainWindow>();
    ran_.clear();
    connect(window_.get(), &MainWindow::handlerStarting, this, [this](const QString& handler) { ran_ << handler; });
}

// The window goes first, while the message service and temporary directory it may use still exist.
void TestMainWindow::cleanup() {
    window_.reset();
    messages_.reset();
    dir_.reset();
}

// Replaces the shared entry cache with `count` made-up entries and rebuilds the list's rows from
// it. Entry n gets account "accn", password "pwn", note "noten" and identifier "170000000000"
// followed by n. For n = 2 that identifier is "1700000000002", the value checked in the hidden
// fifth column.
void TestMainWindow::fillEntries(int count) {
    EntryCache& cache = shared().entryCache;
    cache.clear();
    for (int n = 1; n <= count; ++n)
        cache.push_back(EntryRecord{"acc"_t + QByteArray::number(n), "pw"_t + QByteArray::number(n),
                                    "note"_t + QByteArray::number(n), "170000000000"_t + QByteArray::number(n)});
    mainControls().entryModel->showRows(false);
}

void TestMainWindow::controlsFollowTheDesign_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // The row's tag is the control's object name, which controlsFollowTheDesign reads back through
    // currentDataTag(). Controls without a caption take the empty default text.
    const auto row = [](const char* name, const char* container, QRect geometry, const char* text = "") {
        QTest::newRow(name) << u(container) << geometry << u(text);
    };
    row("分组框1", "MainWindow", {4, 4, 236, 146}, "用户登录");
    row("标签1", "分组框1", {12, 25, 80, 24}, "用户名：");
    row("组合框1", "分组框1", {60, 27, 160, 20});
    row("标签2", "分组框1", {12, 57, 80, 24}, "密  码：");
    row("编辑框1", "分组框1", {60, 57, 160, 20});
    row("按钮1", "分组框1", {12, 87, 208, 24}, "登 录 账 户");
    row("超级链接框1", "分组框1", {12, 121, 96, 15}, "修改密码");
    row("超级链接框2", "分组框1", {124, 121, 96, 15}, "注册账户");
    row("编辑框2", "MainWindow", {245, 4, 352, 146});
    row("分组框2", "MainWindow", {4, 151, 593, 240}, "密码区");
    row("列表框1", "分组框2", {8, 17, 160, 216});
    row("超级列表框1", "分组框2", {172, 17, 416, 216});
    row("分组框4", "MainWindow", {4, 392, 376, 190}, "关于");
    row("图片框1", "分组框4", {10, 21, 170, 160});
    row("图片框2", "分组框4", {196, 21, 170, 160});
    row("分组框3", "MainWindow", {385, 392, 212, 190}, "操作区");
    row("标签6", "分组框3", {12, 20, 80, 24}, "分类：");
    row("组合框2", "分组框3", {49, 23, 155, 20});
    row("标签3", "分组框3", {12, 43, 80, 24}, "账号：");
    row("编辑框3", "分组框3", {49, 47, 155, 20});
    row("标签4", "分组框3", {12, 66, 80, 24}, "密码：");
    row("编辑框4", "分组框3", {48, 70, 155, 20});
    row("标签5", "分组框3", {12, 89, 80, 24}, "备注：");
    row("编辑框5", "分组框3", {48, 94, 155, 59});
    row("按钮4", "分组框3", {12, 158, 58, 24}, "删除数据");
    row("按钮3", "分组框3", {79, 158, 58, 24}, "修改数据");
    row("按钮2", "分组框3", {145, 158, 58, 24}, "添加数据");
}

// Checks each designed control: exactly one child with that name, the named container as its
// parent, the exact geometry and the shown text.
void TestMainWindow::controlsFollowTheDesign() {
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    const QList<QWidget*> named = window_->findChildren<QWidget*>(u(QTest::currentDataTag()));
    QCOMPARE(named.size(), 1);
    const QWidget* widget = named.first();
    QCOMPARE(widget->parentWidget()->objectName(), container);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(textOfControl(widget), text);
    // Every box lies above the caption labels that overlap it.
    const QWidget* parent = widget->parentWidget();
    // Sibling order is stacking order, and later children are painted over earlier ones. For
    // example, label 标签3 at (12,43,80,24) overlaps box 编辑框3 at (49,47,155,20), so the label must
    // come earlier among the group's children. Labels and group boxes are not checked themselves.
    if (!qobject_cast<const QLabel*>(widget) && !qobject_cast<const QGroupBox*>(widget)) {
        for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->geometry().intersects(geometry))
                QVERIFY2(parent->children().indexOf(label) < parent->children().indexOf(widget),
                         qPrintable(label->objectName()));
    }
}

// The outer size is the client size plus the frame, 606 by 613. On a 1920×1080 screen the expected
// position is the screen's corner plus ((1920−606)/2, (1080−613)/2) = (657, 233).
void TestMainWindow::windowIsFixedCentredAndRegistersItsControls() {
    QCOMPARE(window_->windowTitle(), u("Norvik - 密码管理器"));
    const QMargins frame = fittedFrameMargins(window_.get());
    QCOMPARE(window_->width() + frame.left() + frame.right(), 606);
    QCOMPARE(window_->height() + frame.top() + frame.bottom(), 613);
    // An equal minimum and maximum size means the window cannot be resized, which matches the
    // missing maximize button.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    const QRect screen = window_->screen()->geometry();
    QCOMPARE(window_->pos(), screen.topLeft() + QPoint((screen.width() - 606) / 2, (screen.height() - 613) / 2));

    // The window enters its controls into the shared registry the handlers use. Each pointer must
    // be the very widget found by name.
    const MainControls& controls = mainControls();
    QCOMPARE(controls.window, window_.get());
    QCOMPARE(controls.userBox, control<QComboBox>("组合框1"));
    QCOMPARE(controls.signInPasswordBox, control<QLineEdit>("编辑框1"));
    QCOMPARE(controls.signInButton, control<QPushButton>("按钮1"));
    QCOMPARE(controls.activityLog, control<QPlainTextEdit>("编辑框2"));
    QCOMPARE(controls.categoryList, control<QListWidget>("列表框1"));
    QCOMPARE(controls.entryList, control<QTableView>("超级列表框1"));
    QCOMPARE(controls.entryModel, qobject_cast<EntryListModel*>(controls.entryList->model()));
    QCOMPARE(controls.categoryBox, control<QComboBox>("组合框2"));
    QCOMPARE(controls.entryAccountBox, control<QLineEdit>("编辑框3"));
    QCOMPARE(controls.entryPasswordBox, control<QLineEdit>("编辑框4"));
    QCOMPARE(controls.entryNoteBox, control<QPlainTextEdit>("编辑框5"));
    QVERIFY(!controls.userBox->isEditable());
    QVERIFY(!controls.categoryBox->isEditable());
    QVERIFY(!control<QLabel>("图片框1")->pixmap().isNull());
    QVERIFY(!control<QLabel>("图片框2")->pixmap().isNull());
    // The picture is 658×658, far larger than its 170×160 frame, and it is shown only because the
    // label scales its contents.
    QCOMPARE(control<QLabel>("图片框1")->pixmap().size(), QSize(658, 658));
    QVERIFY(control<QLabel>("图片框1")->hasScaledContents());
    const QPalette log = controls.activityLog->palette();
    QCOMPARE(log.color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(log.color(QPalette::Text), QColor(Qt::white));
    QVERIFY(!controls.activityLog->isReadOnly());
    QCOMPARE(controls.activityLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(controls.entryNoteBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Destroying the window must clear the registry, so that handlers never reach a deleted
    // widget.
    window_.reset();
    QCOMPARE(mainControls().window, nullptr);
    QCOMPARE(mainControls().entryList, nullptr);
    QCOMPARE(mainControls().entryModel, nullptr);
    QCOMPARE(mainControls().activityLog, nullptr);
}

// Only the sign-in box masks its text. The account and password boxes of an entry show what was
// typed.
void TestMainWindow::passwordStyleOnlyOnTheSignInBox_data() {
    QTest::addColumn<QString>("shown");
    QTest::newRow("编辑框1") << u("****");
    QTest::newRow("编辑框3") << u("a1b密");
    QTest::newRow("编辑框4") << u("a1b密");
}

void TestMainWindow::passwordStyleOnlyOnTheSignInBox() {
    QFETCH(QString, shown);
    QLineEdit* box = control<QLineEdit>(QTest::currentDataTag());
    QTest::keyClicks(box, u("a1b"));
    // The key clicks cannot type a Chinese character, so it is inserted directly, as an input
    // method would commit it.
    box->insert(u("密"));  // as an input method would
    QCOMPARE(box->text(), u("a1b密"));
    QCOMPARE(box->displayText(), shown);
}

// The list is a fixed table: five headed columns, whole-row single selection, no editing, no
// sorting and no row header.
void TestMainWindow::entryListIsAFiveColumnReport() {
    auto* list = control<QTableView>("超级列表框1");
    QCOMPARE(list->model()->columnCount(), 5);
    const QStringList headers{u("ID"), u("账号"), u("密码"), u("备注"), u("ID")};
    const int widths[] = {40, 100, 70, 150, 0};
    for (int column = 0; column < 5; ++column) {
        QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        QCOMPARE(list->columnWidth(column), widths[column]);
        // The fifth column has a width of 0 but is not hidden, so it still exists in the model for
        // the identifier.
        QVERIFY(!list->isColumnHidden(column));
    }
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(list->showGrid());
    QVERIFY(!list->isSortingEnabled());
    QVERIFY(!list->verticalHeader()->isVisible());
    QVERIFY(list->horizontalHeader()->isVisibleTo(window_.get()));
    QCOMPARE(list->model()->rowCount(), 0);
    const QPalette colours = list->palette();
    // The inactive highlight equals the active one, so the chosen row looks the same after the
    // list loses focus.
    QCOMPARE(colours.color(QPalette::Inactive, QPalette::Highlight),
             colours.color(QPalette::Active, QPalette::Highlight));

    // The fifth column holds the entry's identifier although it cannot be seen.
    fillEntries(2);
    QCOMPARE(list->model()->index(1, 4).data().toString(), u("1700000000002"));
}

// One click on a row starts showSelectedEntry once. Clicks on headers 0, 1 and 3 afterwards must
// neither sort, change the selection nor start a handler.
void TestMainWindow::headerClicksChangeNothing() {
    window_->show();
    fillEntries(3);
    auto* list = control<QTableView>("超级列表框1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 1)).center());
    QCOMPARE(ran_, QStringList{u("showSelectedEntry")});
    QHeaderView* header = list->horizontalHeader();
    for (int column : {0, 1, 3}) {
        const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    }
    QCOMPARE(ran_, QStringList{u("showSelectedEntry")});
    QCOMPARE(selectedEntryRow(), 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(), u("1"));
    QCOMPARE(list->model()->index(2, 1).data().toString(), u("acc3"));
}

// Each row's tag is the object name of a popup menu, and an empty string in the list marks a
// separator.
void TestMainWindow::popupMenusHoldTheirItemsInOrder_data() {
    QTest::addColumn<QStringList>("items");  // "" stands for a separator
    QTest::newRow("yj") << QStringList{u("添加分类"), u("删除分类"), QString(), u("导入…"), u("导出…"), u("选项…"), u("回收站…")};
    // The find, history, health report and generator items come after a separator at the end, after the
    // designed items.
    QTest::newRow("yj1") << QStringList{u("复制账号"), u("复制密码"),  u("复制备注"), QString(),
                                        u("密码显示"), u("密码隐藏"),  QString(),     u("查找…"),
                                        u("历史…"),    u("密码体检…"), u("生成密码…")};
}

// Every item must be enabled, not checkable and without a shortcut. The test compares the whole
// sequence, so both order and separators count.
void TestMainWindow::popupMenusHoldTheirItemsInOrder() {
    QFETCH(QStringList, items);
    const QMenu* menu = control<QMenu>(QTest::currentDataTag());
    QCOMPARE(menu->parentWidget(), window_.get());
    QStringList found;
    for (const QAction* action : menu->actions()) {
        found << (action->isSeparator() ? QString() : action->text());
        QVERIFY(action->isEnabled());
        QVERIFY(!action->isCheckable());
        QVERIFY(action->shortcut().isEmpty());
    }
    QCOMPARE(found, items);
}

// The tag is either a menu item's text or a button's name. "按钮1" appears twice because its caption
// decides whether a click signs in or signs out.
void TestMainWindow::menuItemsAndButtonsRunTheirHandlers_data() {
    QTest::addColumn<QString>("menu");  // empty: the tag names a button
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("handler");
    QTest::newRow("添加分类") << u("yj") << QString() << u("addCategory");
    QTest::newRow("删除分类") << u("yj") << QString() << u("deleteCategory");
    QTest::newRow("导入…") << u("yj") << QString() << u("importEntries");
    QTest::newRow("导出…") << u("yj") << QString() << u("exportEntries");
    QTest::newRow("选项…") << u("yj") << QString() << u("openOptions");
    QTest::newRow("回收站…") << u("yj") << QString() << u("openRecycleBin");
    QTest::newRow("复制账号") << u("yj1") << QString() << u("copyAccount");
    QTest::newRow("复制密码") << u("yj1") << QString() << u("copyPassword");
    QTest::newRow("复制备注") << u("yj1") << QString() << u("copyNote");
    QTest::newRow("密码显示") << u("yj1") << QString() << u("showPasswords");
    QTest::newRow("密码隐藏") << u("yj1") << QString() << u("hidePasswords");
    QTest::newRow("查找…") << u("yj1") << QString() << u("openFind");
    QTest::newRow("历史…") << u("yj1") << QString() << u("openEntryHistory");
    QTest::newRow("密码体检…") << u("yj1") << QString() << u("openHealthReport");
    QTest::newRow("生成密码…") << u("yj1") << QString() << u("openGenerator");
    QTest::newRow("按钮2") << QString() << QString() << u("addEntry");
    QTest::newRow("按钮3") << QString() << QString() << u("modifyEntry");
    QTest::newRow("按钮4") << QString() << QString() << u("deleteEntry");
    QTest::newRow("按钮1") << QString() << u("登 录 账 户") << u("signIn");
    QTest::newRow("按钮1 signed in") << QString() << u("注 销 登 录") << u("signOut");
}

// Everything before the first space in the tag is the button's name, so "按钮1 signed in" still
// finds 按钮1. Menu items are found by a text equal to the tag. Exactly one handler, the expected
// one, must run.
void TestMainWindow::menuItemsAndButtonsRunTheirHandlers() {
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QString, handler);
    const QString tag = u(QTest::currentDataTag());
    if (menu.isEmpty()) {
        window_->show();
        auto* button = control<QPushButton>(qPrintable(tag.section(QLatin1Char(' '), 0, 0)));
        if (!caption.isEmpty())
            button->setText(caption);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        QAction* item = nullptr;
        for (QAction* action : control<QMenu>(qPrintable(menu))->actions())
            if (action->text() == tag)
                item = action;
        QVERIFY(item);
        item->trigger();
    }
    QCOMPARE(ran_, QStringList{handler});
}

void TestMainWindow::comboBoxesReactOnlyToTheUsersChoice_data() {
    QTest::addColumn<QString>("handler");
    QTest::newRow("组合框1") << u("chooseUser");
    QTest::newRow("组合框2") << u("chooseCategoryFromBox");
}

// Selections made through selectSilently start nothing. A user's Down key moves from index 0 to 1
// and starts the box's handler once.
void TestMainWindow::comboBoxesReactOnlyToTheUsersChoice() {
    QFETCH(QString, handler);
    window_->show();
    auto* box = control<QComboBox>(QTest::currentDataTag());
    box->clear();
    box->addItems({u("甲"), u("乙"), u("丙")});
    selectSilently(box, 1);
    selectSilently(box, 0);
    QVERIFY(ran_.isEmpty());

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(ran_, QStringList{handler});
}

// Selecting from code and clearing the list while an item is selected must start nothing. The
// user's click, and then the Up key, each start chooseCategoryFromList once.
void TestMainWindow::categoryListReactsOnlyToTheUsersSelection() {
    window_->show();
    auto* list = control<QListWidget>("列表框1");
    list->addItems({u("甲"), u("乙"), u("丙")});
    selectSilently(list, 2);
    selectSilently(list, 1);
    QCOMPARE(list->currentRow(), 1);
    list->clear();  // emptied from code while an item is selected
    list->addItems({u("甲"), u("乙"), u("丙")});
    QVERIFY(ran_.isEmpty());

    const auto clickItem = [list](int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    };
    clickItem(2);
    QCOMPARE(ran_, QStringList{u("chooseCategoryFromList")});
    QCOMPARE(list->currentRow(), 2);

    // A click on the item already selected changes nothing; Ctrl+click does not deselect it.
    clickItem(2);
    // Neither a second click nor a Ctrl+click on the current item adds a handler call, and the
    // item stays the only one selected.
    clickItem(2, Qt::ControlModifier);
    QCOMPARE(ran_.size(), 1);
    QCOMPARE(list->selectedItems().size(), 1);

    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(ran_, (QStringList{u("chooseCategoryFromList"), u("chooseCategoryFromList")}));
    QCOMPARE(list->currentRow(), 1);
}

// A right press alone opens the category menu at the pointer plus (3,3). Once the release comes,
// the selection is still item 1, not the pressed item 2, and no handler has run.
void TestMainWindow::categoryListRightPressOpensCategoryMenu() {
    window_->show();
    auto* list = control<QListWidget>("列表框1");
    list->addItems({u("甲"), u("乙"), u("丙")});
    selectSilently(list, 1);
    const QPoint at = list->visualItemRect(list->item(2)).center();
    QVERIFY(whileOpen([&] { QTest::mousePress(list->viewport(), Qt::RightButton, {}, at); },
                      [&] {
                          auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                          QVERIFY(popup);
                          QCOMPARE(popup->objectName(), u("yj"));
                          QCOMPARE(popup->pos(), list->viewport()->mapToGlobal(at) + QPoint(3, 3));
                          popup->close();
                      }));
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
    QVERIFY(ran_.isEmpty());
}

void TestMainWindow::entryListReportsRowsTheUserFocuses() {
    window_->show();
    fillEntries(3);
    auto* list = control<QTableView>("超级列表框1");
    const auto clickRow = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 1)).center());
    };
    // Selection, current index and clearing done from code, as well as rebuilding the rows, must
    // not reach showSelectedEntry.
    list->selectRow(2);
    list->setCurrentIndex(list->model()->index(0, 0));
    list->clearSelection();
    QVERIFY(ran_.isEmpty());
    fillEntries(3);  // rows rebuilt from code
    QVERIFY(ran_.isEmpty());

    // A click on row 1 starts the handler once and fills the account box with "acc2". Clicking the
    // same row again, or pressing Down on the last row, adds nothing, while Down from row 1 to row
    // 2 does.
    clickRow(1);
    QCOMPARE(ran_, QStringList{u("showSelectedEntry")});
    QCOMPARE(mainControls().entryAccountBox->text(), u("acc2"));
    clickRow(1);  // the row that has the focus already
    QCOMPARE(ran_.size(), 1);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(ran_.size(), 2);
    QCOMPARE(mainControls().entryAccountBox->text(), u("acc3"));
    QTest::keyClick(list, Qt::Key_Down);  // already on the last row
    QCOMPARE(ran_.size(), 2);

    // After the rows are rebuilt no row has the focus, so the same row counts again.
    fillEntries(3);
    QCOMPARE(ran_.size(), 2);
    clickRow(2);
    QCOMPARE(ran_.size(), 3);
    mainControls().entryModel->clearRows();
    QCOMPARE(ran_.size(), 3);
}

void TestMainWindow::entryListRightClickOpensEntryMenu_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("empty list") << 0;
    QTest::newRow("on a row") << 3;
}

// With three rows the right click lands on row 1, column 2. With no rows it lands at a fixed point
// in the empty viewport.
void TestMainWindow::entryListRightClickOpensEntryMenu() {
    QFETCH(int, rows);
    window_->show();
    fillEntries(rows);
    auto* list = control<QTableView>("超级列表框1");
    const QPoint at = rows ? list->visualRect(list->model()->index(1, 2)).center() : QPoint(200, 150);
    QVERIFY(whileOpen([&] { QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at); },
                      [&] {
                          auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                          QVERIFY(popup);
                          QCOMPARE(popup->objectName(), u("yj1"));
                          QCOMPARE(popup->pos(), list->viewport()->mapToGlobal(at) + QPoint(3, 3));
                          // The items act on the row under the pointer.
                          QCOMPARE(selectedEntryRow(), rows ? 1 : -1);
                          popup->close();
                      }));
    // Opening and closing the menu must not run an item's action.
    QVERIFY(!ran_.contains(u("copyAccount")));
}

// Each link opens a new, ownerless, application-modal AccountWindow on its own page, showing one
// title label and hiding the other. The shared mode is first set to the other page, so the link
// itself must set it.
void TestMainWindow::hyperlinksOpenAFreshAccountWindowOnTheirPage() {
    window_->show();
    struct Opening {
        const char* link;
        int page;
        const char* title;
        const char* hiddenTitle;
    };
    // The third opening repeats the first one. The "typed" text left in the boxes by the first
    // opening must not appear again, which shows the window is new each time.
    const Opening openings[] = {{"超级链接框1", 1, "标签5", "标签4"},
                                {"超级链接框2", 0, "标签4", "标签5"},
                                {"超级链接框1", 1, "标签5", "标签4"}};
    for (const Opening& opening : openings) {
        ran_.clear();
        shared().accountWindowMode = 1 - opening.page;
        QVERIFY(whileOpen([&] { QTest::mousePress(control<QLabel>(opening.link), Qt::LeftButton); },
                          [&] {
                              auto* account = qobject_cast<AccountWindow*>(QApplication::activeModalWidget());
                              QVERIFY(account);
                              QCOMPARE(account->parentWidget(), nullptr);
                              QCOMPARE(account->windowModality(), Qt::ApplicationModal);
                              QCOMPARE(shared().accountWindowMode, opening.page);
                              QCOMPARE(account->page(), opening.page);
                              QVERIFY(account->findChild<QLabel*>(u(opening.title))->isVisible());
                              QVERIFY(!account->findChild<QLabel*>(u(opening.hiddenTitle))->isVisible());
                              for (QLineEdit* box : account->findChildren<QLineEdit*>()) {
                                  QVERIFY(box->text().isEmpty());
                                  box->setText(u("typed"));  // must not survive into the next opening
                              }
                              QVERIFY(ran_.isEmpty() || ran_ == QStringList{u("openAccountWindow")});
                              // Escape goes to the focused box, or to the window when nothing has
                              // focus, and closes the window so that the click returns.
                              QTest::keyClick(account->focusWidget() ? account->focusWidget() : account,
                                              Qt::Key_Escape);
                          }));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(window_->findChildren<AccountWindow*>().size(), 0);
        // Only the registration link reloads the user box, after the window has closed.
        QStringList expected{u("openAccountWindow")};
        if (opening.page == 0)
            expected << u("loadUserList");
        QCOMPARE(ran_, expected);
    }

    // The right button on a hyperlink does nothing.
    ran_.clear();
    // Neither pressing nor releasing the right button on a link may start a handler.
    QTest::mousePress(control<QLabel>("超级链接框2"), Qt::RightButton);
    QTest::mouseRelease(control<QLabel>("超级链接框2"), Qt::RightButton);
    QVERIFY(ran_.isEmpty());
}

void TestMainWindow::escapeClosesButEnterDoesNothing_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("button") << u("按钮2");
    QTest::newRow("sign-in password box") << u("编辑框1");
    QTest::newRow("entry account box") << u("编辑框3");
    QTest::newRow("entry list") << u("超级列表框1");
    QTest::newRow("category list") << u("列表框1");
    QTest::newRow("user box") << u("组合框1");
    QTest::newRow("note box") << u("编辑框5");
    QTest::newRow("log box") << u("编辑框2");
}

// In every tested control, Return and keypad Enter start no handler and leave the window open.
// Escape from the same control then closes it.
void TestMainWindow::escapeClosesButEnterDoesNothing() {
    QFETCH(QString, focus);
    window_->show();
    QWidget* focused = control<QWidget>(qPrintable(focus));
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::keyClick(focused, Qt::Key_Enter);
    QVERIFY(ran_.isEmpty());
    QVERIFY(window_->isVisible());
    QTest::keyClick(focused, Qt::Key_Escape);
    QVERIFY(!window_->isVisible());
}

// Counts only QLineEdit children. The main window has three (编辑框1, 3 and 4), because its log and
// note boxes are plain-text edits.
void TestMainWindow::everySingleLineBoxTakesAPasteOfAnyLength_data() {
    QTest::addColumn<int>("window");  // 0 MainWindow, 1 AccountWindow (both pages), 2 the input box
    QTest::addColumn<int>("boxes");
    QTest::newRow("MainWindow") << 0 << 3;
    QTest::newRow("AccountWindow") << 1 << 6;
    QTest::newRow("input box") << 2 << 1;
}

// The pasted text is 99,999 'k' characters plus one Chinese character, 100,000 in all. Each
// single-line box must keep the whole text, which shows its length limit is above Qt's default.
void TestMainWindow::everySingleLineBoxTakesAPasteOfAnyLength() {
    QFETCH(int, window);
    QFETCH(int, boxes);
    std::unique_ptr<QWidget> other;
    if (window == 1)
        other = std::make_unique<AccountWindow>();
    else if (window == 2)
        other = std::make_unique<InputBox>(u("请输入分类名称"));
    QWidget* target = other ? other.get() : window_.get();
    // More than Qt's default limit of 32,767 characters, with a Chinese character at the end.
    const QString pasted = QString(99'999, QLatin1Char('k')) + u("长");
    QGuiApplication::clipboard()->setText(pasted);
    const QList<QLineEdit*> found = target->findChildren<QLineEdit*>();
    QCOMPARE(found.size(), boxes);
    for (QLineEdit* box : found) {
        // Ctrl+V pastes from the clipboard that was set above, the same way the user would.
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->text().size(), pasted.size());
        QCOMPARE(box->text(), pasted);
    }
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
