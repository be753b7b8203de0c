// What start-up and the end of the program do to the files: nothing is created, nothing saved.
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"

#include "crypto/CredentialSeal.h"
#include "store/UserRegistry.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <new>
#include <stdexcept>

using namespace norvik;

namespace {

// Each value names the one start-up step that aFailedStartIsReportedAndEndsAtOnce breaks. The
// switch in that test replaces only that step in its StartupSteps copy, so every other step stays
// real.
enum class Failing { Crypto, SharedRecordsOutOfMemory, WindowOutOfMemory, WindowThrows, WindowBuiltThenThrows };

}  // namespace

// Registers Failing as a Qt meta-type, so QTest::addColumn<Failing> and QFETCH can carry it in the
// data rows.
Q_DECLARE_METATYPE(Failing)

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test. It sets cheap password-hashing parameters, the same values used
    // later to seal alice's key, so sealing and signing in stay fast.
    void initTestCase() { setPwhashParamsForTest(PwhashParams{1, 8 * 1024 * 1024}); }

    void startWithoutRegistryCreatesNothing() {
        // Gives each test its own program folder. The test later checks that this folder still
        // holds nothing.
        test::TempProgramDir dir;
        // Collects every message text the program shows, in order, in messages.
        test::ScriptedMessageService messages;
        {
            // The window lives in this inner scope, so it is destroyed before the folder and the
            // controls are checked below.
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // With no registry file there are no users to list, so the box is empty and its
            // current index is -1, Qt's value for no selection.
            QCOMPARE(mainControls().userBox->count(), 0);
            QCOMPARE(mainControls().userBox->currentIndex(), -1);
            QVERIFY(shared().currentUser.userName.isEmpty());
            QVERIFY(mainControls().activityLog->toPlainText().isEmpty());
            // A sign-in attempt asks for what is missing and touches no file.
            QTest::mouseClick(mainControls().signInButton, Qt::LeftButton);
            // Exactly one message is expected, the password prompt; a second message or a
            // different one fails the comparison.
            QCOMPARE(messages.messages, QList<Text>{"请填写密码！"_t});
            window.close();
        }
        // Hidden entries are counted too, so even a dot-file created at start-up would fail the
        // test.
        QVERIFY(QDir(dir.nativeFile("")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // mainControls() outlives the window, and its pointers read null once the window is gone.
        QVERIFY(mainControls().userBox == nullptr);  // the controls are gone with the window
    }

    void closingWhileSignedInSavesNothing() {
        test::TempProgramDir dir;
        test::ScriptedMessageService messages;
        // Creates alice's folder and her stored credential, sealed under the password "pw", so the
        // sign-in below can succeed.
        QVERIFY(makeDirectory(dir.file("alice")));
        QVERIFY(writeStoredCredential(
            "alice", sealVaultKey("pw", "alice", VaultKey::generate(), PwhashParams{1, 8 * 1024 * 1024})));
        // Both the entry names and the registry bytes are captured before the window exists, so
        // any write made later shows up in the comparisons after it closes.
        const QStringList before = QDir(dir.nativeFile("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QByteArray registry;
        {
            QFile f(dir.nativeFile("UserConfig.ini"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            registry = f.readAll();
        }
        {
            MainWindow window;
            window.show();
            QTest::keyClicks(mainControls().signInPasswordBox, QStringLiteral("pw"));
            QTest::mouseClick(mainControls().signInButton, Qt::LeftButton);
            QCOMPARE(shared().currentUser.userName, Text("alice"));
            // Escape is what closes the window here; the next check confirms it is hidden.
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(!window.isVisible());
            // No sign-out step runs on the way out.
            QVERIFY(!fromQString(mainControls().activityLog->toPlainText()).contains("账号注销成功"_t));
        }
        QCOMPARE(QDir(dir.nativeFile("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QFile f(dir.nativeFile("UserConfig.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), registry);
    }

    // The real steps with the event loop and the clean-up observed: the window is shown while the
    // loop runs, and gone before the clean-up, which runs once; the loop's code is the exit code.
    void aNormalRunEndsWithTheLoopsCodeAfterTheCleanUp() {
        test::TempProgramDir dir;
        test::ScriptedMessageService messages;
        // Only the event loop and the clean-up are replaced, so crypto start-up, shared records
        // and window creation all run for real.
        StartupSteps steps = programStartupSteps();
        QStringList ran;
        steps.runEventLoop = [&] {
            const bool shown = mainControls().window && mainControls().window->isVisible();
            ran << (shown ? QStringLiteral("loop, window shown") : QStringLiteral("loop"));
            // Any value other than 0 would do; 7 simply makes it visible that runProgram returns
            // the loop's own code.
            return 7;
        };
        steps.cleanUp = [&] {
            // Recording whether the window still exists shows that it was destroyed before the
            // clean-up ran.
            ran << (mainControls().window ? QStringLiteral("clean-up, window there") : QStringLiteral("clean-up"));
        };
        QCOMPARE(runProgram(steps), 7);
        // Exactly two entries, in this order, prove the loop and the clean-up each ran once, loop
        // first.
        QCOMPARE(ran, (QStringList{QStringLiteral("loop, window shown"), QStringLiteral("clean-up")}));
        QVERIFY(messages.messages.isEmpty());
    }

    // A failed start is reported in a message box and ends at once with a non-zero code: no
    // event loop, no exit clean-up, no window left.
    void aFailedStartIsReportedAndEndsAtOnce_data() {
        QTest::addColumn<Failing>("failing");
        QTest::addColumn<Text>("message");
        QTest::newRow("crypto library") << Failing::Crypto << "无法初始化加密库，程序无法启动。"_t;
        QTest::newRow("memory, shared records")
            << Failing::SharedRecordsOutOfMemory << "内存不足，无法创建程序数据，程序无法启动。"_t;
        QTest::newRow("memory, MainWindow")
            << Failing::WindowOutOfMemory << "内存不足，无法创建主窗口，程序无法启动。"_t;
        QTest::newRow("MainWindow throws") << Failing::WindowThrows << "无法创建主窗口，程序无法启动。"_t;
        QTest::newRow("MainWindow built, then memory runs out")
            << Failing::WindowBuiltThenThrows << "内存不足，无法创建主窗口，程序无法启动。"_t;
    }
    void aFailedStartIsReportedAndEndsAtOnce() {
        QFETCH(Failing, failing);
        QFETCH(Text, message);
        test::TempProgramDir dir;
        test::ScriptedMessageService messages;
        StartupSteps steps = programStartupSteps();
        QStringList ran;
        steps.runEventLoop = [&] {
            ran << QStringLiteral("loop");
            return 0;
        };
        steps.cleanUp = [&] { ran << QStringLiteral("clean-up"); };
        switch (failing) {
        case Failing::Crypto: steps.startCrypto = [] { return false; }; break;
        case Failing::SharedRecordsOutOfMemory: steps.makeSharedRecords = []() { throw std::bad_alloc(); }; break;
        case Failing::WindowOutOfMemory:
            steps.makeMainWindow = []() -> std::unique_ptr<QWidget> { throw std::bad_alloc(); };
            break;
        case Failing::WindowThrows:
            steps.makeMainWindow = []() -> std::unique_ptr<QWidget> { throw std::runtime_error("no display"); };
            break;
        case Failing::WindowBuiltThenThrows:
            // A real window is built and shown, then the lambda throws. The local unique_ptr
            // destroys the window while the exception unwinds, so the window is gone before
            // runProgram reports the failure.
            steps.makeMainWindow = []() -> std::unique_ptr<QWidget> {
                auto window = std::make_unique<MainWindow>();
                window->show();
                throw std::bad_alloc();
            };
            break;
        }
        bool windowShownAtReport = false;
        // Scans every top-level widget at the moment the message is shown; any visible one means
        // the report appeared with a window still up.
        messages.onMessage = [&](const Text&) {
            for (const QWidget* widget : QApplication::topLevelWidgets())
                windowShownAtReport = windowShownAtReport || widget->isVisible();
        };

        QVERIFY(runProgram(steps) != 0);

        QCOMPARE(messages.messages, QList<Text>{message});
        QVERIFY(ran.isEmpty());
        QVERIFY(!windowShownAtReport);
        QVERIFY(mainControls().window == nullptr);
    }
};

// QTEST_MAIN builds a QApplication, which MainWindow needs because it is a widget.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
