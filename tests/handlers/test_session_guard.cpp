#include "SignedInSession.h"
#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "handlers/Categories.h"
#include "handlers/Clipboard.h"
#include "handlers/Controls.h"
#include "handlers/EntryList.h"
#include "handlers/EntryListModel.h"
#include "handlers/SessionGuard.h"
#include "handlers/SignIn.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "store/UserRegistry.h"
#include "ui/AccountWindow.h"

#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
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
        startSessionGuard(userName);
    }
    ~GuardedSession() {
        SessionGuard::instance().overrideIdleLimit(std::nullopt);
        stopSessionGuard();
    }
};

// An input box that stays open (running its own event loop, as a real modal box does) for a
// while before it answers; `whileOpen` looks at the program at that moment.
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

}  // namespace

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

    // The idle limit runs out while an input box is open: the handler finishes first.
    void idleSignOutWaitsForTheOpenInputBox() {
        test::TempProgramDir dir;
        SlowInputBoxes boxes;
        auto window = std::make_unique<MainWindow>();
        shared().currentUser.userName = "alice";
        recordStore().setVaultKey(VaultKey::generate());
        QVERIFY(makeDirectory(dir.file("alice")));
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\n"));
        startSessionGuard("alice");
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
        case 1: guard.onPrepareForSleep(true); break;
        default:
            guard.onSessionPropertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                             {{QStringLiteral("LockedHint"), true}}, {});
        }
        QVERIFY(!signedIn());
        QCOMPARE(lastLines(2), (QList<Text>{kLockLine, kSignedOutLine}));
    }

    void lockSignalsThatMeanNoLockChangeNothing() {
        GuardedSession s;
        SessionGuard& guard = SessionGuard::instance();
        const QList<Text> before = test::logMessages();
        guard.onPrepareForSleep(false);  // woke up
        guard.onSessionPropertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
                                         {{QStringLiteral("LockedHint"), false}}, {});
        guard.onSessionPropertiesChanged(QStringLiteral("org.freedesktop.login1.Session"),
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

    // A modal window is open (AccountWindow): the lock waits until it is closed.
    void lockWaitsForTheOpenModalWindow() {
        GuardedSession s;
        auto account = std::make_unique<AccountWindow>();
        account->show();
        QVERIFY(QTest::qWaitForWindowExposed(account.get()));

        SessionGuard::instance().onScreenLocked();
        QVERIFY(signedIn());
        QVERIFY(SessionGuard::instance().pendingSignOut() == SessionGuard::Reason::ScreenLocked);
        QTest::qWait(500);
        QVERIFY(signedIn());

        account->close();
        QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), 10000);
        QCOMPARE(lastLines(2), (QList<Text>{kLockLine, kSignedOutLine}));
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
        SessionGuard::instance().overrideMemoryLockCheck(lockFailed ? +[] { return true; } : +[] { return false; });
        const Text warning = "无法锁定内存，密钥可能被写入交换区"_t;

        for (int round = 0; round < 2; ++round) {
            setTextOf(mainControls().signInPasswordBox, "Pw-mem-1");
            signIn();
            QVERIFY(signedIn());
            QCOMPARE(test::logMessages().count(warning), lockFailed ? round + 1 : 0);
            signOut();
        }
        QVERIFY(service.messages.isEmpty());
        SessionGuard::instance().overrideMemoryLockCheck(nullptr);
    }

    // Nothing a signed-out user typed can come back with Ctrl+Z.
    void signOutLeavesNothingToUndo() {
        GuardedSession s;
        s.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        const MainControls& c = mainControls();
        const QList<QWidget*> boxes{c.signInPasswordBox, c.entryAccountBox, c.entryPasswordBox, c.entryNoteBox};
        for (QWidget* box : boxes) {
            box->setFocus();
            QTest::keyClicks(box, QStringLiteral("typed-secret"));
        }

        signOut();

        for (QWidget* box : boxes) {
            box->setFocus();
            QTest::keySequence(box, QKeySequence::Undo);
            const QString text = qobject_cast<QLineEdit*>(box) ? qobject_cast<QLineEdit*>(box)->text()
                                                               : qobject_cast<QPlainTextEdit*>(box)->toPlainText();
            QCOMPARE(text, QString());
        }
    }
};

QTEST_MAIN(SessionGuardTest)
#include "test_session_guard.moc"
