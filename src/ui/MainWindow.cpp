/*
 * Builds the main window from fixed-geometry controls grouped into sign-in, log, password-list,
 * about and operation areas, and connects each user action to a handler function. Most slots first
 * emit handlerStarting with the handler's name through announce, then call a free handler
 * function. Those handlers reach the controls through the MainControls record, which
 * registerControls fills and the destructor empties. The find, health, bin and history windows are
 * created on first use and presented again afterwards; the account, options and generator windows
 * are made anew on each opening. Closing may hide the window to the tray and lock the session
 * instead of closing it.
 */
#include "ui/MainWindow.h"

#include "handlers/MessageService.h"
#include "handlers/SignIn.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/CodePage.h"
#include "ui/AccountWindow.h"
#include "ui/BinWindow.h"
#include "ui/DesignControls.h"
#include "ui/DesktopWiring.h"
#include "ui/EntryBoxGuard.h"
#include "ui/FindWindow.h"
#include "ui/HealthWindow.h"
#include "ui/HistoryWindow.h"
#include "ui/KdbxWindows.h"
#include "ui/GeneratorWindow.h"
#include "ui/Hyperlink.h"
#include "ui/OptionsWindow.h"
#include "ui/TrayIcon.h"
#include "ui/UiFonts.h"
#include "ui/UserInputViews.h"
#include "ui/WindowFrame.h"
#include "handlers/Categories.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/ImportExport.h"
#include "handlers/FindEntries.h"
#include "handlers/ResumePlace.h"
#include "handlers/SessionGuard.h"
#include "vault/Session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace norvik {

