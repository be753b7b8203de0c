// The window "回收站", opened from "yj" for a user signed in through the real sign-in: entries and
// categories deleted with "删除数据" and "删除分类" are listed, put back, deleted for good, and purged
// at sign-in once they are older than the user's binDays.
#include "SetupChecks.h"
#include "ScriptedMessageService.h"
#include "SignedInSession.h"
#include "StoreRecords.h"
#include "TempProgramDir.h"

#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/SignIn.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/BinWindow.h"
#include "ui/MainWindow.h"
#include "vault/Session.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <sodium.h>

#include <algorithm>

using namespace norvik;

namespace {

// Every Chinese object name, menu item and expected cell in these tests goes through this helper,
// so comparisons with widget texts are always between QStrings.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// initTestCase installs this cost before any Desk is built, and cleanupTestCase removes it.
// Sealing alice's key in each Desk and opening it at sign-in both use this cost.
const PwhashParams kTestCost{1, std::size_t{8} * 1024 * 1024};
const Text kPassword = "Alice-Pw-5120";
// The texts below are compared whole with what ScriptedMessageService records. Any change to the
// program's wording must be made here as well. kConflict is the first message in every row of
// aNameTakenAgainAsksForAnother_data.
const Text kConflict = "已存在同名分类，未做任何恢复。"_t;
const Text kNewNamePrompt = "请输入新的分类名称："_t;
const Text kInvalidName = "分类名称无效！名称须以字母、汉字或下划线开头，其余只能是字母、数字、下划线或汉字。"_t;
const Text kNameExists = "分类名已存在！"_t;
const Text kDeleteQuestion = "确定永久删除所选项目吗？此操作无法撤销。"_t;
const Text kEmptyQuestion = "确定清空回收站吗？此操作无法撤销。"_t;

// This is shorthand for the controls of the MainWindow made by the current Desk. It is only used
// while a Desk is alive.
const MainControls& c() {
    return mainControls();
}

// The entries of the categories below: account, password, note.
struct Entry {
    const char* account;
    const char* password;
    const char* note;
};
// The passwords differ in length (13, 14 and 15 characters), so each masked cell has its own
// number of stars. kBank's note holds a CRLF, which itemOf must turn into a space. kShop's empty
// note checks an empty cell.
const Entry kMail{"mail-user", "Mail-Secret-1", "工作邮箱"};
const Entry kBank{"bank-user", "Bank-Secret-22", "储蓄卡\r\n第二行"};
const Entry kShop{"shop-user", "Shop-Secret-333", ""};
// Every password the tests store; none may show in the window.
const QList<const char*> kPasswords{kMail.password, kBank.password, kShop.password, "Big-Secret-"};

// The accounts the entry list shows, in its order.
QStringList listedAccounts() {
    // Column 1 of the entry model holds the account. Rows come in model order, so callers that
    // don't depend on that order sort the result before comparing.
    QStringList accounts;
    for (int row = 0; row < c().entryModel->rowCount(); ++row)
        accounts << c().entryModel->index(row, 1).data().toString();
    return accounts;
}

// Names come in the list's shown order; aNameTakenAgainAsksForAnother compares this order exactly
// (bank, then mail).
QStringList listedCategories() {
    QStringList names;
    for (int row = 0; row < c().categoryList->count(); ++row)
        names << c().categoryList->item(row)->text();
    return names;
}

// alice, registered with a test-cheap credential and the options given, signed in through the
// user box, the password box and the button on the real MainWindow.
struct Desk {
    // Declared first, so it is destroyed last, after the window and the message service that use
    // the program folder.
    test::TempProgramDir dir;
    // Records messages, prompts and yes/no questions. It hands out scripted inputs and answers in
    // the order they were given.
    test::ScriptedMessageService messages;
    std::unique_ptr<MainWindow> window;
    // Handler names in the order handlerStarting reports them. Tests clear it just before the
    // action whose handlers they check.
    QStringList ran;

