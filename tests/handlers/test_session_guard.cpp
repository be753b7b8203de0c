#include "SignedInSession.h"
#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "handlers/Categories.h"
#include "desktop/Clipboard.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/FindEntries.h"
#include "handlers/ImportExport.h"
#include "handlers/OwnWindows.h"
#include "handlers/SessionGuard.h"
#include "handlers/SignIn.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/AccountWindow.h"
#include "ui/FindWindow.h"
#include "ui/GeneratorWindow.h"
#include "ui/OptionsWindow.h"
#include "ui/StandardMessageService.h"
#include "vault/Session.h"
#include "desktop/IdleWatch.h"
#include "desktop/ScreenLockListener.h"

#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sodium.h>

using namespace std::chrono_literals;
using namespace norvik;

namespace {

const Text kIdleLine = "长时间未操作，已自动注销 - alice"_t;
const Text kLockLine = "屏幕已锁定，已自动注销 - alice"_t;
const Text kSignedOutLine = "账号注销成功"_t;

bool signedIn() {
    return !shared().currentUser.userName.isEmpty() && recordStore().hasVaultKey();
}

// The last n lines of the log.
QList<Text> lastLines(qsizetype n) {
    const QList<Text> lines = test::logMessages();
    return lines.mid(std::max<qsizetype>(0, lines.size() - n));
}

// A signed-in alice whose registry holds the options lines given, with the watch started as
// a successful sign-in starts it.
struct GuardedSession : test::SignedInSession {
    explicit GuardedSession(const Text& optionLines = Text()) {
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\n" + optionLines));
        Session::instance().begin(userName, Text());
    }
    ~GuardedSession() {
        SessionGuard::instance().overrideIdleLimit(std::nullopt);
        Session::instance().end();
    }
};

// The three ways a sign-out comes: the idle limit runs out on the injected clock, the screen
// locks, the machine goes to sleep.
enum class Trigger { Idle, Lock, Sleep };

// Drives the guard's clock by hand for as long as it lives.
struct ManualClock {
    qint64 now = 1'000'000;
    ManualClock() {
        SessionGuard::instance().idleWatch().overrideClock([this] { return now; });
    }
    ~ManualClock() { SessionGuard::instance().idleWatch().overrideClock(nullptr); }
    void fire(Trigger trigger) {
        SessionGuard& guard = SessionGuard::instance();
        switch (trigger) {
        case Trigger::Idle:
            now += 11 * 60 * 1000;  // past the default ten minutes
            guard.checkIdle();
            break;
        case Trigger::Lock: guard.onScreenLocked(); break;
        case Trigger::Sleep: guard.screenLockListener().onPrepareForSleep(true); break;
        }
    }
};

// What is open when the sign-out comes.
enum class Opened {
    Export,
    Message,
    Input,
    Password,
    Question,
    OpenFile,
    SaveFile,
    ReplaceQuestion,
    Account,
    Options,
    Popup,
    Generator,
    Find
};

Text reasonLine(Trigger trigger) {
    return trigger == Trigger::Idle ? kIdleLine : kLockLine;
}

// The window of ours in front: a popup, a modal window, or else the find window.
QWidget* frontWindow() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return mainControls().window ? mainControls().window->findChild<FindWindow*>() : nullptr;
}

// An input box that runs an event loop of its own, but no window, for a while before it answers;
// `whileOpen` looks at the program at that moment.
class SlowInputBoxes : public test::ScriptedMessageService {
public:
    std::chrono::milliseconds openFor{0};
    std::function<void()> whileOpen;

    bool inputText(const Text& prompt, Text& text) override {
        QEventLoop loop;
        QTimer::singleShot(openFor, &loop, &QEventLoop::quit);
        loop.exec();
        if (whileOpen)
            whileOpen();
        return ScriptedMessageService::inputText(prompt, text);
    }
};

QString textIn(const QWidget* box) {
    if (const auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    return qobject_cast<const QPlainTextEdit*>(box)->toPlainText();
}

// Records every window shown.
class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QStringList kinds;  // class names

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            kinds << QString::fromLatin1(watched->metaObject()->className());
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Opened)

class SessionGuardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void idleSessionIsSignedOutWithItsReason() {
        GuardedSession s;
        QVERIFY(s.addCategories({"bank"}));
        QVERIFY(test::SignedInSession::store("bank", {"acct", "pw-idle", "note", "1"}));
        reloadEntries("bank", false);
        test::pickRow(0);
        copyPassword();
        SessionGuard::instance().overrideIdleLimit(300ms);

        QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), 10000);

        QCOMPARE(lastLines(2), (QList<Text>{kIdleLine, kSignedOutLine}));
        QVERIFY(shared().entryCache.empty());
        QCOMPARE(mainControls().entryModel->rowCount(), 0);
        QCOMPARE(textOf(mainControls().entryPasswordBox), Text());
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QVERIFY(!SessionGuard::instance().isActive());
    }

    // Keys typed into Norvik's window keep the session and reach their box undelayed.
    void inputKeepsTheSessionAndIsNotSwallowed() {
        GuardedSession s;
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        QLineEdit* box = mainControls().entryAccountBox;
        box->setFocus();
        SessionGuard::instance().overrideIdleLimit(1500ms);

        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(box, Qt::Key_A);
            QCOMPARE(box->text().size(), i + 1);
            QTest::qWait(100);
        }

        QVERIFY(signedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), 10000);  // and once the keys stop, it signs out
        QCOMPARE(lastLines(2), (QList<Text>{kIdleLine, kSignedOutLine}));
    }

    // The idle limit runs out while a handler is at work in an event loop that is no window of
    // ours (nothing there to close): the handler finishes first, then the sign-out runs.
    void idleSignOutWaitsForTheOpenInputBox() {
        test::TempProgramDir dir;
        SlowInputBoxes boxes;
        auto window = std::make_unique<MainWindow>();
        shared().currentUser.userName = "alice";
        recordStore().setVaultKey(VaultKey::generate());
        QVERIFY(makeDirectory(dir.file("alice")));
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\n"));
        Session::instance().begin("alice", Text());
        SessionGuard::instance().overrideIdleLimit(200ms);
        boxes.openFor = 1000ms;
        bool signedInWhileOpen = false;
        boxes.whileOpen = [&] { signedInWhileOpen = signedIn(); };
        boxes.scriptInputs({Text("mail")});

        addCategory();

        QVERIFY(signedInWhileOpen);
        QVERIFY(QFileInfo::exists(dir.nativeFile("alice/mail.edb")));  // the handler ran to its end
        QVERIFY(SessionGuard::instance().pendingSignOut() == SessionGuard::Reason::Idle);
        QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), 10000);
        QCOMPARE(lastLines(2), (QList<Text>{kIdleLine, kSignedOutLine}));
        SessionGuard::instance().overrideIdleLimit(std::nullopt);
        window.reset();
    }

    // The receiving slots are called directly (no login manager on a test machine).
    void lockAndSleepSignOutAtOnce_data() {
        QTest::addColumn<int>("signal");  // 0 Lock, 1 PrepareForSleep(true), 2 LockedHint true
        QTest::newRow("Lock") << 0;
        QTest::newRow("PrepareForSleep") << 1;
        QTest::newRow("LockedHint") << 2;
    }
    void lockAndSleepSignOutAtOnce() {
        QFETCH(int, signal);
        GuardedSession s;
        SessionGuard& guard = SessionGuard::instance();
        switch (signal) {
        case 0: guard.onScreenLocked(); break;
        case 1: guard.screenLockListener().onPrepareForSleep(true); break;
        default:
            guard.screenLockListener().onSessionPropertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                                                  {{QStringLiteral("LockedHint"), true}}, {});
        }
        QVERIFY(!signedIn());
        QCOMPARE(lastLines(2), (QList<Text>{kLockLine, kSignedOutLine}));
    }

    void lockSignalsThatMeanNoLockChangeNothing() {
        GuardedSession s;
        SessionGuard& guard = SessionGuard::instance();
        const QList<Text> before = test::logMessages();
        guard.screenLockListener().onPrepareForSleep(false);  // woke up
        guard.screenLockListener().onSessionPropertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                                              {{QStringLiteral("LockedHint"), false}}, {});
        guard.screenLockListener().onSessionPropertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                                              {{QStringLiteral("Active"), true}}, {});
        QVERIFY(signedIn());
        QCOMPARE(test::logMessages(), before);
    }

    void lockWithTheOptionOffKeepsTheSession() {
        GuardedSession s("signOutOnScreenLock=0\r\n");
        SessionGuard::instance().onScreenLocked();
        QVERIFY(signedIn());
        QVERIFY(!SessionGuard::instance().pendingSignOut());
    }

    void lockWhileSignedOutDoesNothing() {
        GuardedSession s;
        signOut();
        const QList<Text> before = test::logMessages();
        SessionGuard::instance().onScreenLocked();
        QCOMPARE(test::logMessages(), before);
    }

    // Whatever of ours is open when the sign-out comes closes as cancelled at once; the handler
    // that opened it returns first, still signed in, and the sign-out follows without any input.
    void signOutClosesWhateverIsOpen_data() {
        QTest::addColumn<Opened>("open");
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<bool>("handlerWaits");  // the handler runs the window's event loop
        QTest::newRow("export's password prompt left open") << Opened::Export << Trigger::Idle << true;
        QTest::newRow("message box") << Opened::Message << Trigger::Lock << true;
        QTest::newRow("input box") << Opened::Input << Trigger::Sleep << true;
        QTest::newRow("password box") << Opened::Password << Trigger::Idle << true;
        QTest::newRow("yes/no question") << Opened::Question << Trigger::Lock << true;
        QTest::newRow("file dialog to open") << Opened::OpenFile << Trigger::Sleep << true;
        QTest::newRow("file dialog to save") << Opened::SaveFile << Trigger::Idle << true;
        QTest::newRow("file dialog's question whether to replace") << Opened::ReplaceQuestion << Trigger::Lock << true;
        QTest::newRow("AccountWindow") << Opened::Account << Trigger::Lock << true;
        QTest::newRow("选项") << Opened::Options << Trigger::Sleep << true;
        QTest::newRow("popup menu yj") << Opened::Popup << Trigger::Idle << true;
        QTest::newRow("生成密码") << Opened::Generator << Trigger::Lock << false;
        QTest::newRow("查找") << Opened::Find << Trigger::Sleep << false;
    }
    void signOutClosesWhateverIsOpen() {
        QFETCH(Opened, open);
        QFETCH(Trigger, trigger);
        QFETCH(bool, handlerWaits);
        GuardedSession s;
        QVERIFY(s.ready());
        ManualClock clock;
        s.window->show();
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        StandardMessageService standard;
        if (open >= Opened::Message && open <= Opened::ReplaceQuestion)
            setMessageService(&standard);  // the real boxes

        QPointer<QWidget> window;
        bool fired = false, closedAtOnce = false, signedInAfterTrigger = false;
        const auto fire = [&] {
            window = frontWindow();
            if (!window || !window->isVisible())
                return;
            clock.fire(trigger);
            fired = true;
            closedAtOnce = !window || !window->isVisible();
            signedInAfterTrigger = signedIn();
            // What the sign-out left open fails the checks below; closed here so the test ends.
            for (int n = 0; n < 4; ++n)
                if (QWidget* open = frontWindow(); open && open->isVisible() && open != mainControls().window)
                    open->close();
        };
        const QString existing = s.dir.nativeFile("alice/existing.csv");
        QVERIFY(test::writeFileBytes(existing, "x"));
        if (open == Opened::ReplaceQuestion) {
            // The save dialog asks whether to replace the file chosen, from a box of Qt's own.
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                dialog->selectFile(existing);
                QTimer::singleShot(0, fire);
                static_cast<QDialog*>(dialog)->accept();  // as its own button does
            });
        } else {
            QTimer::singleShot(0, fire);
        }

        bool answered = false;  // what a box returned
        Text text;
        QString path;
        switch (open) {
        case Opened::Export:
            s.messages.staysOpen = {test::ScriptedMessageService::Box::Password};
            s.messages.passwordAnswers = {Text("Pw-never-typed")};
            exportEntries();
            QCOMPARE(s.messages.passwordPrompts.size(), 1);
            QVERIFY(s.messages.questions.isEmpty());  // the handler went no further
            break;
        case Opened::Message: messages().showMessage("信息"_t); break;
        case Opened::Input: answered = messages().inputText("请输入分类名称"_t, text); break;
        case Opened::Password: answered = messages().inputPassword("请输入当前账号的登录密码"_t, text); break;
        case Opened::Question: answered = messages().askYesNo("确定要导出吗？"_t); break;
        case Opened::OpenFile: answered = messages().chooseOpenFile("导入"_t, "CSV 文件 (*.csv)"_t, path); break;
        case Opened::SaveFile:
        case Opened::ReplaceQuestion:
            answered = messages().chooseSaveFile("导出"_t, s.dir.nativeFile("out.csv"), "CSV 文件 (*.csv)"_t, path);
            break;
        case Opened::Account: MainWindow::openAccountWindow(0); break;
        case Opened::Options: {
            QAction* item = nullptr;
            for (QAction* action : s.window->findChild<QMenu*>(QStringLiteral("yj"))->actions())
                if (action->text() == QString::fromUtf8("选项…"))
                    item = action;
            QVERIFY(item);
            item->trigger();
            break;
        }
        case Opened::Popup:
            QVERIFY(QMetaObject::invokeMethod(s.window.get(), "onCategoryListRightPressed",
                                              Q_ARG(QPoint, s.window->geometry().center())));
            break;
        case Opened::Generator: QTest::keyClick(mainControls().entryList, Qt::Key_G, Qt::ControlModifier); break;
        case Opened::Find: QTest::keyClick(mainControls().entryList, Qt::Key_F, Qt::ControlModifier); break;
        }
        const bool signedInOnReturn = signedIn();
        setMessageService(&s.messages);

        QTRY_VERIFY(fired);
        QVERIFY(closedAtOnce);
        QVERIFY(!answered);
        QVERIFY(path.isEmpty() && text.isEmpty());
        QVERIFY(signedInOnReturn);
        // No sign-out inside a handler: only where none waits on a window is it done at once.
        QCOMPARE(signedInAfterTrigger, handlerWaits);
        QTRY_VERIFY(!signedIn());
        QCOMPARE(lastLines(2), (QList<Text>{reasonLine(trigger), kSignedOutLine}));
        QVERIFY(!window || !window->isVisible());
        QVERIFY(!QApplication::activeModalWidget() && !QApplication::activePopupWidget());
        QVERIFY(!SessionGuard::instance().pendingSignOut());
    }

    // "添加分类" asks again after "分类名已存在！": while the sign-out waits, the second prompt
    // answers as cancelled without being shown, so the handler returns.
    void aBoxAskedWhileTheSignOutWaitsIsCancelledAtOnce() {
        GuardedSession s;
        QVERIFY(s.ready());
        QVERIFY(s.addCategories({"bank"}));
        ManualClock clock;
        s.messages.prompts.clear();
        s.messages.staysOpen = {test::ScriptedMessageService::Box::Message};
        bool leftOpen = false;
        s.messages.whileOpen = [&](test::ScriptedMessageService::Box) {
            clock.fire(Trigger::Lock);
            if (QWidget* open = QApplication::activeModalWidget()) {  // fails below; closed so the test ends
                leftOpen = true;
                open->close();
            }
        };
        s.messages.scriptInputs({Text("bank"), Text("mail")});

        addCategory();

        QVERIFY(!leftOpen);
        QCOMPARE(s.messages.messages, QList<Text>{"分类名已存在！"_t});
        QCOMPARE(s.messages.prompts, QList<Text>{"请输入分类名称"_t});
        QVERIFY(!QFileInfo::exists(s.dir.nativeFile("alice/mail.edb")));
        QVERIFY(signedIn());
        QTRY_VERIFY(!signedIn());
        QCOMPARE(lastLines(2), (QList<Text>{kLockLine, kSignedOutLine}));
    }

    // A window of ours shown while a sign-out waits closes as cancelled as soon as it is up, by
    // itself: no watch runs here that could close it later.
    void aWindowShownWhileASignOutWaitsClosesAsCancelled_data() {
        QTest::addColumn<Opened>("open");
        QTest::addColumn<QString>("kind");
        QTest::newRow("AccountWindow") << Opened::Account << QStringLiteral("norvik::AccountWindow");
        QTest::newRow("选项") << Opened::Options << QStringLiteral("norvik::OptionsWindow");
        QTest::newRow("生成密码") << Opened::Generator << QStringLiteral("norvik::GeneratorWindow");
        QTest::newRow("input box") << Opened::Input << QStringLiteral("norvik::InputBox");
        QTest::newRow("message box") << Opened::Message << QStringLiteral("QMessageBox");
        QTest::newRow("file dialog") << Opened::OpenFile << QStringLiteral("QFileDialog");
    }
    void aWindowShownWhileASignOutWaitsClosesAsCancelled() {
        QFETCH(Opened, open);
        QFETCH(QString, kind);
        test::SignedInSession s;
        QVERIFY(s.ready());
        StandardMessageService standard;  // called directly: the handlers' boxes answer at once
        ShownWindows shown;
        // Should the window stay open, the test closes it itself, late, and fails below.
        bool closedByTest = false;
        QTimer safetyNet;
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [&] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                closedByTest = true;
                open->close();
            }
        });
        safetyNet.start(5000);
        struct Pending {
            Pending() { setSignOutPending(true); }
            ~Pending() { setSignOutPending(false); }
        } pending;

        bool answered = false;
        Text text;
        QString path;
        switch (open) {
        case Opened::Account: MainWindow::openAccountWindow(1); break;
        case Opened::Options: {
            OptionsWindow window;
            answered = window.exec() == QDialog::Accepted;
            break;
        }
        case Opened::Generator: {
            QVERIFY(QMetaObject::invokeMethod(s.window.get(), "onGeneratorChosen"));
            QPointer<GeneratorWindow> generator = s.window->findChild<GeneratorWindow*>();
            QVERIFY(generator);
            QTRY_VERIFY(!generator);  // closed, and so deleted
            break;
        }
        case Opened::Input: answered = standard.inputText("请输入分类名称"_t, text); break;
        case Opened::Message: standard.showMessage("信息"_t); break;
        case Opened::OpenFile: answered = standard.chooseOpenFile("导入"_t, "CSV 文件 (*.csv)"_t, path); break;
        default: QFAIL("no such row");
        }
        QVERIFY(!closedByTest);
        QVERIFY(!answered);
        QVERIFY(text.isEmpty() && path.isEmpty());
        QVERIFY2(shown.kinds.contains(kind), qPrintable(shown.kinds.join(QLatin1Char(' '))));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Once per sign-in, through the real sign-in handler.
    void memoryThatCannotBeLockedIsReportedAtSignIn_data() {
        QTest::addColumn<bool>("lockFailed");
        QTest::newRow("locked") << false;
        QTest::newRow("not locked") << true;
    }
    void memoryThatCannotBeLockedIsReportedAtSignIn() {
        QFETCH(bool, lockFailed);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(writeUserCredential("alice", "Pw-mem-1", newVaultKey()));
        QVERIFY(makeDirectory(dir.file("alice")));
        MainWindow window;
        loadUserList();
        overrideMemoryLockCheck(lockFailed ? +[] { return true; } : +[] { return false; });
        const Text warning = "无法锁定内存，密钥可能被写入交换区"_t;

        for (int round = 0; round < 2; ++round) {
            setTextOf(mainControls().signInPasswordBox, "Pw-mem-1");
            signIn();
            QVERIFY(signedIn());
            QCOMPARE(test::logMessages().count(warning), lockFailed ? round + 1 : 0);
            if (lockFailed)  // after the sign-in's own line: cause, then what it left to say
                QCOMPARE(lastLines(2), (QList<Text>{"登录成功 - alice"_t, warning}));
            signOut();
        }
        QVERIFY(service.messages.isEmpty());
        overrideMemoryLockCheck(nullptr);
    }

    // Nothing a signed-out user typed can come back with Ctrl+Z, whichever way the sign-out came.
    void signOutLeavesNothingToUndo_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("how");  // 0 by hand, else the Trigger + 1
        const auto u = [](const char* name) { return QString::fromUtf8(name); };
        QTest::newRow("sign-in password, by hand") << u("编辑框1") << 0;
        QTest::newRow("entry account, by hand") << u("编辑框3") << 0;
        QTest::newRow("entry password, screen lock") << u("编辑框4") << int(Trigger::Lock) + 1;
        QTest::newRow("entry note, idle") << u("编辑框5") << int(Trigger::Idle) + 1;
        QTest::newRow("find box, by hand") << u("查找框") << 0;
        QTest::newRow("find box, idle") << u("查找框") << int(Trigger::Idle) + 1;
        QTest::newRow("find box, sleep") << u("查找框") << int(Trigger::Sleep) + 1;
    }
    void signOutLeavesNothingToUndo() {
        QFETCH(QString, box);
        QFETCH(int, how);
        GuardedSession s;
        QVERIFY(s.ready());
        ManualClock clock;
        s.window->show();
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        if (box == QString::fromUtf8("查找框"))
            QTest::keyClick(mainControls().entryList, Qt::Key_F, Qt::ControlModifier);
        QWidget* target = nullptr;
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->objectName() == box && widget->isVisible())
                target = widget;
        QVERIFY(target);
        target->activateWindow();
        target->setFocus();
        QTest::keyClicks(target, QStringLiteral("typed-secret"));
        QCOMPARE(textIn(target), QStringLiteral("typed-secret"));

        if (how == 0)
            signOut();
        else
            clock.fire(Trigger(how - 1));
        QVERIFY(!signedIn());

        QTest::keySequence(target, QKeySequence::Undo);
        QCOMPARE(textIn(target), QString());
    }
};

QTEST_MAIN(SessionGuardTest)
#include "test_session_guard.moc"