namespace {

// Popup menus open this far right of and below the press point.
const QPoint popupOffset(3, 3);

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// The find index follows the session for as long as the window lives.
void connectFindIndex(QObject* window) {
    const Session* session = &Session::instance();
    SearchIndex* index = &searchIndex();
    // The window is the context object of each connection, so all four end when it is destroyed.
    // The index is built at sign-in, updated as categories change, marked stale when entries
    // change, and wiped at sign-out.
    QObject::connect(session, &Session::signedIn, window, [index](const Text& user) { index->buildFor(user); });
    QObject::connect(session, &Session::categoriesChanged, window,
                     [index](const Text& category) { index->syncCategories(category); });
    QObject::connect(session, &Session::entriesChanged, window,
                     [index](const Text& category) { index->markStale(category); });
    QObject::connect(session, &Session::signingOut, window, [index] { index->wipe(); });
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    loadAssets();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(utf8("Norvik - 密码管理器"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/norvik.png")));
    setFont(guiFont());
    keepOuterSize(this, outerSize);

    // The build order matters: buildShortcuts needs entryList_ from buildPasswordArea, and
    // registerControls needs every control to exist already.
    buildSignInArea();
    buildLogBox();
    buildPasswordArea();
    buildAboutArea();
    buildOperationArea();
    buildMenus();
    buildShortcuts();
    registerControls();
    tray_ = new TrayIcon(this);
    followSessionOnTheDesktop(this);
    connectFindIndex(this);
    // A lock keeps the find window's query; the return opens the window with it again.
    setFindWindowHooks({[this]() -> std::optional<QString> {
                            if (findWindow_ && findWindow_->isVisible())
                                return findWindow_->searchBox()->text();
                            return std::nullopt;
                        },
                        [this](const QString& query) { openFindWith(query); }});
    // Import and export dialogs are parented to this window until the destructor uninstalls them.
    installKdbxWindows(this);

    // The window has been created. Copies of credentials that give a password away go first, so
    // nothing the user does in this run leaves them on disk.
    removeUnsafeCredentialCopies();
    // Runs last, after the controls are registered for the handlers to use.
    loadUserList();
}

MainWindow::~MainWindow() {
    // Clears the hooks first, because both capture this; then uninstalls the KDBX windows and
    // empties MainControls, so no handler reaches a destroyed widget.
    setFindWindowHooks({});
    installKdbxWindows(nullptr);
    mainControls() = MainControls{};
}

void MainWindow::buildSignInArea() {
    QGroupBox* area = makeControl<QGroupBox>(this, "分组框1", {4, 4, 236, 146});
    area->setTitle(utf8("用户登录"));
    makeCaption(area, "标签1", {12, 25, 80, 24}, "用户名：");
    makeCaption(area, "标签2", {12, 57, 80, 24}, "密  码：");

    userBox_ = makeDropDownList(area, "组合框1", {60, 27, 160, 20});
    signInPasswordBox_ = makeControl<QLineEdit>(area, "编辑框1", {60, 57, 160, 20});
    makePasswordBox(signInPasswordBox_);
    signInButton_ = makeButton(area, "按钮1", {12, 87, 208, 24}, "登 录 账 户");

    changePasswordLink_ = new Hyperlink(utf8("修改密码"), area);
    placeControl(changePasswordLink_, "超级链接框1", {12, 121, 96, 15});
    registerLink_ = new Hyperlink(utf8("注册账户"), area);
    placeControl(registerLink_, "超级链接框2", {124, 121, 96, 15});

    // activated fires only for choices the user makes, not for programmatic index changes.
    connect(userBox_, &QComboBox::activated, this, &MainWindow::onUserChosen);
    connect(signInButton_, &QPushButton::clicked, this, &MainWindow::onSignInButtonClicked);
    connect(changePasswordLink_, &Hyperlink::leftPressed, this, &MainWindow::onChangePasswordLinkPressed);
    connect(registerLink_, &Hyperlink::leftPressed, this, &MainWindow::onRegisterLinkPressed);
}

void MainWindow::buildLogBox() {
    activityLog_ = makeControl<QPlainTextEdit>(this, "编辑框2", {245, 4, 352, 146});
    activityLog_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    activityLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    activityLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    activityLog_->setFrameStyle(QFrame::Box | QFrame::Plain);
    activityLog_->setLineWidth(1);
    QPalette colours = activityLog_->palette();
    // All three colour groups are set, so the log stays white on black when the window is inactive
    // or the box is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::black);
        colours.setColor(group, QPalette::Text, Qt::white);
    }
    activityLog_->setPalette(colours);
}

void MainWindow::buildPasswordArea() {
    QGroupBox* area = makeControl<QGroupBox>(this, "分组框2", {4, 151, 593, 240});
    area->setTitle(utf8("密码区"));

    categoryList_ = new CategoryListWidget(area);
    placeControl(categoryList_, "列表框1", {8, 17, 160, 216});
    categoryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    categoryList_->setSortingEnabled(false);
    // A list box shows its vertical scroll bar when the items overflow; the log box always does.
    categoryList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    categoryList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    categoryList_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    categoryList_->setContextMenuPolicy(Qt::PreventContextMenu);
    categoryList_->setItemDelegate(new OnePixelTallerDelegate(categoryList_));
    keepSelectionVisibleUnfocused(categoryList_);

    entryList_ = new EntryTableView(area);
    placeControl(entryList_, "超级列表框1", {172, 17, 416, 216});
    // The model reads from the shared entry cache and is parented to the view, so it is deleted
    // with it.
    entryModel_ = new EntryListModel(shared().entryCache, entryList_);
    entryList_->setModel(entryModel_);
    entryList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    entryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    entryList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    entryList_->setShowGrid(true);
    entryList_->setSortingEnabled(false);
    entryList_->setWordWrap(false);
    entryList_->setCornerButtonEnabled(false);
    entryList_->setContextMenuPolicy(Qt::PreventContextMenu);
    entryList_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    entryList_->verticalHeader()->hide();
    // A minimum of 1 lets the default row height of font height plus 3 apply even for small fonts;
    // with a font 12 pixels high, rows are 15 pixels.
    entryList_->verticalHeader()->setMinimumSectionSize(1);
    entryList_->verticalHeader()->setDefaultSectionSize(entryList_->fontMetrics().height() + 3);
    QHeaderView* header = entryList_->horizontalHeader();
    // Header clicks neither sort nor select a column.
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    // A minimum of 0 is what lets the last column's width of 0 below take effect.
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The initialiser supplies kColumnCount widths in column order.
    const int widths[kColumnCount] = {40, 100, 70, 150, 0};  // the last ID column is present but not visible
    for (int column = 0; column < kColumnCount; ++column)
        header->resizeSection(column, widths[column]);
    keepSelectionVisibleUnfocused(entryList_);

    connect(categoryList_, &CategoryListWidget::rightPressed, this, &MainWindow::onCategoryListRightPressed);
    connect(categoryList_, &CategoryListWidget::selectedByUser, this, &MainWindow::onCategoryListSelected);
    connect(entryList_, &EntryTableView::rowFocusedByUser, this, &MainWindow::onEntryRowFocused);
    connect(entryList_, &EntryTableView::rightClicked, this, &MainWindow::onEntryListRightClicked);
}

void MainWindow::buildAboutArea() {
    QGroupBox* area = makeControl<QGroupBox>(this, "分组框4", {4, 392, 376, 190});
    area->setTitle(utf8("关于"));
    // Loaded once and shown in both frames, each scaled to fill its 170 by 160 box.
    const QPixmap picture(QStringLiteral(":/about.jpg"));
    for (const auto& [name, geometry] :
         {std::pair{"图片框1", QRect(10, 21, 170, 160)}, std::pair{"图片框2", QRect(196, 21, 170, 160)}}) {
        QLabel* box = makeControl<QLabel>(area, name, geometry);
        box->setFrameStyle(QFrame::Box | QFrame::Plain);
        box->setLineWidth(1);
        box->setScaledContents(true);
        box->setPixmap(picture);
    }
}

void MainWindow::buildOperationArea() {
    QGroupBox* area = makeControl<QGroupBox>(this, "分组框3", {385, 392, 212, 190});
    area->setTitle(utf8("操作区"));
    makeCaption(area, "标签6", {12, 20, 80, 24}, "分类：");
    makeCaption(area, "标签3", {12, 43, 80, 24}, "账号：");
    makeCaption(area, "标签4", {12, 66, 80, 24}, "密码：");
    makeCaption(area, "标签5", {12, 89, 80, 24}, "备注：");

    categoryBox_ = makeDropDownList(area, "组合框2", {49, 23, 155, 20});
    entryAccountBox_ = makeControl<QLineEdit>(area, "编辑框3", {49, 47, 155, 20});
    entryPasswordBox_ = makeControl<QLineEdit>(area, "编辑框4", {48, 70, 155, 20});
    entryNoteBox_ = makeControl<QPlainTextEdit>(area, "编辑框5", {48, 94, 155, 59});
    entryNoteBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    entryNoteBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    entryNoteBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    entryNoteBox_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    deleteEntryButton_ = makeButton(area, "按钮4", {12, 158, 58, 24}, "删除数据");
    modifyEntryButton_ = makeButton(area, "按钮3", {79, 158, 58, 24}, "修改数据");
    addEntryButton_ = makeButton(area, "按钮2", {145, 158, 58, 24}, "添加数据");
    guardEntryBoxes(entryAccountBox_, entryPasswordBox_, entryNoteBox_);

    connect(categoryBox_, &QComboBox::activated, this, &MainWindow::onCategoryBoxChosen);
    connect(addEntryButton_, &QPushButton::clicked, this, &MainWindow::onAddEntryClicked);
    connect(modifyEntryButton_, &QPushButton::clicked, this, &MainWindow::onModifyEntryClicked);
    connect(deleteEntryButton_, &QPushButton::clicked, this, &MainWindow::onDeleteEntryClicked);
}

void MainWindow::buildMenus() {
    // Owned by the window; shown only as popups, never as a menu bar.
    categoryMenu_ = new QMenu(QStringLiteral("yj"), this);
    categoryMenu_->setObjectName(QStringLiteral("yj"));
    connect(categoryMenu_->addAction(utf8("添加分类")), &QAction::triggered, this, &MainWindow::onAddCategoryChosen);
    connect(categoryMenu_->addAction(utf8("删除分类")), &QAction::triggered, this, &MainWindow::onDeleteCategoryChosen);

    entryMenu_ = new QMenu(QStringLiteral("yj1"), this);
    entryMenu_->setObjectName(QStringLiteral("yj1"));
    connect(entryMenu_->addAction(utf8("复制账号")), &QAction::triggered, this, &MainWindow::onCopyAccountChosen);
    connect(entryMenu_->addAction(utf8("复制密码")), &QAction::triggered, this, &MainWindow::onCopyPasswordChosen);
    connect(entryMenu_->addAction(utf8("复制备注")), &QAction::triggered, this, &MainWindow::onCopyNoteChosen);
    entryMenu_->addSeparator();
    connect(entryMenu_->addAction(utf8("密码显示")), &QAction::triggered, this, &MainWindow::onShowPasswordsChosen);
    connect(entryMenu_->addAction(utf8("密码隐藏")), &QAction::triggered, this, &MainWindow::onHidePasswordsChosen);

    // Beyond the designed items, after one separator at the end of "yj": import, export, options, the bin.
    categoryMenu_->addSeparator();
    // Like the slots, these lambdas announce the handler before calling it.
    connect(categoryMenu_->addAction(utf8("导入…")), &QAction::triggered, this, [this] {
        announce("importEntries");
        importEntries();
    });
    connect(categoryMenu_->addAction(utf8("导出…")), &QAction::triggered, this, [this] {
        announce("exportEntries");
        exportEntries();
    });
    connect(categoryMenu_->addAction(utf8("选项…")), &QAction::triggered, this, &MainWindow::onOptionsChosen);
    connect(categoryMenu_->addAction(utf8("回收站…")), &QAction::triggered, this, &MainWindow::onBinChosen);
    entryMenu_->addSeparator();
    connect(entryMenu_->addAction(utf8("查找…")), &QAction::triggered, this, &MainWindow::onFindChosen);
    connect(entryMenu_->addAction(utf8("历史…")), &QAction::triggered, this, &MainWindow::onHistoryChosen);
    connect(entryMenu_->addAction(utf8("密码体检…")), &QAction::triggered, this, &MainWindow::onHealthChosen);
    connect(entryMenu_->addAction(utf8("生成密码…")), &QAction::triggered, this, &MainWindow::onGeneratorChosen);
}

void MainWindow::buildShortcuts() {
    // Window-wide: wherever the focus is in this window.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this,
            &MainWindow::onFindChosen);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this), &QShortcut::activated, this,
            &MainWindow::onGeneratorChosen);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this), &QShortcut::activated, this,
            &MainWindow::onLockChosen);
    // Only while the entry list has the focus: elsewhere Ctrl+C copies the text of a box.
    for (const auto& [key, slot] : {std::pair{Qt::Key_B, &MainWindow::onCopyAccountChosen},
                                    std::pair{Qt::Key_C, &MainWindow::onCopyPasswordChosen}}) {
        // Parented to the entry list with WidgetShortcut context: Ctrl+B copies the account and
        // Ctrl+C the password only while the list has the focus.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), entryList_);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
}