    // QVERIFY returns from the constructor on the first failure and leaves ready_ false, which is
    // why every test starts with QVERIFY(s.ready()).
    explicit Desk(const Text& options = Text()) {
        const VaultKey key = newVaultKey();
        // The options are appended right after the pwd line with CRLF line ends. They therefore
        // fall in the [alice] section; for example, "binDays=3\r\n" becomes her second key.
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[alice]\r\npwd=" + sealVaultKey(kPassword, "alice", key) + "\r\n" + options));
        QVERIFY(makeDirectory(userFolderPath("alice")));
        window = std::make_unique<MainWindow>();
        // Connected before sign-in, so the handlers run by the sign-in are also recorded. Tests
        // clear the list before measuring.
        QObject::connect(window.get(), &MainWindow::handlerStarting, [this](const QString& h) { ran << h; });
        window->show();
        window->activateWindow();
        // The window must be active before the clicks and typing of signIn reach it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(signIn());
        // Reached only when every check above has passed.
        ready_ = true;
    }
    // Signing out here keeps the Session singleton from carrying a signed-in user into the next
    // test. The window is then destroyed while dir still exists.
    ~Desk() {
        if (Session::instance().isSignedIn())
            signOut();
        window.reset();
    }
    bool ready() const { return ready_; }

    // The injected clock, minutes after a fixed local time: items deleted in turn are listed in turn.
    static void at(int minutes) {
        // For example, at(2) gives 12:02 on the fixed date. Items deleted at minutes 0, 1 and 2
        // get distinct times, and the bin lists them newest first, as the orders in
        // deleteForGoodAsksFirst show.
        const QDateTime time = QDateTime(QDate(2026, 5, 10), QTime(12, 0)).addSecs(60LL * minutes);
        setClockForTest([time] { return time; });
    }

    // Success is judged by the Session state alone, not by any message or label.
    bool signIn() {
        c().userBox->setCurrentIndex(c().userBox->findText(u("alice")));
        setTextOf(c().signInPasswordBox, kPassword);
        QTest::mouseClick(c().signInButton, Qt::LeftButton);
        return Session::instance().isSignedIn();
    }
    // The sign-in button also signs out when a user is signed in. The check confirms that the
    // first click really signed out before signing in again.
    bool signOutAndIn() {
        QTest::mouseClick(c().signInButton, Qt::LeftButton);
        SETUP_VERIFY(!Session::instance().isSignedIn());
        return signIn();
    }

    // A category made through "添加分类", its entries typed into the boxes and added with "添加数据".
    bool addCategoryWith(const Text& name, const QList<Entry>& entries) {
        messages.scriptInputs({name});
        addCategory();
        SETUP_VERIFY(showCategory(name));
        for (const Entry& entry : entries) {
            setTextOf(c().entryAccountBox, fromQString(u(entry.account)));
            setTextOf(c().entryPasswordBox, fromQString(u(entry.password)));
            setTextOf(c().entryNoteBox, fromQString(u(entry.note)));
            addEntry();
        }
        SETUP_COMPARE(c().entryModel->rowCount(), static_cast<int>(entries.size()));
        return true;
    }

    // "删除数据" with the entry of that account selected.
    bool deleteEntry(const Text& category, const char* account) {
        SETUP_VERIFY(showCategory(category));
        const int row = static_cast<int>(listedAccounts().indexOf(u(account)));
        SETUP_VERIFY2(row >= 0, account);
        test::pickRow(row);
        // The button is looked up by object name; if that name changes, findChild returns null.
        QTest::mouseClick(window->findChild<QPushButton*>(u("按钮4")), Qt::LeftButton);
        SETUP_VERIFY(!listedAccounts().contains(u(account)));
        return true;
    }

