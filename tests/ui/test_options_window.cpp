/*
 * Drives OptionsWindow through Qt Test, both from the main window's menu and opened directly, and
 * checks what each outcome leaves in UserConfig.ini, in SessionGuard's live options and in the
 * scripted message service. Each test builds an OptionsSession, which rewrites the registry with
 * alice's section between bob's and starts the session, then ends it on destruction so no
 * signed-in state carries into the next test. OpenWindow shows the dialog without exec, so a test
 * can type and click in order; the menu test instead queues a zero-delay timer that acts from
 * inside the modal loop. Most checks compare the registry bytes from before and after a save, so a
 * refused or cancelled save must leave them identical.
 */
#include "SignedInSession.h"
#include "handlers/Controls.h"
#include "handlers/SessionGuard.h"
#include "handlers/SignIn.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/OptionsWindow.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"
#include "ui/WindowFrame.h"
#include "vault/EntryHistory.h"
#include "vault/RecycleBin.h"
#include "vault/Session.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sodium.h>

using namespace norvik;

namespace {

// Converts a UTF-8 literal to QString so the Chinese texts and object names compare equal to what
// the widgets hold.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Two users with CRLF line ends; the signed-out test expects the file to stay byte-for-byte equal
// to this.
const Text kRegistry = "[alice]\r\npwd=x\r\n[bob]\r\npwd=y\r\n";

// Looks up the options action by its visible text in the menu whose object name is "yj"; returns
// null when no action carries that text.
QAction* optionsItem(const MainWindow& window) {
    for (QAction* action : window.findChild<QMenu*>(QStringLiteral("yj"))->actions())
        if (action->text() == u("选项…"))
            return action;
    return nullptr;
}

// alice signed in, her registry section as given, the session's watch started.
struct OptionsSession : test::SignedInSession {
    // aliceOptions is spliced between alice's pwd line and bob's section, so every key in it must
    // end in CRLF; the default empty Text leaves alice on defaults. The file is written before
    // begin, and theItemOpensTheWindowModally relies on that order to see its 25 minutes in
    // SessionGuard.
    explicit OptionsSession(const Text& aliceOptions = Text()) {
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[alice]\r\npwd=x\r\n" + aliceOptions + "[bob]\r\npwd=y\r\n"));
        Session::instance().begin(userName, Text());
    }
    // Ends the Session singleton so each test starts from a fresh sign-in.
    ~OptionsSession() { Session::instance().end(); }
    // Raw bytes, for before/after equality or a substring search such as the discarded "99".
    Text registry() const { return test::readFileBytes(dir.nativeFile("UserConfig.ini")); }
};

// A window opened without exec, so the test drives it directly.
struct OpenWindow {
    OptionsWindow window;
    // Waits until the window is exposed so that later mouse clicks land on a mapped widget.
    OpenWindow() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    const OptionsControls& c() const { return window.controls(); }
    // Uses setText rather than keystrokes, so the save check receives exactly the given string,
    // surrounding spaces included.
    void type(const QString& seconds, const QString& minutes) {
        c().clipboardSecondsBox->setText(seconds);
        c().idleMinutesBox->setText(minutes);
    }
    // "按钮1" is the object name of the save button; cancelDiscards clicks "按钮2" instead.
    void clickSave() { QTest::mouseClick(window.findChild<QPushButton*>(u("按钮1")), Qt::LeftButton); }
};

// The accounts of the earlier versions of entry id in category, newest first, as read from the
// disk: the table is closed and opened again first.
QList<Text> versionsOnDisk(const test::SignedInSession& s, const Text& category, const Text& id) {
    // Closing the table first means the versions are read back from the file rather than from
    // whatever the store holds open.
    RecordStore& store = recordStore();
    store.closeTable(category);
    std::vector<EntryVersion> versions;
    // Any failing step yields the single marker "unreadable", which matches no expected list, so
    // the QCOMPARE fails and prints a recognisable value.
    if (!store.openTable(s.tablePath(category + ".edb"), category, s.userName) || !store.selectTable(category) ||
        !store.firstRecord() || !store.findRecord([&] { return store.readField(idFieldName()) == id; }) ||
        !readEntryHistory(store, versions))
        return {"unreadable"};
    QList<Text> accounts;
    for (const EntryVersion& version : versions)
        accounts << version.account;
    // Runs only after the accounts have been copied into the returned list.
    wipeVersions(versions);
    return accounts;
}

// Changes the account of entry id in category as "修改数据" does, once per account given.
bool modifyAccount(const Text& category, const Text& id, const QList<Text>& accounts) {
    // Each account is its own write, so N accounts push N earlier values into the history:
    // starting from a0, writing a1 through a4 leaves a3, a2, a1, a0 as versions. It stops at the
    // first failing step and keeps the writes already made.
    RecordStore& store = recordStore();
    for (const Text& account : accounts)
        if (!store.selectTable(category) || !store.firstRecord() ||
            !store.findRecord([&] { return store.readField(idFieldName()) == id; }) ||
            !store.writeFields({{accountFieldName(), account}}))
            return false;
    return true;
}

}  // namespace

class OptionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    // sodium_init returns 0 on first setup and 1 if already done; both pass, only -1 fails.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void signedOutTheItemOnlySaysSo() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), kRegistry));
        MainWindow window;
        bool windowOpened = false;
        // The timer can only run once control returns to an event loop; if a modal had opened, it
        // runs inside that loop, records it and closes it so the test cannot block.
        QTimer::singleShot(0, &window, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                windowOpened = true;
                modal->close();
            }
        });

        optionsItem(window)->trigger();
        // Gives the queued timer a chance to run before the flag is read.
        QTest::qWait(50);

        QCOMPARE(service.messages, QList<Text>{"请先登录账号！"_t});
        QVERIFY(!windowOpened);
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), kRegistry);
    }

    // Through the menu the window opens modally with the user's options, and Esc discards.
    void theItemOpensTheWindowModally() {
        OptionsSession s("idleSignOutMinutes=25\r\n");
        QString seconds, minutes;
        bool checked = false;
        // trigger blocks in the modal dialog's loop, so this callback is what inspects and then
        // dismisses the window.
        QTimer::singleShot(0, s.window.get(), [&] {
            auto* window = qobject_cast<OptionsWindow*>(QApplication::activeModalWidget());
            QVERIFY(window);
            seconds = window->controls().clipboardSecondsBox->text();
            minutes = window->controls().idleMinutesBox->text();
            checked = window->controls().screenLockBox->isChecked();
            window->controls().idleMinutesBox->setText(u("99"));
            // Esc rejects the dialog, so the typed 99 must reach neither the file nor
            // SessionGuard.
            QTest::keyClick(window->controls().idleMinutesBox, Qt::Key_Escape);
        });

        optionsItem(*s.window)->trigger();  // returns once the window has closed

        // 30 seconds and a checked screen lock come from defaults, since alice's section sets only
        // the minutes.
        QCOMPARE(seconds, u("30"));
        QCOMPARE(minutes, u("25"));
        QVERIFY(checked);
        QCOMPARE(SessionGuard::instance().options().idleSignOutMinutes, 25);
        QVERIFY(!s.registry().contains("99"));
        QVERIFY(s.messages.messages.isEmpty());
    }

    void windowIsFixedSizedAndChinese() {
        OptionsSession s;
        OpenWindow w;
        QCOMPARE(w.window.windowTitle(), u("Norvik - 选项"));
        QCOMPARE(w.window.windowModality(), Qt::ApplicationModal);
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(w.window.minimumSize(), w.window.maximumSize());
        // outerSize counts the frame, so client width plus the left and right margins must equal
        // it, and likewise for height.
        const QMargins frame = fittedFrameMargins(&w.window);
        QCOMPARE(w.window.width() + frame.left() + frame.right(), OptionsWindow::outerSize.width());
        QCOMPARE(w.window.height() + frame.top() + frame.bottom(), OptionsWindow::outerSize.height());
        QVERIFY(!(w.window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QStringList buttons;
        for (const QPushButton* button : w.window.findChildren<QPushButton*>()) {
            buttons << button->text();
            // Every push button found is checked, not just the two expected ones.
            QVERIFY(!button->isDefault());
        }
        buttons.sort();
        QCOMPARE(buttons, (QStringList{u("取消"), u("确定")}));
    }

    void saveWritesTheOptionsAndTheyTakeEffect() {
        OptionsSession s("clipboardClearSeconds=12\r\n");
        OpenWindow w;
        QCOMPARE(w.c().clipboardSecondsBox->text(), u("12"));
        // " 3600 " passes because surrounding spaces are trimmed and 3600 is the inclusive upper
        // bound; 0 minutes is also accepted.
        w.type(u(" 3600 "), u("0"));
        w.c().screenLockBox->setChecked(false);

        w.clickSave();

        QVERIFY(!w.window.isVisible());
        QCOMPARE(w.window.result(), int(QDialog::Accepted));
        // Built from the three values just set, then compared with both the file and the live
        // options.
        const UserOptions saved{3600, 0, false};
        QCOMPARE(readUserOptions("alice"), saved);
        QCOMPARE(SessionGuard::instance().options(), saved);
        // Bob's section has no option keys, so reading it still gives defaults.
        QCOMPARE(readUserOptions("bob"), UserOptions());
        // The new key lands directly after alice's pwd line, and bob's section stays last and
        // unchanged.
        QVERIFY(s.registry().startsWith("[alice]\r\npwd=x\r\nclipboardClearSeconds=3600\r\n"));
        QVERIFY(s.registry().endsWith("[bob]\r\npwd=y\r\n"));
        QVERIFY(s.messages.messages.isEmpty());
    }

    void cancelDiscards() {
        OptionsSession s;
        const Text before = s.registry();
        OpenWindow w;
        w.type(u("5"), u("6"));
        // "按钮2" is the cancel button; nothing typed may reach the file or SessionGuard.
        QTest::mouseClick(w.window.findChild<QPushButton*>(u("按钮2")), Qt::LeftButton);
        QVERIFY(!w.window.isVisible());
        QCOMPARE(s.registry(), before);
        QCOMPARE(SessionGuard::instance().options(), UserOptions());
    }

    // Seconds must be an integer from 0 to 3600 and minutes one from 0 to 1440; fractions, values
    // that overflow an int and full-width digits are all refused.
    void valuesOutOfRangeAreRefused_data() {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<int>("box");  // 0 the seconds box, 1 the minutes box
        const QString fine = u("10");
        QTest::newRow("seconds above") << u("3601") << fine << 0;
        QTest::newRow("seconds negative") << u("-1") << fine << 0;
        QTest::newRow("seconds not a number") << u("abc") << fine << 0;
        QTest::newRow("seconds empty") << QString() << fine << 0;
        QTest::newRow("seconds fraction") << u("1.5") << fine << 0;
        QTest::newRow("seconds huge") << u("99999999999") << fine << 0;
        // Seconds are checked first and only one message is shown, so the seconds box speaks when
        // both are wrong.
        QTest::newRow("both wrong: the first speaks") << u("4000") << u("2000") << 0;
        QTest::newRow("minutes above") << fine << u("1441") << 1;
        QTest::newRow("minutes empty") << fine << QString() << 1;
        QTest::newRow("minutes full-width digits") << fine << u("１０") << 1;
    }
    void valuesOutOfRangeAreRefused() {
        QFETCH(QString, seconds);
        QFETCH(QString, minutes);
        QFETCH(int, box);
        OptionsSession s;
        const Text before = s.registry();
        OpenWindow w;
        w.type(seconds, minutes);

        w.clickSave();

        const Text message = box == 0 ? "清除剪贴板的秒数须为 0 到 3600 之间的整数！"_t
                                      : "自动注销的分钟数须为 0 到 1440 之间的整数！"_t;
        QCOMPARE(s.messages.messages, QList<Text>{message});
        QLineEdit* offending = box == 0 ? w.c().clipboardSecondsBox : w.c().idleMinutesBox;
        // A refused value moves focus to its own box and keeps the typed text there.
        QCOMPARE(QApplication::focusWidget(), offending);
        QCOMPARE(offending->text(), box == 0 ? seconds : minutes);  // kept for the user to mend
        QVERIFY(w.window.isVisible());
        QCOMPARE(s.registry(), before);
        QCOMPARE(SessionGuard::instance().options(), UserOptions());
    }

    // Days until the health report calls a password old: shown, then saved or refused.
    void passwordAgeIsShownAndChecked_data() {
        QTest::addColumn<QString>("typed");
        // Range 0 to 3650 days; 0 is accepted as a value.
        QTest::addColumn<int>("saved");  // -1: refused
        QTest::newRow("never") << u("0") << 0;
        QTest::newRow("upper bound") << u(" 3650 ") << 3650;
        QTest::newRow("above") << u("3651") << -1;
        QTest::newRow("negative") << u("-5") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void passwordAgeIsShownAndChecked() {
        QFETCH(QString, typed);
        QFETCH(int, saved);
        OptionsSession s("passwordMaxAgeDays=180\r\n");
        const Text before = s.registry();
        OpenWindow w;
        // The saved 180 is what the box shows on opening.
        QCOMPARE(w.c().passwordAgeBox->text(), u("180"));
        w.c().passwordAgeBox->setText(typed);

        w.clickSave();

        if (saved < 0) {
            QCOMPARE(s.messages.messages, QList<Text>{"旧密码的天数须为 0 到 3650 之间的整数！"_t});
            QCOMPARE(QApplication::focusWidget(), w.c().passwordAgeBox);
            QVERIFY(w.window.isVisible());
            QCOMPARE(s.registry(), before);
        } else {
            QVERIFY(s.messages.messages.isEmpty());
            QCOMPARE(readUserOptions("alice").passwordMaxAgeDays, saved);
            QCOMPARE(SessionGuard::instance().options().passwordMaxAgeDays, saved);
        }
    }

    // The history versions per entry and the bin's days: shown, then saved or refused, each box
    // with its own range.
    void historyAndBinBoxesAreShownAndChecked_data() {
        // History versions range from 0 to 100 and bin days from 0 to 3650; each row edits one box
        // only.
        QTest::addColumn<bool>("binBox");  // false: the history box
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("saved");  // -1: refused
        QTest::newRow("history none") << false << u("0") << 0;
        QTest::newRow("history upper bound") << false << u(" 100 ") << 100;
        QTest::newRow("history above") << false << u("101") << -1;
        QTest::newRow("history negative") << false << u("-1") << -1;
        QTest::newRow("history empty") << false << QString() << -1;
        QTest::newRow("history fraction") << false << u("2.5") << -1;
        QTest::newRow("bin upper bound") << true << u("3650") << 3650;
        QTest::newRow("bin above") << true << u("3651") << -1;
        QTest::newRow("bin not a number") << true << u("三十") << -1;
        QTest::newRow("bin huge") << true << u("99999999999") << -1;
    }
    void historyAndBinBoxesAreShownAndChecked() {
        QFETCH(bool, binBox);
        QFETCH(QString, typed);
        QFETCH(int, saved);
        // Both keys are set so the test can confirm that editing one box leaves the other at 7 or
        // 45.
        OptionsSession s("historyMax=7\r\nbinDays=45\r\n");
        const Text before = s.registry();
        OpenWindow w;
        QCOMPARE(w.c().historyMaxBox->text(), u("7"));
        QCOMPARE(w.c().binDaysBox->text(), u("45"));
        QLineEdit* box = binBox ? w.c().binDaysBox : w.c().historyMaxBox;
        box->setText(typed);

        w.clickSave();

        if (saved < 0) {
            QCOMPARE(s.messages.messages, QList<Text>{binBox ? "回收站保留天数须为 0 到 3650 之间的整数！"_t
                                                             : "历史版本数须为 0 到 100 之间的整数！"_t});
            QCOMPARE(QApplication::focusWidget(), box);
            QCOMPARE(box->text(), typed);
            QVERIFY(w.window.isVisible());
            QCOMPARE(s.registry(), before);
        } else {
            QVERIFY(s.messages.messages.isEmpty());
            const UserOptions options = readUserOptions("alice");
            QCOMPARE(binBox ? options.binDays : options.historyMax, saved);
            // The box that was not touched keeps its loaded value.
            QCOMPARE(binBox ? options.historyMax : options.binDays, binBox ? 7 : 45);
            QCOMPARE(SessionGuard::instance().options(), options);
        }
    }

    // Fewer versions per entry take the oldest off the disk when saved; more keep what is there
    // and let later changes keep up to the new number.
    void theHistoryLimitTrimsAndIsFollowed() {
        OptionsSession s;
        QVERIFY(s.addCategories({"bank"}));
        // One entry with id 1 and account a0, which becomes the oldest version.
        QVERIFY(s.store("bank", {"a0", "secret", "", "1"}));
        QVERIFY(modifyAccount("bank", "1", {"a1", "a2", "a3", "a4"}));
        // Four edits give four versions, newest first; the current account a4 is not among them.
        QCOMPARE(versionsOnDisk(s, "bank", "1"), (QList<Text>{"a3", "a2", "a1", "a0"}));
        {
            OpenWindow w;
            w.c().historyMaxBox->setText(u("2"));
            w.clickSave();
            QVERIFY(!w.window.isVisible());
        }
        // Saving a limit of 2 trims the file at once, keeping only the newest two.
        QCOMPARE(versionsOnDisk(s, "bank", "1"), (QList<Text>{"a3", "a2"}));
        {
            OpenWindow w;
            w.c().historyMaxBox->setText(u("4"));
            w.clickSave();
        }
        // Raising the limit to 4 brings nothing back.
        QCOMPARE(versionsOnDisk(s, "bank", "1"), (QList<Text>{"a3", "a2"}));
        QVERIFY(modifyAccount("bank", "1", {"a5", "a6", "a7"}));
        // After a5, a6 and a7 the current account is a7; with a limit of 4, a2 drops off as the
        // oldest beyond the limit.
        QCOMPARE(versionsOnDisk(s, "bank", "1"), (QList<Text>{"a6", "a5", "a4", "a3"}));
        QCOMPARE(readUserOptions("alice").historyMax, 4);
        QVERIFY(s.messages.messages.isEmpty());
        QVERIFY(test::logMessages().isEmpty());
    }

    // Setting the bin's days to 0 while it holds items asks first (default "否"): yes empties the
    // bin and saves, no saves nothing and goes back to the box. An empty bin, or days already 0,
    // asks nothing.
    void turningTheBinOffAsksFirst_data() {
        QTest::addColumn<bool>("itemInBin");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("savedAndEmptied");
        // Rows: yes empties the bin and saves; no changes nothing; an empty bin saves without
        // asking.
        QTest::newRow("yes") << true << QList<bool>{true} << true << true;
        QTest::newRow("no") << true << QList<bool>{false} << true << false;
        QTest::newRow("bin empty") << false << QList<bool>{} << false << true;
    }
    void turningTheBinOffAsksFirst() {
        QFETCH(bool, itemInBin);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, asked);
        QFETCH(bool, savedAndEmptied);
        OptionsSession s;
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(s.store("bank", {"acct", "secret", "", "1"}));
        QVERIFY(s.store("bank", {"kept", "secret-2", "", "2"}));
        RecordStore& store = Session::instance().store();
        if (itemInBin) {
            QVERIFY(store.selectTable("bank"));
            QVERIFY(store.firstRecord());
            // Moves entry 1 into the bin with 30 days, so the bin holds one item before the save.
            QVERIFY(binEntries(
                store, "alice", [&] { return store.readField(idFieldName()) == "1"; }, 30));
            QCOMPARE(binItemCount(store, "alice"), 1);
        }
        const Text before = s.registry();
        // Scripted replies for the yes/no question, used in order.
        s.messages.yesNoAnswers = answers;
        OpenWindow w;
        w.c().binDaysBox->setText(u("0"));

        w.clickSave();

        QCOMPARE(s.messages.questions,
                 asked ? QList<Text>{"回收站里还有 1 项。清空回收站并从此直接删除吗？"_t} : QList<Text>{});
        QCOMPARE(binItemCount(store, "alice"), savedAndEmptied ? 0 : 1);
        // 30 is what alice's binDays reads as when nothing is saved, because her section holds no
        // binDays key.
        QCOMPARE(readUserOptions("alice").binDays, savedAndEmptied ? 0 : 30);
        QCOMPARE(w.window.isVisible(), !savedAndEmptied);
        if (!savedAndEmptied) {
            QCOMPARE(s.registry(), before);
            QCOMPARE(QApplication::focusWidget(), w.c().binDaysBox);
        }
        QVERIFY(s.messages.messages.isEmpty());

        // Days already 0: saving again asks nothing, even with something in the bin.
        if (savedAndEmptied && itemInBin) {
            QVERIFY(store.selectTable("bank"));
            QVERIFY(store.firstRecord());
            QVERIFY(binEntries(
                store, "alice", [&] { return store.readField(idFieldName()) == "2"; }, 30));
            OpenWindow again;
            again.clickSave();
            QCOMPARE(s.messages.questions.size(), 1);
            QVERIFY(!again.window.isVisible());
        }
    }

    void savingAfterSignOutWritesNothing() {
        OptionsSession s;
        const Text before = s.registry();
        OpenWindow w;
        // Signing out while the window is open makes the save refuse with the sign-in message and
        // write nothing.
        signOut();
        w.type(u("5"), u("6"));
        w.clickSave();
        QCOMPARE(s.messages.messages, QList<Text>{"请先登录账号！"_t});
        QCOMPARE(s.registry(), before);
    }
};

// QTEST_MAIN creates the QApplication that the widgets, timers and focus checks need.
QTEST_MAIN(OptionsWindowTest)
#include "test_options_window.moc"