void MainWindow::registerControls() {
    // Fills the shared record through which the handler functions reach these controls. The
    // destructor resets it to empty.
    MainControls& controls = mainControls();
    controls.window = this;
    controls.userBox = userBox_;
    controls.signInPasswordBox = signInPasswordBox_;
    controls.signInButton = signInButton_;
    controls.activityLog = activityLog_;
    controls.categoryList = categoryList_;
    controls.entryList = entryList_;
    controls.entryModel = entryModel_;
    controls.categoryBox = categoryBox_;
    controls.entryAccountBox = entryAccountBox_;
    controls.entryPasswordBox = entryPasswordBox_;
    controls.entryNoteBox = entryNoteBox_;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Reaches the window only when the focused control left the key unused.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The flag makes closeEvent really close instead of hiding to the tray. close() is handled
        // synchronously, so the flag is cleared straight after.
        closingForGood_ = true;
        close();
        closingForGood_ = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closes normally when forced, when there is no tray icon, or when the tray is not set to take
    // the window.
    if (closingForGood_ || !tray_ || !tray_->closesToTray()) {
        QWidget::closeEvent(event);
        return;
    }
    // Ignoring the event keeps the window alive; it is only hidden.
    event->ignore();
    announce("closeToTray");
    // Hidden, the program must not end when some other window of ours closes.
    QApplication::setQuitOnLastWindowClosed(false);
    hide();
    // Locks only when a user is signed in, that is, when the current user name is not empty.
    if (!shared().currentUser.userName.isEmpty())
        SessionGuard::instance().lock();
}

