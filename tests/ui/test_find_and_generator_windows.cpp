// The windows "查找" and "生成密码" and MainWindow's shortcuts, driven with keys and clicks.
#include "SignedInSession.h"
#include "StoreRecords.h"

#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/FindEntries.h"
#include "handlers/SignIn.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/FindWindow.h"
#include "ui/GeneratorWindow.h"
#include "ui/MainWindow.h"
#include "vault/Session.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <sodium.h>

using namespace norvik;

namespace {

// Builds a QString from UTF-8 bytes, so the Chinese titles, labels and object names below compare
// equal to the text the widgets hold.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A signed-in user with three entries in two categories, MainWindow shown and active.
struct SignedIn : test::SignedInSession {
    // Names of the handlers MainWindow announces through handlerStarting, in order. Tests clear it
    // just before a key or click to check exactly which handler that one action ran.
    QStringList ran;
    // Stores three entries: 招商银行 in bank, and 163邮箱 and QQ邮箱 in mail. It then reloads categories
    // and entries so MainWindow's lists show them. A failing QVERIFY here records the failure and
    // returns from the constructor early, so the later steps do not run.
    SignedIn() {
        QVERIFY(addCategories({"bank", "mail"}));
        QVERIFY(store("bank", {"招商银行"_t, "pw-bank", "工资卡"_t, "1"}));
        QVERIFY(store("mail", {"163邮箱"_t, "pw-163", "", "2"}));
        QVERIFY(store("mail", {"QQ邮箱"_t, "pw-qq", "备用"_t, "3"}));
        reloadCategories(shared().currentUser);
        reloadEntries(selectedCategoryText(), false);
        // Built after the three records are stored, so the index holds all of them before any test
        // searches.
        searchIndex().buildFor(userName);  // as at sign-in
        QObject::connect(window.get(), &MainWindow::handlerStarting, [this](const QString& h) { ran << h; });
        // Keyboard shortcuts reach MainWindow only while it is the active window, so the fixture
        // waits for that before a test presses keys.
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // Wipes the index so the next test's fixture does not start with this user's entries still
    // held.
    ~SignedIn() { searchIndex().wipe(); }

    // Looked up among MainWindow's children by object name. It may be null when no find window has
    // been made, which the signed-out test allows.
    FindWindow* findWindow() const { return window->findChild<FindWindow*>(QStringLiteral("FindWindow")); }
    // Tests hold the result in a QPointer to see the window object destroyed once it closes.
    GeneratorWindow* generator() const {
        return window->findChild<GeneratorWindow*>(QStringLiteral("GeneratorWindow"));
    }
    void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(target, key, modifiers);
    }
    // Ctrl+F is sent to the account box, so the shortcut must work from any widget in MainWindow.
    // A window that never becomes active only logs a warning, leaving the caller's own checks to
    // report the failure.
    FindWindow* openFind() {
        press(mainControls().entryAccountBox, Qt::Key_F, Qt::ControlModifier);
        FindWindow* find = findWindow();
        if (find && !QTest::qWaitForWindowActive(find))
            qWarning("the find window did not become active");
        return find;
    }
};

// Reads the display text of every column of result row r. The model has three columns (category,
// account, note), so no password can appear here.
QStringList row(const FindWindow* find, int r) {
    QStringList cells;
    for (int c = 0; c < find->model().columnCount(); ++c)
        cells << find->model().index(r, c).data().toString();
    return cells;
}

}  // namespace

