// Lock and resume on the real windows: every way the session locks keeps the user's place
// (category, entry, password display, the find window's query) for their next sign-in in this
// run; anyone else's sign-in, the sign-out button and the option start clean. The tray's menu is
// driven through its actions, since the offscreen platform has no tray to show them in.
#include "ScriptedMessageService.h"
#include "SignedInSession.h"
#include "TempProgramDir.h"
#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "handlers/Categories.h"
#include "handlers/Controls.h"
#include "handlers/EntryEditing.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/Options.h"
#include "handlers/ResumePlace.h"
#include "handlers/SessionGuard.h"
#include "handlers/SignIn.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/FindWindow.h"
#include "ui/MainWindow.h"
#include "ui/OptionsWindow.h"
#include "ui/TrayIcon.h"
#include "desktop/IdleWatch.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace norvik;

namespace {

const PwhashParams kTestCost{1, std::size_t{8} * 1024 * 1024};
const Text kAlicePassword = "Alice-Pw-5120";
const Text kBobPassword = "Bob-Pw-7734";

const MainControls& c() {
    return mainControls();
}

QList<Text> lastLines(qsizetype n) {
    const QList<Text> lines = test::logMessages();
    return lines.mid(std::max<qsizetype>(0, lines.size() - n));
}

bool signedInAs(const Text& user) {
    return shared().currentUser.userName == user && recordStore().hasVaultKey();
}

FindWindow* findWindow() {
    return c().window ? c().window->findChild<FindWindow*>() : nullptr;
}

// The ways a session locks.
enum class Lock { Idle, ScreenLocked, CtrlL, Tray, CloseToTray };

// Two registered users on the real MainWindow, alice with two categories and two entries.
struct Desk {
    test::TempProgramDir dir;
    test::ScriptedMessageService messages;
    std::unique_ptr<MainWindow> window;
    qint64 now = 1'000'000;

    Desk(const VaultKey& aliceKey, const VaultKey& bobKey, const Text& aliceOptions = Text(),
         const Text& bobOptions = Text()) {
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[alice]\r\npwd=" + sealVaultKey(kAlicePassword, "alice", aliceKey) + "\r\n" +
                                         aliceOptions + "[bob]\r\npwd=" + sealVaultKey(kBobPassword, "bob", bobKey) +
                                         "\r\n" + bobOptions));
        // As registration leaves them: each user with a folder of their own.
        QVERIFY(makeDirectory(userFolderPath("alice")));
        QVERIFY(makeDirectory(userFolderPath("bob")));
        window = std::make_unique<MainWindow>();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    ~Desk() {
        SessionGuard::instance().idleWatch().overrideClock(nullptr);
        if (!shared().currentUser.userName.isEmpty())
            signOut();
        forgetPlace();
        window.reset();
    }

    // Signs in through the user box, the password box and the button, as a user does.
    bool signInAs(const Text& user, const Text& password) {
        c().userBox->setCurrentIndex(c().userBox->findText(toQString(user)));
        setTextOf(c().signInPasswordBox, password);
        QTest::mouseClick(c().signInButton, Qt::LeftButton);
        SessionGuard::instance().idleWatch().overrideClock([this] { return now; });
        return signedInAs(user);
    }

    bool fillAlice() {
        messages.scriptInputs({Text("alpha"), Text("bank")});
        addCategory();
        addCategory();
        if (!showCategory("bank"))
            return false;
        for (const auto& [account, password] :
             {std::pair{"acct-first", "pw-first"}, std::pair{"acct-second", "pw-second"}}) {
            setTextOf(c().entryAccountBox, Text(account));
            setTextOf(c().entryPasswordBox, Text(password));
            setTextOf(c().entryNoteBox, Text("note"));
            addEntry();
        }
        return c().entryModel->rowCount() == 2 && showCategory("alpha");
    }

    void lock(Lock how) {
        switch (how) {
        case Lock::Idle:
            now += 11 * 60 * 1000;  // past the default ten minutes
            SessionGuard::instance().checkIdle();
            break;
        case Lock::ScreenLocked: SessionGuard::instance().onScreenLocked(); break;
        case Lock::CtrlL: QTest::keyClick(c().entryList, Qt::Key_L, Qt::ControlModifier); break;
        case Lock::Tray: window->tray()->lockAction()->trigger(); break;
        case Lock::CloseToTray: window->close(); break;
        }
    }
};

Text lockLine(Lock how) {
    switch (how) {
    case Lock::Idle: return "长时间未操作，已自动注销 - alice"_t;
    case Lock::ScreenLocked: return "屏幕已锁定，已自动注销 - alice"_t;
    default: return "已锁定 - alice"_t;
    }
}