    // "删除分类" with the category selected.
    bool deleteCategory(const Text& name) {
        SETUP_VERIFY(showCategory(name));
        SETUP_VERIFY(trigger("yj", "删除分类"));
        SETUP_VERIFY(!listedCategories().contains(toQString(name)));
        return true;
    }

    // Menus are looked up by object name and items by exact text. The action is triggered
    // directly, without opening the menu. The result is false when no item has that text.
    bool trigger(const char* menuName, const char* item) {
        const auto* menu = window->findChild<QMenu*>(QString::fromLatin1(menuName));
        for (QAction* action : menu->actions())
            if (action->text() == u(item)) {
                action->trigger();
                return true;
            }
        return false;
    }

    // The result is null until the bin has first been opened. Afterwards the same window object is
    // reused, as closingWipesWhatItShows checks.
    BinWindow* bin() const { return window->findChild<BinWindow*>(QStringLiteral("BinWindow")); }
    // "回收站…"; the window, shown and active.
    BinWindow* openBin() {
        if (!trigger("yj", "回收站…"))
            return nullptr;
        BinWindow* w = bin();
        if (w && !QTest::qWaitForWindowActive(w))
            qWarning("the bin window did not become active");
        return w;
    }

private:
    bool ready_ = false;
};

// Every cell of the bin's list, row by row.
QList<QStringList> shownRows(const BinWindow* w) {
    QList<QStringList> rows;
    const QAbstractItemModel* model = w->items()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

// The rows without their time: category, account, password, note.
QList<QStringList> shownItems(const BinWindow* w) {
    QList<QStringList> rows = shownRows(w);
    for (QStringList& row : rows)
        row.removeFirst();
    return rows;
}

// Builds the row the bin is expected to show for an entry. The password becomes one star per
// character, so kBank's 14 characters give 14 stars. Each CRLF in the note becomes one space, so
// the note shows "储蓄卡 第二行".
QStringList itemOf(const Entry& entry, const char* category) {
    const QString password = u(entry.password);
    return {u(category), u(entry.account), QString(password.size(), QLatin1Char('*')),
            u(entry.note).replace(u("\r\n"), u(" "))};
}

// A whole category shows its entry count in the account column and leaves the password and note
// cells empty.
QStringList categoryItem(const char* category, int entries) {
    return {u(category), u("整个分类（%1 条）").arg(entries), QString(), QString()};
}

// Selects the rows whose account is one of accounts, as a user does with Ctrl+click.
void selectRows(BinWindow* w, const QStringList& accounts) {
    w->items()->clearSelection();
    const QList<QStringList> rows = shownRows(w);
    for (int row = 0; row < rows.size(); ++row)
        if (accounts.contains(rows[row][2]))
            w->items()->selectionModel()->select(w->items()->model()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Checks every cell and every label. The "Big-Secret-" prefix in kPasswords matches any of the
// thousand passwords of the big category.
bool noPasswordShown(const BinWindow* w) {
    QStringList texts;
    for (const QStringList& row : shownRows(w))
        texts << row;
    for (const QLabel* label : w->findChildren<QLabel*>())
        texts << label->text();
    for (const char* password : kPasswords)
        for (const QString& text : texts)
            SETUP_VERIFY2(!text.contains(u(password)), qPrintable(text));
    return true;
}

}  // namespace

class BinWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Must succeed before any key is sealed or any password is hashed.
        QVERIFY(sodium_init() >= 0);
        setPwhashParamsForTest(kTestCost);
    }
    void cleanupTestCase() { resetPwhashParamsForTest(); }

    void signedOutItAnswersAndOpensNothing() {
        Desk s;
        QVERIFY(s.ready());
        signOut();
        // Cleared so that only the reply to the bin's menu item is compared.
        s.messages.messages.clear();
        QVERIFY(s.trigger("yj", "回收站…"));
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QVERIFY(!s.bin());
    }

    void theWindowIsOneOfOurs() {
        Desk s;
        QVERIFY(s.ready());
        s.ran.clear();
        BinWindow* w = s.openBin();
        QVERIFY(w);
        // Opening runs exactly these two handlers, in this order.
        QCOMPARE(s.ran, (QStringList{u("openRecycleBin"), u("listBinItems")}));
        QCOMPARE(w->windowTitle(), u("回收站"));
        QVERIFY(!w->isModal());
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        for (const QWidget* control : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(!control->accessibleName().isEmpty() || !control->property("text").toString().isEmpty(),
                     qPrintable(control->objectName()));
        // An empty bin: nothing to restore, delete or empty.
        QCOMPARE(w->model().rowCount(), 0);
        QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), u("回收站是空的"));
        QVERIFY(!w->restoreButton()->isEnabled());
        QVERIFY(!w->deleteButton()->isEnabled());
        QVERIFY(!w->emptyButton()->isEnabled());
    }

