// What start-up and the end of the program do to the files: nothing is created, nothing saved.
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"

#include "crypto/CredentialSeal.h"
#include "store/UserRegistry.h"
#include "handlers/Controls.h"
#include "store/SharedState.h"
#include "platform/FileSystem.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace norvik;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setPwhashParamsForTest(PwhashParams{1, 8 * 1024 * 1024}); }

    void startWithoutRegistryCreatesNothing() {
        test::TempProgramDir dir;
        test::ScriptedMessageService messages;
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(mainControls().userBox->count(), 0);
            QCOMPARE(mainControls().userBox->currentIndex(), -1);
            QVERIFY(shared().currentUser.userName.isEmpty());
            QVERIFY(mainControls().activityLog->toPlainText().isEmpty());
            // A sign-in attempt asks for what is missing and touches no file.
            QTest::mouseClick(mainControls().signInButton, Qt::LeftButton);
            QCOMPARE(messages.messages, QList<Text>{"请填写密码！"_t});
            window.close();
        }
        QVERIFY(QDir(dir.nativeFile("")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(mainControls().userBox == nullptr);  // the controls are gone with the window
    }

    void closingWhileSignedInSavesNothing() {
        test::TempProgramDir dir;
        test::ScriptedMessageService messages;
        QVERIFY(makeDirectory(dir.file("alice")));
        QVERIFY(writeStoredCredential("alice", sealVaultKey("pw", "alice", VaultKey::generate(),
                                                            PwhashParams{1, 8 * 1024 * 1024})));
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
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