// Alice on "bank", the second entry chosen, passwords masked or not, the find window open with
// a query or not.
void placeAlice(bool masked, const QString& findQuery) {
    QVERIFY(showCategory("bank"));
    if (masked)
        hidePasswords();
    test::pickRow(1);
    QCOMPARE(textOf(c().entryAccountBox), Text("acct-second"));
    if (!findQuery.isEmpty()) {
        QVERIFY(QMetaObject::invokeMethod(c().window, "onFindChosen"));
        QVERIFY(findWindow());
        findWindow()->searchBox()->setText(findQuery);
    }
}

void expectCleanStart(const Text& firstCategory) {
    QCOMPARE(selectedCategoryText(), firstCategory);
    QCOMPARE(selectedEntryRow(), -1);
    QVERIFY(!c().entryModel->masked());
    QVERIFY(!findWindow() || !findWindow()->isVisible());
}

}  // namespace

class LockResumeTest : public QObject {
    Q_OBJECT

private:
    VaultKey aliceKey_, bobKey_;

private slots:
    void initTestCase() {
        setPwhashParamsForTest(kTestCost);
        aliceKey_ = newVaultKey();
        bobKey_ = newVaultKey();
    }
    void cleanupTestCase() { resetPwhashParamsForTest(); }
    void cleanup() { overrideSystemTrayAvailable(std::nullopt); }

    void lockThenResume_data() {
        QTest::addColumn<Lock>("how");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<QString>("findQuery");
        QTest::newRow("idle, masked, 查找 open") << Lock::Idle << true << QStringLiteral("acct");
        QTest::newRow("idle, plain") << Lock::Idle << false << QString();
        QTest::newRow("screen locked, 查找 open") << Lock::ScreenLocked << false << QStringLiteral("second");
        QTest::newRow("Ctrl+L, masked") << Lock::CtrlL << true << QString();
        QTest::newRow("tray 锁定, 查找 open") << Lock::Tray << true << QStringLiteral("first");
        QTest::newRow("close button to the tray") << Lock::CloseToTray << true << QString();
    }
    // Each way runs the whole sign-out (reason line first, then the sign-out's own line), leaves
    // the user chosen with the focus in the password box, and the same user's sign-in comes back
    // to the same place.
    void lockThenResume() {
        QFETCH(Lock, how);
        QFETCH(bool, masked);
        QFETCH(QString, findQuery);
        overrideSystemTrayAvailable(true);
        Desk desk(aliceKey_, bobKey_, "trayIcon=1\r\ncloseToTray=1\r\n");
        QVERIFY(desk.signInAs("alice", kAlicePassword));
        QVERIFY(desk.fillAlice());
        placeAlice(masked, findQuery);
        if (how == Lock::CtrlL || how == Lock::CloseToTray) {
            desk.window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
        }

        desk.lock(how);

        QVERIFY(!signedInAs("alice"));
        QCOMPARE(lastLines(2), (QList<Text>{lockLine(how), "账号注销成功"_t}));
        QCOMPARE(c().categoryList->count(), 0);
        QCOMPARE(textOf(c().entryAccountBox), Text());
        QVERIFY(!findWindow() || !findWindow()->isVisible());
        QCOMPARE(textOf(c().userBox), Text("alice"));
        QCOMPARE(desk.window->focusWidget(), c().signInPasswordBox);
        QCOMPARE(desk.window->isVisible(), how != Lock::CloseToTray);
        QVERIFY(desk.messages.messages.isEmpty());

        if (how == Lock::CloseToTray)
            desk.window->tray()->showAction()->trigger();
        QVERIFY(desk.window->isVisible());
        QVERIFY(desk.signInAs("alice", kAlicePassword));

        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(textOf(c().categoryBox), Text("bank"));
        QCOMPARE(selectedEntryRow(), 1);
        QCOMPARE(textOf(c().entryAccountBox), Text("acct-second"));
        QCOMPARE(textOf(c().entryPasswordBox), Text("pw-second"));
        QCOMPARE(c().entryModel->masked(), masked);
        if (findQuery.isEmpty()) {
            QVERIFY(!findWindow() || !findWindow()->isVisible());
        } else {
            QVERIFY(findWindow()->isVisible());
            QCOMPARE(findWindow()->searchBox()->text(), findQuery);
            QVERIFY(findWindow()->model().rowCount() > 0);
        }
        QVERIFY(desk.messages.messages.isEmpty());
    }