    void aDeletedEntryIsListedAndComesBack() {
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        // Deleted at a known local time, which the window shows as it is.
        const QDateTime deletedAt(QDate(2026, 3, 1), QTime(9, 5, 7));
        setClockForTest([deletedAt] { return deletedAt; });
        QVERIFY(s.deleteEntry("bank", kBank.account));

        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(shownRows(w), (QList<QStringList>{QStringList{u("2026-03-01 09:05:07")} + itemOf(kBank, "bank")}));
        QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), u("回收站中有 1 项"));
        QVERIFY(noPasswordShown(w));

        // Elsewhere in the meantime: the restore shows the entry where it went.
        QVERIFY(showCategory("mail"));
        selectRows(w, {u(kBank.account)});
        QVERIFY(w->restoreButton()->isEnabled());
        s.ran.clear();
        QTest::mouseClick(w->restoreButton(), Qt::LeftButton);
        // Only the first handler is checked; the restore may start others after it.
        QCOMPARE(s.ran.first(), u("restoreBinItems"));
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(textOf(c().categoryBox), Text("bank"));
        QStringList accounts = listedAccounts();
        accounts.sort();
        QCOMPARE(accounts, (QStringList{u(kBank.account), u(kShop.account)}));
        QCOMPARE(w->model().rowCount(), 0);
        QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), u("回收站是空的"));

        // Back whole: its password and note as they were.
        test::pickRow(static_cast<int>(listedAccounts().indexOf(u(kBank.account))));
        QCOMPARE(textOf(c().entryPasswordBox), Text(kBank.password));
        QCOMPARE(textOf(c().entryNoteBox), fromQString(u(kBank.note)));
    }

    // The entry's category was deleted after it: restoring the entry makes the category again,
    // and the category list shows it.
    void anEntryBringsItsCategoryBack() {
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        // The entry is deleted at minute 0 and its category at minute 1, so the category row is
        // listed first. The category held only kShop by then, hence the count of 1.
        Desk::at(0);
        QVERIFY(s.deleteEntry("bank", kBank.account));
        Desk::at(1);
        QVERIFY(s.deleteCategory("bank"));
        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(shownItems(w), (QList<QStringList>{categoryItem("bank", 1), itemOf(kBank, "bank")}));

        selectRows(w, {u(kBank.account)});
        QTest::mouseClick(w->restoreButton(), Qt::LeftButton);
        QVERIFY(s.messages.messages.isEmpty());
        QVERIFY(listedCategories().contains(u("bank")));
        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(listedAccounts(), QStringList{u(kBank.account)});
        // The restored entry makes a new bank holding only itself. The deleted category, with
        // kShop, stays in the bin.
        QCOMPARE(shownItems(w), QList<QStringList>{categoryItem("bank", 1)});
    }

    void aCategoryOfAThousandEntriesComesBackWhole() {
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("big", {}));
        // Each record has 4 fields; every third one (n % 3 == 0) has a note. The fourth field is
        // 13 digits for every n (up to 1700000000999), so the text sort below gives back insertion
        // order.
        QList<QList<Text>> records;
        for (int n = 0; n < 1000; ++n)
            records << QList<Text>{"user" + Text::number(n), "Big-Secret-" + Text::number(n),
                                   n % 3 ? Text() : "备注 "_t + Text::number(n), Text::number(1700000000000LL + n)};
        // The thousand records go straight into the store's table. showCategory then reloads the
        // list, which must show all 1000.
        QVERIFY(recordStore().selectTable("big"));
        QVERIFY(recordStore().addRecords(records));
        QVERIFY(showCategory("big"));
        QCOMPARE(c().entryModel->rowCount(), 1000);
        QVERIFY(s.deleteCategory("big"));

        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(shownItems(w), QList<QStringList>{categoryItem("big", 1000)});
        QVERIFY(noPasswordShown(w));

        selectRows(w, {u("整个分类（1000 条）")});
        QTest::mouseClick(w->restoreButton(), Qt::LeftButton);
        QVERIFY(s.messages.messages.isEmpty());
        // A count of exactly 1 shows the restore added no duplicate entry to the category list.
        QCOMPARE(listedCategories().count(u("big")), 1);
        QCOMPARE(selectedCategoryText(), Text("big"));
        QCOMPARE(c().entryModel->rowCount(), 1000);
        QVERIFY(recordStore().selectTable("big"));
        QList<QList<Text>> back = test::currentRecords(recordStore());
        std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a[3] < b[3]; });
        QCOMPARE(back, records);
        QCOMPARE(w->model().rowCount(), 0);
    }

    // A category whose table does not open is kept as its files: the window says so, and "恢复"
    // puts the files back byte for byte.
    void aCategoryThatDoesNotOpenComesBackAsItsFiles() {
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        const Text records = "not a table, but the user's bytes all the same";
        // The length argument keeps the leading zero byte, which would otherwise end the array.
        // With 0xff as well, the byte-for-byte comparison catches any text conversion.
        const Text memos = QByteArray("\x00\x01\xfe\xff", 4);
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("alice/broken.edb"), records));
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("alice/broken.edt"), memos));
        // Reloading makes the category list pick up the files written behind its back.
        reloadCategories(shared().currentUser);
        QVERIFY(s.deleteCategory("broken"));
        QVERIFY(!fileExists(s.dir.file("alice/broken.edb")));

        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(shownItems(w),
                 (QList<QStringList>{{u("broken"), u("整个分类（文件原样保留）"), QString(), QString()}}));
        selectRows(w, {u("整个分类（文件原样保留）")});
        QTest::mouseClick(w->restoreButton(), Qt::LeftButton);
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(test::readFileBytes(s.dir.nativeFile("alice/broken.edb")), records);
        QCOMPARE(test::readFileBytes(s.dir.nativeFile("alice/broken.edt")), memos);
        QVERIFY(listedCategories().contains(u("broken")));
        QCOMPARE(w->model().rowCount(), 0);
    }

    // A category of the deleted one's name was made again: the user is told, and the category
    // comes back under another name they type (checked as a new category's name), or not at all.
    void aNameTakenAgainAsksForAnother_data() {
        QTest::addColumn<QStringList>("answers");  // a null string cancels the box
        QTest::addColumn<QList<Text>>("messages");
        QTest::addColumn<QString>("restoredAs");  // empty: nothing moved
        QTest::newRow("another name") << QStringList{u("bank2")} << QList<Text>{kConflict} << u("bank2");
        QTest::newRow("bad and taken names first")
            << QStringList{u("2bank"), u("a.b"), u("BANK"), u("mail"), u("旧银行")}
            << QList<Text>{kConflict, kInvalidName, kInvalidName, kNameExists, kNameExists} << u("旧银行");
        QTest::newRow("cancelled") << QStringList{QString()} << QList<Text>{kConflict} << QString();
        QTest::newRow("cancelled after an empty name")
            << QStringList{u(""), QString()} << QList<Text>{kConflict, kInvalidName} << QString();
    }
    void aNameTakenAgainAsksForAnother() {
        QFETCH(QStringList, answers);
        QFETCH(QList<Text>, messages);
        QFETCH(QString, restoredAs);
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        QVERIFY(s.deleteCategory("bank"));
        QVERIFY(s.addCategoryWith("bank", {}));
        BinWindow* w = s.openBin();
        QVERIFY(w);

        // Only a null QString cancels: u("") is empty but not null, so it is sent as an empty
        // name.
        QList<std::optional<Text>> script;
        for (const QString& answer : answers)
            script << (answer.isNull() ? std::nullopt : std::optional<Text>(fromQString(answer)));
        s.messages.scriptInputs(script);
        s.messages.messages.clear();
        s.messages.prompts.clear();
        selectRows(w, {u("整个分类（2 条）")});
        QTest::mouseClick(w->restoreButton(), Qt::LeftButton);

        QCOMPARE(s.messages.messages, messages);
        QCOMPARE(s.messages.prompts, QList<Text>(answers.size(), kNewNamePrompt));
        // The category made again is untouched, whatever happened.
        QVERIFY(showCategory("bank"));
        QCOMPARE(c().entryModel->rowCount(), 0);
        // When the restore is cancelled, only the new bank and mail are listed and the category
        // row stays in the bin. Otherwise there are three categories and the bin is empty.
        if (restoredAs.isEmpty()) {
            QCOMPARE(listedCategories(), (QStringList{u("bank"), u("mail")}));
            QCOMPARE(shownItems(w), QList<QStringList>{categoryItem("bank", 2)});
        } else {
            QCOMPARE(listedCategories().size(), 3);
            QVERIFY(showCategory(fromQString(restoredAs)));
            QStringList accounts = listedAccounts();
            accounts.sort();
            QCOMPARE(accounts, (QStringList{u(kBank.account), u(kShop.account)}));
            QCOMPARE(w->model().rowCount(), 0);
        }
    }

    // "永久删除" asks first, "否" by default; the selected items go, the others stay.
    void deleteForGoodAsksFirst() {
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        // The deletions at minutes 0, 1 and 2 give the order kShop, mail, kBank below.
        Desk::at(0);
        QVERIFY(s.deleteEntry("bank", kBank.account));
        Desk::at(1);
        QVERIFY(s.deleteCategory("mail"));
        Desk::at(2);
        QVERIFY(s.deleteEntry("bank", kShop.account));
        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(shownItems(w),
                 (QList<QStringList>{itemOf(kShop, "bank"), categoryItem("mail", 1), itemOf(kBank, "bank")}));

        selectRows(w, {u(kShop.account), u(kBank.account)});
        // With no yes/no answer scripted, the question gets "否", and all 3 rows remain.
        QTest::mouseClick(w->deleteButton(), Qt::LeftButton);  // unanswered: "否"
        QCOMPARE(s.messages.questions, QList<Text>{kDeleteQuestion});
        QCOMPARE(w->model().rowCount(), 3);

        s.messages.yesNoAnswers = {true};
        selectRows(w, {u(kShop.account), u(kBank.account)});
        QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
        QCOMPARE(s.messages.questions, (QList<Text>{kDeleteQuestion, kDeleteQuestion}));
        QVERIFY(s.messages.messages.isEmpty());
        QCOMPARE(shownItems(w), QList<QStringList>{categoryItem("mail", 1)});
        // Gone for good: not back in their category, and still gone after the next sign-in.
        QVERIFY(showCategory("bank"));
        QCOMPARE(c().entryModel->rowCount(), 0);
        // Closing, signing in again and reopening makes the bin list from storage, which shows the
        // deletion was kept.
        w->close();
        QVERIFY(s.signOutAndIn());
        w = s.openBin();
        QCOMPARE(shownItems(w), QList<QStringList>{categoryItem("mail", 1)});
    }

    void emptyingTheBinAsksFirst() {
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        QVERIFY(s.deleteEntry("bank", kBank.account));
        QVERIFY(s.deleteCategory("mail"));
        BinWindow* w = s.openBin();
        QVERIFY(w);
        QVERIFY(w->emptyButton()->isEnabled());

        // The answers are used in order: the first click is refused and keeps 2 rows, the second
        // empties the bin.
        s.messages.yesNoAnswers = {false, true};
        QTest::mouseClick(w->emptyButton(), Qt::LeftButton);
        QCOMPARE(w->model().rowCount(), 2);
        QTest::mouseClick(w->emptyButton(), Qt::LeftButton);
        QCOMPARE(s.messages.questions, (QList<Text>{kEmptyQuestion, kEmptyQuestion}));
        QCOMPARE(w->model().rowCount(), 0);
        QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), u("回收站是空的"));
        QVERIFY(!w->emptyButton()->isEnabled());
        // What was left is untouched.
        QCOMPARE(listedCategories(), QStringList{u("bank")});
        QVERIFY(showCategory("bank"));
        QCOMPARE(listedAccounts(), QStringList{u(kShop.account)});
    }

    // With binDays 3, the sign-in after the injected clock moved on purges what was deleted more
    // than three days before and keeps the rest.
    void itemsOlderThanBinDaysArePurgedAtSignIn() {
        // The bank entry and mail are deleted at day 0, and kShop at day 2. At day 3 all 3 rows
        // remain, so items exactly binDays old are kept. At day 4 the day-0 items go, and kShop, 2
        // days old, stays.
        Desk s("binDays=3\r\n");
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("mail", {kMail}));
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        const QDateTime start(QDate(2026, 5, 10), QTime(12, 0));
        setClockForTest([start] { return start; });
        QVERIFY(s.deleteEntry("bank", kBank.account));
        QVERIFY(s.deleteCategory("mail"));
        setClockForTest([start] { return start.addDays(2); });
        QVERIFY(s.deleteEntry("bank", kShop.account));

        setClockForTest([start] { return start.addDays(3); });  // three days: nothing older yet
        QVERIFY(s.signOutAndIn());
        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(w->model().rowCount(), 3);
        w->close();

        setClockForTest([start] { return start.addDays(4); });
        QVERIFY(s.signOutAndIn());
        w = s.openBin();
        QCOMPARE(shownItems(w), QList<QStringList>{itemOf(kShop, "bank")});
    }

    // Esc and sign-out close the window and wipe what it shows; it lists afresh when it comes back.
    void closingWipesWhatItShows_data() {
        QTest::addColumn<bool>("signingOut");
        QTest::newRow("Esc") << false;
        QTest::newRow("sign-out") << true;
    }
    void closingWipesWhatItShows() {
        QFETCH(bool, signingOut);
        Desk s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategoryWith("bank", {kShop, kBank}));
        QVERIFY(s.deleteEntry("bank", kBank.account));
        BinWindow* w = s.openBin();
        QVERIFY(w);
        QCOMPARE(w->model().rowCount(), 1);
        if (signingOut)
            QTest::mouseClick(c().signInButton, Qt::LeftButton);
        else
            QTest::keyClick(w->items(), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->model().rowCount(), 0);
        QVERIFY(w->model().rows().empty());
        QCOMPARE(w->findChild<QLabel*>(u("标签1"))->text(), QString());

        if (signingOut)
            QVERIFY(s.signIn());
        // The window object is reused and refilled from storage when it opens again.
        QCOMPARE(s.openBin(), w);
        QCOMPARE(shownItems(w), QList<QStringList>{itemOf(kBank, "bank")});
    }
};

QTEST_MAIN(BinWindowTest)
#include "test_bin_window.moc"