// Each slot builds its own SignedIn fixture, so no test depends on state left by another.
class FindAndGeneratorWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // sodium_init returns -1 on failure and 0 or 1 otherwise; libsodium must be initialised before
    // the stores encrypt anything.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // Runs the signed-out check once for each tool shortcut.
    void toolsNeedASignedInUser_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+F") << int(Qt::Key_F);
        QTest::newRow("Ctrl+G") << int(Qt::Key_G);
    }
    // The fixture signs in first so that MainWindow and its controls exist; signOut then leaves a
    // window that is up but has no user. The shortcut must only post the sign-in message and must
    // create no generator.
    void toolsNeedASignedInUser() {
        QFETCH(int, key);
        SignedIn s;
        signOut();
        s.press(mainControls().entryList, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QVERIFY(!s.findWindow() || !s.findWindow()->isVisible());
        QVERIFY(!s.generator());
    }

    void ctrlFOpensTheFindWindowWithTheFocusInItsBox() {
        SignedIn s;
        FindWindow* find = s.openFind();
        QVERIFY(find);
        QVERIFY(find->isVisible());
        QVERIFY(!find->isModal());
        QCOMPARE(find->windowTitle(), u("查找"));
        // An equal minimum and maximum size means the window cannot be resized.
        QCOMPARE(find->minimumSize(), find->maximumSize());
        QCOMPARE(find->focusWidget(), find->searchBox());
        QCOMPARE(s.ran, QStringList{u("openFind")});
        // MainWindow stays usable beside it.
        QVERIFY(s.window->isEnabled());
    }

    // "youx" matches the pinyin of 邮箱, which both mail accounts contain. The bank entry does not
    // match, so exactly two rows come back.
    void resultsFollowTheTypingAndShowNoPassword() {
        SignedIn s;
        FindWindow* find = s.openFind();
        QTest::keyClicks(find->searchBox(), QStringLiteral("youx"));
        QCOMPARE(find->model().rowCount(), 2);
        QCOMPARE(find->model().columnCount(), 3);
        QCOMPARE(row(find, 0), (QStringList{u("mail"), u("163邮箱"), QString()}));
        QCOMPARE(row(find, 1), (QStringList{u("mail"), u("QQ邮箱"), u("备用")}));
        // A fresh result set always has its first row current, so Enter works without any arrow
        // key.
        QCOMPARE(find->results()->currentIndex().row(), 0);
        QCOMPARE(find->findChild<QLabel*>(u("标签2"))->text(), u("找到 2 项"));
        // Each keystroke starts again from the first result.
        QTest::keyClick(find->searchBox(), Qt::Key_Down);
        QCOMPARE(find->results()->currentIndex().row(), 1);
        // The query becomes "youxi". It still matches both mail entries, but the current row
        // returns to 0.
        QTest::keyClicks(find->searchBox(), QStringLiteral("i"));
        QCOMPARE(find->model().rowCount(), 2);
        QCOMPARE(find->results()->currentIndex().row(), 0);
        find->searchBox()->clear();
        // "gzk" matches the initials of the note 工资卡, so the search covers notes as well as
        // accounts.
        QTest::keyClicks(find->searchBox(), u("gzk"));
        QCOMPARE(find->model().rowCount(), 1);
        QCOMPARE(row(find, 0), (QStringList{u("bank"), u("招商银行"), u("工资卡")}));
        // The query is now "gzkpw", which matches nothing.
        QTest::keyClicks(find->searchBox(), u("pw"));
        QCOMPARE(find->model().rowCount(), 0);
        // "pw-qq" is QQ邮箱's password, yet it finds nothing: passwords are not searched.
        find->searchBox()->setText(u("pw-qq"));
        QCOMPARE(find->model().rowCount(), 0);
    }

    // Up and Down move in the results; Enter shows the entry in MainWindow and closes the window,
    // the entry list taking the focus. The next Ctrl+F brings the query and that result back.
    void enterGoesToTheEntryAndClosesKeepingTheQuery() {
        SignedIn s;
        FindWindow* find = s.openFind();
        find->searchBox()->setText(u("y"));  // 银, 邮 twice, 用: three entries
        QCOMPARE(find->model().rowCount(), 3);
        // Starting from row 0, three Downs reach row 1, then row 2, then stay on row 2, the last
        // of three rows. Up then leaves row 1, which is 163邮箱.
        QTest::keyClick(find->searchBox(), Qt::Key_Down);
        QTest::keyClick(find->searchBox(), Qt::Key_Down);
        QTest::keyClick(find->searchBox(), Qt::Key_Down);
        QCOMPARE(find->results()->currentIndex().row(), 2);
        QTest::keyClick(find->searchBox(), Qt::Key_Up);
        QCOMPARE(find->results()->currentIndex().row(), 1);
        s.ran.clear();

        QTest::keyClick(find->searchBox(), Qt::Key_Return);

        QCOMPARE(s.ran, QStringList{u("goToFoundEntry")});
        // 163邮箱 is the first entry of mail, hence row 0.
        QCOMPARE(selectedCategoryText(), Text("mail"));
        QCOMPARE(selectedEntryRow(), 0);
        QCOMPARE(textOf(mainControls().entryAccountBox), "163邮箱"_t);
        QCOMPARE(textOf(mainControls().entryPasswordBox), Text("pw-163"));
        QVERIFY(!find->isVisible());
        // The focus moves through the event loop, so the test polls until the entry list has it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(mainControls().entryList));

        // The same FindWindow object comes back. Its query is kept and fully selected so typing
        // replaces it, and the current row is restored to 1.
        QCOMPARE(s.openFind(), find);
        QCOMPARE(find->searchBox()->text(), u("y"));
        QCOMPARE(find->searchBox()->selectedText(), u("y"));  // typing replaces it
        QCOMPARE(find->model().rowCount(), 3);
        QCOMPARE(find->results()->currentIndex().row(), 1);
    }

    // With nothing to go to, Enter leaves the window as it is.
    void enterWithNothingFoundKeepsTheWindow() {
        SignedIn s;
        FindWindow* find = s.openFind();
        // Both the query and the window stay, so the user can correct the query.
        find->searchBox()->setText(u("nothing-like-this"));
        QCOMPARE(find->model().rowCount(), 0);
        s.ran.clear();
        QTest::keyClick(find->searchBox(), Qt::Key_Return);
        QVERIFY(s.ran.isEmpty());
        QVERIFY(find->isVisible());
        QCOMPARE(find->searchBox()->text(), u("nothing-like-this"));
    }

    // A double click shows the entry and keeps the window; a window over the entry's row moves
    // off it, one elsewhere stays where it is.
    void doubleClickGoesToTheEntryAndUncoversItsRow_data() {
        QTest::addColumn<bool>("overTheRow");
        QTest::newRow("window over the row") << true;
        QTest::newRow("window beside the row") << false;
    }
    // The same double click is made twice. The first time the window sits wherever it opened. The
    // second time it has been moved either over the selected entry row or just below it.
    void doubleClickGoesToTheEntryAndUncoversItsRow() {
        QFETCH(bool, overTheRow);
        SignedIn s;
        FindWindow* find = s.openFind();
        find->searchBox()->setText(u("qq"));
        QCOMPARE(find->model().rowCount(), 1);
        QTableView* results = find->results();
        // The centre of the account cell of the single result, in viewport coordinates, as QTest
        // mouse events expect.
        const QPoint cell = results->visualRect(find->model().index(0, 1)).center();
        // A plain click comes first because that is how the desktop delivers a double click: a
        // press, then a second press as the double click.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(selectedCategoryText(), Text("mail"));
        // QQ邮箱 is the second entry of mail.
        QCOMPARE(selectedEntryRow(), 1);
        QCOMPARE(textOf(mainControls().entryNoteBox), "备用"_t);
        QVERIFY(find->isVisible());

        // The entry's row as the user sees it, in screen coordinates.
        QTableView* list = mainControls().entryList;
        // visualRect gives viewport coordinates. The row is rebuilt in global coordinates across
        // the viewport's full width, to compare with frameGeometry, which is also global.
        const QRect rowCell = list->visualRect(list->currentIndex());
        const QRect row(list->viewport()->mapToGlobal(QPoint(0, rowCell.top())),
                        QSize(list->viewport()->width(), rowCell.height()));
        // Over the row, the window's top-left is put 100 pixels up and left of the row's centre.
        // Beside it, the top-left goes one pixel under QRect::bottom(), which is the row's last
        // pixel, so the two do not touch. The next line confirms which case was set up.
        const QPoint placed = overTheRow ? row.center() - QPoint(100, 100) : QPoint(row.left(), row.bottom() + 1);
        find->move(placed);
        QCOMPARE(find->frameGeometry().intersects(row), overTheRow);

        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, cell);

        QVERIFY(find->isVisible());
        QCOMPARE(selectedEntryRow(), 1);
        // In both cases the frame ends off the row. Only a window that was already clear keeps its
        // exact position.
        QVERIFY(!find->frameGeometry().intersects(row));
        if (!overTheRow)
            QCOMPARE(find->frameGeometry().topLeft(), placed);
    }

    void escapeClosesOnlyTheFindWindow() {
        SignedIn s;
        FindWindow* find = s.openFind();
        find->searchBox()->setText(u("qq"));
        QTest::keyClick(find->searchBox(), Qt::Key_Escape);
        QVERIFY(!find->isVisible());
        QVERIFY(s.window->isVisible());
        // Escape drops the results and the query, unlike Enter, which keeps them for the next
        // Ctrl+F.
        QCOMPARE(find->model().rowCount(), 0);
        // Opened again: empty, ready for the next search.
        QCOMPARE(s.openFind(), find);
        QVERIFY(find->searchBox()->text().isEmpty());
    }

    // Whether the window is shown or was closed by Enter with its query kept.
    void signOutClosesTheFindWindowAndDropsItsResults_data() {
        QTest::addColumn<bool>("closedByEnter");
        QTest::newRow("shown") << false;
        QTest::newRow("closed by Enter") << true;
    }
    // In both cases sign-out must hide the window and clear its results and query, whether the
    // window was visible or hidden with its query kept.
    void signOutClosesTheFindWindowAndDropsItsResults() {
        QFETCH(bool, closedByEnter);
        SignedIn s;
        FindWindow* find = s.openFind();
        find->searchBox()->setText(u("youx"));
        QCOMPARE(find->model().rowCount(), 2);
        if (closedByEnter) {
            QTest::keyClick(find->searchBox(), Qt::Key_Return);
            QVERIFY(!find->isVisible());
        }
        signOut();
        QVERIFY(!find->isVisible());
        QCOMPARE(find->model().rowCount(), 0);
        QVERIFY(find->searchBox()->text().isEmpty());
    }

    void resultsFollowChangesWhileShown() {
        SignedIn s;
        FindWindow* find = s.openFind();
        find->searchBox()->setText(u("youx"));
        QCOMPARE(find->model().rowCount(), 2);
        // Delete the first result through MainWindow, as the user would.
        const QRect first = find->results()->visualRect(find->model().index(0, 1));
        QTest::mouseClick(find->results()->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(find->results()->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseClick(s.window->findChild<QPushButton*>(u("按钮4")), Qt::LeftButton);
        // The change reaches the find window through the event loop, so the test polls until only
        // QQ邮箱 remains.
        QTRY_COMPARE(find->model().rowCount(), 1);
        QCOMPARE(row(find, 0)[1], u("QQ邮箱"));
    }

    void copyShortcutsWorkOnTheEntryList_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("handler");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << u("招商银行") << u("copyAccount");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << u("pw-bank") << u("copyPassword");
    }
    // Row 0 is 招商银行 in bank. The clipboard is preset to "before", so a copy that never happened
    // shows up as a mismatch.
    void copyShortcutsWorkOnTheEntryList() {
        QFETCH(int, key);
        QFETCH(QString, copied);
        QFETCH(QString, handler);
        SignedIn s;
        test::pickRow(0);
        QGuiApplication::clipboard()->setText(u("before"));
        mainControls().entryList->setFocus();
        s.ran.clear();
        s.press(mainControls().entryList, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(s.ran, QStringList{handler});
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // With the focus in a line edit, Ctrl+C is left to the edit's own copy of the selected text.
    // No handler runs, and the account text reaches the clipboard without any handler.
    void ctrlCElsewhereCopiesTheSelectedText() {
        SignedIn s;
        test::pickRow(0);
        QLineEdit* box = mainControls().entryAccountBox;
        box->setFocus();
        box->selectAll();
        QGuiApplication::clipboard()->setText(u("before"));
        s.ran.clear();
        s.press(box, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(s.ran.isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), u("招商银行"));
    }

    // Checks the defaults: length 20 within 4 to 128, every box checked, no excluded characters,
    // and a 20-character password shown in 密码. 使用 is the default button, so Enter in any field
    // uses the password.
    void theGeneratorOpensWithItsDefaults() {
        SignedIn s;
        s.press(mainControls().entryList, Qt::Key_G, Qt::ControlModifier);
        GeneratorWindow* g = s.generator();
        QVERIFY(g);
        QVERIFY(g->isVisible());
        QCOMPARE(g->windowTitle(), u("生成密码"));
        QCOMPARE(g->minimumSize(), g->maximumSize());
        QCOMPARE(s.ran, QStringList{u("openGenerator")});
        auto* length = g->findChild<QSpinBox*>(u("长度"));
        QCOMPARE(length->value(), 20);
        QCOMPARE(length->minimum(), 4);
        QCOMPARE(length->maximum(), 128);
        for (const char* name : {"大写字母", "小写字母", "数字", "符号", "排除易混淆字符"})
            QVERIFY2(g->findChild<QCheckBox*>(u(name))->isChecked(), name);
        QVERIFY(g->findChild<QLineEdit*>(u("排除字符"))->text().isEmpty());
        QCOMPARE(g->password().size(), std::size_t(20));
        QCOMPARE(g->findChild<QPlainTextEdit*>(u("密码"))->toPlainText(), QString::fromStdString(g->password()));
        const QString strength = g->findChild<QLabel*>(u("强度"))->text();
        QVERIFY2(strength.startsWith(u("强度：")) && strength.endsWith(u("）")), qPrintable(strength));
        QVERIFY(g->findChild<QPushButton*>(u("使用"))->isDefault());
        g->close();
    }

    // A regenerated 20-character password matching the previous one would be a vanishingly rare
    // coincidence. Enter in the spin box fires the default 使用 button. The QPointer turns null once
    // the window object is destroyed, which the test polls for.
    void enterUsesThePasswordAndCloses() {
        SignedIn s;
        test::pickRow(0);
        s.press(mainControls().entryList, Qt::Key_G, Qt::ControlModifier);
        QPointer<GeneratorWindow> g = s.generator();
        const std::string before = g->password();
        QTest::mouseClick(g->findChild<QPushButton*>(u("重新生成")), Qt::LeftButton);
        const std::string password = g->password();
        QVERIFY(password != before);
        QGuiApplication::clipboard()->setText(u("before"));
        QTest::keyClick(g->findChild<QSpinBox*>(u("长度")), Qt::Key_Return);
        QTRY_VERIFY(!g);
        QCOMPARE(textOf(mainControls().entryPasswordBox), Text::fromStdString(password));
        QCOMPARE(textOf(mainControls().entryAccountBox), "招商银行"_t);
        // Using the password writes it only into the entry box. The clipboard keeps "before", and
        // no log line contains the password.
        QCOMPARE(QGuiApplication::clipboard()->text(), u("before"));
        for (const Text& line : test::logMessages())
            QVERIFY(!line.contains(Text::fromStdString(password)));
    }

    void escapeClosesTheGeneratorWithoutChange() {
        SignedIn s;
        test::pickRow(0);
        s.press(mainControls().entryList, Qt::Key_G, Qt::ControlModifier);
        QPointer<GeneratorWindow> g = s.generator();
        // Escape closes the window and leaves the entry's password box at pw-bank.
        QTest::keyClick(g->findChild<QSpinBox*>(u("长度")), Qt::Key_Escape);
        QTRY_VERIFY(!g);
        QCOMPARE(textOf(mainControls().entryPasswordBox), Text("pw-bank"));
        QVERIFY(s.window->isVisible());
    }

    // With all four classes off, no character is left: the password is empty, the label explains
    // why, and 使用 is disabled.
    void choicesThatLeaveNoCharacterGenerateNothing() {
        SignedIn s;
        s.press(mainControls().entryList, Qt::Key_G, Qt::ControlModifier);
        GeneratorWindow* g = s.generator();
        for (const char* name : {"大写字母", "小写字母", "数字", "符号"})
            g->findChild<QCheckBox*>(u(name))->setChecked(false);
        QVERIFY(g->password().empty());
        QVERIFY(g->findChild<QPlainTextEdit*>(u("密码"))->toPlainText().isEmpty());
        QCOMPARE(g->findChild<QLabel*>(u("强度"))->text(),
                 u("没有可用的字符：请至少选择一类字符，或少排除一些字符。未生成密码。"));
        QVERIFY(!g->findChild<QPushButton*>(u("使用"))->isEnabled());
        g->findChild<QCheckBox*>(u("数字"))->setChecked(true);
        // Only digits remain and 2 to 9 are excluded, yet the password stays empty. So the
        // confusable-character option, on by default, must already remove 0 and 1. Excluding only
        // 2 to 8 leaves 9 alone, giving twenty 9s.
        QTest::keyClicks(g->findChild<QLineEdit*>(u("排除字符")), u("23456789"));
        QVERIFY(g->password().empty());
        g->findChild<QLineEdit*>(u("排除字符"))->setText(u("2345678"));
        QCOMPARE(g->password(), std::string(20, '9'));
        g->close();
    }

    // The window puts the index in the session's hands: built when a user signs in, told of
    // changed entries and categories, wiped when they sign out.
    void theIndexFollowsTheSession() {
        // The fixture already built the index, so it is wiped first to prove that begin builds it
        // again.
        SignedIn s;
        searchIndex().wipe();
        Session& session = Session::instance();
        session.begin(s.userName, Text());
        QCOMPARE(searchIndex().userName(), s.userName);
        QCOMPARE(searchIndex().entryCount(), 3);  // the open tables are read at once

        // Adding a category through the handler informs the session. A record written straight to
        // the store does not, so the count stays 3 until noteEntriesChanged("shop"), after which
        // "taobao", the pinyin of 淘宝, finds it.
        QVERIFY(s.addCategories({"shop"}));  // the handler tells the session
        QVERIFY(SignedIn::store("shop", {"淘宝"_t, "p", "", "4"}));
        QCOMPARE(searchIndex().entryCount(), 3);
        session.noteEntriesChanged("shop");
        QCOMPARE(findEntries(u("taobao")).size(), size_t(1));

        session.end();
        QCOMPARE(searchIndex().userName(), Text());
        QVERIFY(!searchIndex().isBuilt());
        QCOMPARE(searchIndex().entryCount(), 0);
    }

    // A real sign-in reads every category into the index before the first search, once the
    // tables are open; the sign-out button wipes it.
    void signingInBuildsTheIndex() {
        // Sets up two categories on disk, each with one record under the vault key, and then signs
        // in through MainWindow's own controls. The inner scope destroys the RecordStore before
        // the sign-in opens the tables.
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text user = "alice";
        const Text password = "Alice-Pw-1";
        QVERIFY(writeUserCredential(user, password, test::keyFilledWith(9)));
        QVERIFY(makeDirectory(userFolderPath(user)));
        {
            RecordStore store;
            store.setVaultKey(test::keyFilledWith(9));
            for (const Text& name : QList<Text>{"bank", "mail"}) {
                QVERIFY(store.createTable(userDirectoryOf(user) + name, categoryFields(), user));
                QVERIFY(store.openTable(userDirectoryOf(user) + name, name, user));
                QVERIFY(store.addRecord({name + "账号"_t, "p", "", name}));
            }
        }
        MainWindow window;
        loadUserList();
        setTextOf(mainControls().signInPasswordBox, password);
        signIn();
        // The scripted service received no message, so the sign-in succeeded.
        QCOMPARE(service.messages, QList<Text>{});
        QCOMPARE(searchIndex().userName(), user);
        QCOMPARE(searchIndex().entryCount(), 2);
        // "mailzh" matches only the record named mail账号, through the pinyin of 账号, and not bank's.
        QCOMPARE(findEntries(u("mailzh")).size(), size_t(1));

        signOut();
        QVERIFY(!searchIndex().isBuilt());
        QCOMPARE(searchIndex().entryCount(), 0);
    }

    void signOutClosesTheGenerator() {
        SignedIn s;
        s.press(mainControls().entryList, Qt::Key_G, Qt::ControlModifier);
        QPointer<GeneratorWindow> g = s.generator();
        QVERIFY(g);
        signOut();
        // Sign-out destroys the generator, which the QPointer shows by turning null.
        QTRY_VERIFY(!g);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs every private slot. The
// .moc include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(FindAndGeneratorWindowsTest)
#include "test_find_and_generator_windows.moc"