void MainWindow::bringToFront() {
    // Undoes the setting closeEvent turned off when hiding to the tray. Only the minimised bit is
    // cleared, keeping any other window state.
    QApplication::setQuitOnLastWindowClosed(true);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::announce(const char* handler) {
    // Handler names are ASCII literals, so Latin-1 conversion is enough.
    emit handlerStarting(QString::fromLatin1(handler));
}

void MainWindow::openAccountWindow(int mode) {
    // The mode is stored before the window is built so AccountWindow can read it: the
    // change-password link passes 1 and the register link passes 0.
    shared().accountWindowMode = mode;
    AccountWindow window;  // afresh on every opening: empty boxes, page chosen anew
    window.exec();
}

void MainWindow::onUserChosen() {
    announce("chooseUser");
    chooseUser();
}

void MainWindow::onSignInButtonClicked() {
    // The button's caption chooses the action: the caption set in buildSignInArea signs in, and
    // any other caption signs out.
    if (signInButton_->text() == utf8("登 录 账 户")) {
        announce("signIn");
        signIn();
    } else {
        announce("signOut");
        signOut();
    }
}

void MainWindow::onChangePasswordLinkPressed() {
    announce("openAccountWindow");
    openAccountWindow(1);
}

void MainWindow::onRegisterLinkPressed() {
    announce("openAccountWindow");
    openAccountWindow(0);
    // Whatever happened in the window, a new user may have been registered.
    announce("loadUserList");
    loadUserList();
}

void MainWindow::onCategoryListRightPressed(const QPoint& globalPos) {
    // exec blocks until the menu closes, and a chosen action runs its slot before it returns.
    categoryMenu_->exec(globalPos + popupOffset);
}

void MainWindow::onCategoryListSelected() {
    announce("chooseCategoryFromList");
    chooseCategoryFromList();
}

void MainWindow::onCategoryBoxChosen() {
    announce("chooseCategoryFromBox");
    chooseCategoryFromBox();
}

void MainWindow::onEntryRowFocused() {
    announce("showSelectedEntry");
    showSelectedEntry();
}

void MainWindow::onEntryListRightClicked(const QPoint& globalPos) {
    entryMenu_->exec(globalPos + popupOffset);
}

void MainWindow::onAddEntryClicked() {
    announce("addEntry");
    addEntry();
}

void MainWindow::onModifyEntryClicked() {
    announce("modifyEntry");
    modifyEntry();
}

void MainWindow::onDeleteEntryClicked() {
    announce("deleteEntry");
    deleteEntry();
}

void MainWindow::onAddCategoryChosen() {
    announce("addCategory");
    addCategory();
}

void MainWindow::onDeleteCategoryChosen() {
    announce("deleteCategory");
    deleteCategory();
}

void MainWindow::onCopyAccountChosen() {
    announce("copyAccount");
    copyAccount();
}

void MainWindow::onCopyPasswordChosen() {
    announce("copyPassword");
    copyPassword();
}

void MainWindow::onCopyNoteChosen() {
    announce("copyNote");
    copyNote();
}

void MainWindow::onShowPasswordsChosen() {
    announce("showPasswords");
    showPasswords();
}

void MainWindow::onHidePasswordsChosen() {
    announce("hidePasswords");
    hidePasswords();
}

void MainWindow::onFindChosen() {
    announce("openFind");
    // The announcement is emitted even when the check fails and nothing opens.
    if (!requireSignedIn())
        return;
    // Created once and parented to this window, then reused. Its handlerStarting is forwarded as
    // this window's own.
    if (!findWindow_) {
        findWindow_ = new FindWindow(this);
        connect(findWindow_, &FindWindow::handlerStarting, this, &MainWindow::handlerStarting);
    }
    findWindow_->present();
}

void MainWindow::onHealthChosen() {
    announce("openHealthReport");
    if (!requireSignedIn())
        return;
    if (!healthWindow_) {
        healthWindow_ = new HealthWindow(this);
        connect(healthWindow_, &HealthWindow::handlerStarting, this, &MainWindow::handlerStarting);
    }
    healthWindow_->present();
}

void MainWindow::onBinChosen() {
    announce("openRecycleBin");
    if (!requireSignedIn())
        return;
    if (!binWindow_) {
        binWindow_ = new BinWindow(this);
        connect(binWindow_, &BinWindow::handlerStarting, this, &MainWindow::handlerStarting);
    }
    binWindow_->present();
}

void MainWindow::onHistoryChosen() {
    announce("openEntryHistory");
    if (!requireSignedIn())
        return;
    if (!historyWindow_) {
        historyWindow_ = new HistoryWindow(this);
        connect(historyWindow_, &HistoryWindow::handlerStarting, this, &MainWindow::handlerStarting);
    }
    historyWindow_->present();
}

void MainWindow::openFindWith(const QString& query) {
    // Unlike onFindChosen, this does not check for sign-in; it creates the find window the same
    // way when none exists yet.
    if (!findWindow_) {
        findWindow_ = new FindWindow(this);
        connect(findWindow_, &FindWindow::handlerStarting, this, &MainWindow::handlerStarting);
    }
    findWindow_->searchBox()->setText(query);  // runs the query
    findWindow_->present();
}

void MainWindow::onLockChosen() {
    announce("lockSession");
    if (!requireSignedIn())
        return;
    // Locks through the session guard, as closing to the tray does when a user is signed in.
    SessionGuard::instance().lock();
}

void MainWindow::onGeneratorChosen() {
    announce("openGenerator");
    if (!requireSignedIn())
        return;
    // A new generator window on every call, with its handlerStarting forwarded like the other
    // windows'.
    auto* generator = new GeneratorWindow(this);  // deletes itself when closed
    connect(generator, &GeneratorWindow::handlerStarting, this, &MainWindow::handlerStarting);
    generator->show();
}

void MainWindow::onOptionsChosen() {
    announce("openOptions");
    if (!requireSignedIn())
        return;
    OptionsWindow window;  // modal, like AccountWindow; closing it without "确定" saves nothing
    // The connection lasts only as long as this stack window, which is destroyed when exec
    // returns.
    connect(&window, &OptionsWindow::handlerStarting, this, &MainWindow::handlerStarting);
    window.exec();
}

}  // namespace norvik
