// Where registration puts the data, in the build's own choice: beside the program (portable) or
// in the user's data folder (packaged). CMake builds this test twice, once with the core as
// configured and once with the packaged choice compiled in (NORVIK_DATA_HOME_USER).
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"
#include "handlers/Controls.h"
#include "handlers/Registration.h"
#include "platform/FileSystem.h"
#include "store/UserRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifndef NORVIK_DATA_HOME_USER
#define NORVIK_DATA_HOME_USER 0
#endif

using namespace norvik;

class DataHomeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The program names its data folder; the test program must use the same name.
        QCoreApplication::setApplicationName(QStringLiteral("Norvik"));
        QCOMPARE(dataInUserFolder(), NORVIK_DATA_HOME_USER != 0);
    }

    void registrationWritesIntoTheDataHome_data() {
        QTest::addColumn<bool>("shareExists");
        // A fresh account has no ~/.local/share yet; most have one, made by the desktop (0755).
        QTest::newRow("no user data folder yet") << false;
        QTest::newRow("user data folder exists") << true;
    }
    void registrationWritesIntoTheDataHome() {
        QFETCH(bool, shareExists);
        const test::UmaskScope umask(022);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString share = home.filePath(QStringLiteral("share"));
        if (shareExists)
            QVERIFY(QDir().mkpath(share));
        const bool hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(share));
        const auto restoreXdg = qScopeGuard([&] {
            if (hadXdg)
                qputenv("XDG_DATA_HOME", savedXdg);
            else
                qunsetenv("XDG_DATA_HOME");
        });

        test::TempProgramDir program;
        setDataDirectory(Text());  // the build's own choice, not the test's folder
        const QString userHome = share + QStringLiteral("/Norvik");
        const QString expected = NORVIK_DATA_HOME_USER ? userHome : program.nativeFile("");
        QCOMPARE(QDir::cleanPath(nativePath(dataDirectory())), QDir::cleanPath(expected));

        test::ScriptedMessageService service;
        QLineEdit account, password, confirm;
        account.setText(QStringLiteral("alice"));
        password.setText(QStringLiteral("Pass-1"));
        confirm.setText(QStringLiteral("Pass-1"));
        AccountControls controls;
        controls.accountBox = &account;
        controls.passwordBox = &password;
        controls.confirmBox = &confirm;
        registerUser(controls);
        QCOMPARE(service.messages, QList<Text>{"注册成功！"_t});

        QVERIFY(QFileInfo(expected + QStringLiteral("/UserConfig.ini")).isFile());
        QVERIFY(QFileInfo(expected + QStringLiteral("/alice")).isDir());
        QCOMPARE(test::permissionsOf(expected + QStringLiteral("/UserConfig.ini")), 0600);
        QCOMPARE(test::permissionsOf(expected + QStringLiteral("/alice")), 0700);
        QCOMPARE(listUserNames(), QList<Text>{"alice"});
        if (NORVIK_DATA_HOME_USER) {
            // Made by the program, owner-only; a folder that was there before is kept as it was.
            QCOMPARE(test::permissionsOf(userHome), 0700);
            QCOMPARE(test::permissionsOf(share), shareExists ? 0755 : 0700);
            QCOMPARE(QDir(program.nativeFile("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        } else {
            QVERIFY(!QFileInfo::exists(userHome));
            QCOMPARE(QFileInfo::exists(share), shareExists);
        }
    }
};

QTEST_MAIN(DataHomeTest)
#include "test_data_home.moc"