    // The entry deleted between the lock and the return: its category comes back, no row is chosen.
    void resumeAfterTheEntryWasDeleted() {
        Desk desk(aliceKey_, bobKey_);
        QVERIFY(desk.signInAs("alice", kAlicePassword));
        QVERIFY(desk.fillAlice());
        placeAlice(false, QString());
        const Text id = shared().entryCache[1].id;
        desk.lock(Lock::Idle);
        {
            RecordStore store;
            store.setVaultKey(aliceKey_.clone());
            QVERIFY(store.openTable(userDirectoryOf("alice") + "bank.edb", "bank", "alice"));
            QVERIFY(store.markAndPurge([&store, &id] { return store.readField(idFieldName()) == id; }));
        }

        QVERIFY(desk.signInAs("alice", kAlicePassword));

        QCOMPARE(selectedCategoryText(), Text("bank"));
        QCOMPARE(c().entryModel->rowCount(), 1);
        QCOMPARE(selectedEntryRow(), -1);
        QCOMPARE(textOf(c().entryAccountBox), Text());
    }

    // What starts clean: another user's sign-in (which also drops alice's place for good), the
    // sign-out button, alice's option turned off. A wrong password keeps the place.
    void cleanStarts_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("another user") << QStringLiteral("bob");
        QTest::newRow("sign-out button") << QStringLiteral("button");
        QTest::newRow("option off") << QStringLiteral("off");
        QTest::newRow("wrong password first") << QStringLiteral("wrong");
    }
    void cleanStarts() {
        QFETCH(QString, route);
        const bool off = route == QStringLiteral("off");
        Desk desk(aliceKey_, bobKey_, off ? Text("resumeAfterSignOut=0\r\n") : Text());
        QVERIFY(desk.signInAs("alice", kAlicePassword));
        QVERIFY(desk.fillAlice());
        placeAlice(true, QStringLiteral("acct"));

        if (route == QStringLiteral("button")) {
            QTest::mouseClick(c().signInButton, Qt::LeftButton);
            QCOMPARE(lastLines(1), QList<Text>{"账号注销成功"_t});
        } else {
            desk.lock(Lock::Idle);
        }
        if (route == QStringLiteral("bob")) {
            QVERIFY(desk.signInAs("bob", kBobPassword));
            QCOMPARE(c().categoryList->count(), 0);
            QVERIFY(!findWindow() || !findWindow()->isVisible());
            QTest::mouseClick(c().signInButton, Qt::LeftButton);
        }
        if (route == QStringLiteral("wrong")) {
            QVERIFY(!desk.signInAs("alice", "Alice-Pw-5121"));
            QCOMPARE(desk.messages.messages, QList<Text>{"密码错误！"_t});
            desk.messages.messages.clear();
        }

        QVERIFY(desk.signInAs("alice", kAlicePassword));

        if (route == QStringLiteral("wrong")) {
            QCOMPARE(selectedCategoryText(), Text("bank"));
            QCOMPARE(selectedEntryRow(), 1);
        } else {
            expectCleanStart("alpha");
        }
        QVERIFY(desk.messages.messages.isEmpty());
    }

    // Ctrl+L with nobody signed in asks for a sign-in and writes no log line.
    void ctrlLSignedOut() {
        Desk desk(aliceKey_, bobKey_);
        const QList<Text> before = test::logMessages();
        QTest::keyClick(c().signInPasswordBox, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(desk.messages.messages, QList<Text>{"请先登录账号！"_t});
        QCOMPARE(test::logMessages(), before);
        QCOMPARE(textOf(c().signInPasswordBox), Text());  // the key typed nothing either
    }

    // The icon follows the options of whoever signed in last; "锁定" is offered only while
    // someone is signed in; "显示主窗口" brings the window back.
    void trayFollowsTheLastUser() {
        overrideSystemTrayAvailable(true);
        Desk desk(aliceKey_, bobKey_, "trayIcon=1\r\n");
        TrayIcon* tray = desk.window->tray();
        QCOMPARE(tray->menu()->actions().size(), 4);  // with the separator before "退出"
        QCOMPARE(tray->showAction()->text(), QString::fromUtf8("显示主窗口"));
        QCOMPARE(tray->lockAction()->text(), QString::fromUtf8("锁定"));
        QCOMPARE(tray->quitAction()->text(), QString::fromUtf8("退出"));
        QVERIFY(!tray->iconWanted());
        QVERIFY(!tray->lockAction()->isVisible());

        QVERIFY(desk.signInAs("alice", kAlicePassword));
        QVERIFY(tray->iconWanted());
        QVERIFY(tray->lockAction()->isVisible());
        QVERIFY(!tray->closesToTray());  // alice did not ask for it

        tray->lockAction()->trigger();
        QVERIFY(tray->iconWanted());  // stays after the lock
        QVERIFY(!tray->lockAction()->isVisible());
        tray->lockAction()->trigger();  // nobody signed in: nothing happens
        QCOMPARE(lastLines(2), (QList<Text>{"已锁定 - alice"_t, "账号注销成功"_t}));

        desk.window->showMinimized();
        tray->showAction()->trigger();
        QVERIFY(desk.window->isVisible());
        QVERIFY(!(desk.window->windowState() & Qt::WindowMinimized));

        QVERIFY(desk.signInAs("bob", kBobPassword));
        QVERIFY(!tray->iconWanted());
        // Without the option the close button ends the program as before.
        desk.window->close();
        QVERIFY(!desk.window->isVisible());
        QVERIFY(signedInAs("bob"));
    }

    // With "to tray" on, Esc still closes the window for good, and no tray means no hiding.
    void escapeAndNoTrayCloseForGood_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true << true;
        QTest::newRow("close button, no tray") << false << false;
    }
    void escapeAndNoTrayCloseForGood() {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, escape);
        overrideSystemTrayAvailable(trayAvailable);
        Desk desk(aliceKey_, bobKey_, "trayIcon=1\r\ncloseToTray=1\r\n");
        QVERIFY(desk.signInAs("alice", kAlicePassword));
        if (escape)
            QTest::keyClick(desk.window.get(), Qt::Key_Escape);
        else
            desk.window->close();
        QVERIFY(!desk.window->isVisible());
        QVERIFY(signedInAs("alice"));  // no lock: the program ends as before
    }

    // "锁定" and "退出" with a window of ours open: it closes as cancelled first.
    void trayActionsCloseOpenWindows_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("锁定") << false;
        QTest::newRow("退出") << true;
    }
    void trayActionsCloseOpenWindows() {
        QFETCH(bool, quit);
        Desk desk(aliceKey_, bobKey_);
        QVERIFY(desk.signInAs("alice", kAlicePassword));
        TrayIcon* tray = desk.window->tray();
        int exits = 0;
        tray->overrideExit([&exits] { ++exits; });
        QByteArray seen;  // the window open when the action came
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                seen = modal->metaObject()->className();
            (quit ? tray->quitAction() : tray->lockAction())->trigger();
        });
        QVERIFY(QMetaObject::invokeMethod(desk.window.get(), "onOptionsChosen"));  // returns once closed
        QCOMPARE(seen, QByteArray("norvik::OptionsWindow"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        if (quit) {
            QTRY_COMPARE(exits, 1);
            QVERIFY(signedInAs("alice"));  // the exit clean-up follows the loop's end
        } else {
            QTRY_VERIFY(!signedInAs("alice"));
            QCOMPARE(lastLines(2), (QList<Text>{"已锁定 - alice"_t, "账号注销成功"_t}));
            QCOMPARE(exits, 0);
        }
        tray->overrideExit(nullptr);
    }

    // 选项: the three new boxes show and save the user's values; without a tray the tray boxes
    // are greyed with the reason; "to tray" needs the icon.
    void optionsWindow_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void optionsWindow() {
        QFETCH(bool, trayAvailable);
        overrideSystemTrayAvailable(trayAvailable);
        Desk desk(aliceKey_, bobKey_);
        QVERIFY(desk.signInAs("alice", kAlicePassword));
        OptionsWindow window;
        const OptionsControls& o = window.controls();
        QCOMPARE(o.resumeBox->text(), QString::fromUtf8("自动注销后恢复位置"));
        QCOMPARE(o.trayIconBox->text(), QString::fromUtf8("在系统托盘显示图标"));
        QCOMPARE(o.closeToTrayBox->text(), QString::fromUtf8("关闭窗口时最小化到托盘"));
        QVERIFY(o.resumeBox->isChecked());
        QVERIFY(!o.trayIconBox->isChecked());
        QVERIFY(!o.closeToTrayBox->isChecked());
        QCOMPARE(o.trayIconBox->isEnabled(), trayAvailable);
        QVERIFY(!o.closeToTrayBox->isEnabled());
        QCOMPARE(o.noTrayLabel->isVisibleTo(&window), !trayAvailable);
        for (QWidget* control : window.findChildren<QWidget*>())
            if (control->isVisibleTo(&window) && (qobject_cast<QCheckBox*>(control) || qobject_cast<QLabel*>(control)))
                QVERIFY(!control->accessibleName().isEmpty() || !control->property("text").toString().isEmpty());

        o.resumeBox->setChecked(false);
        if (trayAvailable) {
            o.trayIconBox->setChecked(true);
            QVERIFY(o.closeToTrayBox->isEnabled());
            o.closeToTrayBox->setChecked(true);
        }
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);

        const UserOptions saved = readUserOptions("alice");
        QCOMPARE(saved.resumeAfterSignOut, false);
        QCOMPARE(saved.trayIcon, trayAvailable);
        QCOMPARE(saved.closeToTray, trayAvailable);
        QCOMPARE(SessionGuard::instance().options(), saved);
        QCOMPARE(desk.window->tray()->iconWanted(), trayAvailable);  // at once, not at the next sign-in
    }
};

QTEST_MAIN(LockResumeTest)
#include "test_lock_resume.moc"
