// The lock and sleep signals through a real D-Bus: a private bus daemon stands in for the
// system bus, and a stand-in login manager on it answers GetSessionByPID and emits the signals.
#include "SignedInSession.h"
#include "handlers/SignIn.h"
#include "store/RecordStore.h"
#include "store/SharedState.h"
#include "vault/Session.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <sodium.h>

#include <atomic>

using namespace norvik;

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_3test");

// The login manager's Manager object, as far as the watch uses it.
class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Atomic because the slot writes it on serviceThread_ while the test body reads it on the main
    // thread. It stays 0 until the first GetSessionByPID call arrives.
    std::atomic<quint32> askedPid = 0;  // written on the stand-in's thread
public slots:
    // Exported through ExportAllSlots. It records the caller's pid and answers with kSessionPath,
    // whatever pid was asked.
    QDBusObjectPath GetSessionByPID(quint32 pid) {
        askedPid = pid;
        return QDBusObjectPath(kSessionPath);
    }
};

// Counts as signed in only while both a user name and a vault key are present. Clearing either one
// makes the sign-out rows pass.
bool signedIn() {
    return !shared().currentUser.userName.isEmpty() && recordStore().hasVaultKey();
}

}  // namespace

class LoginManagerBusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(sodium_init() >= 0);
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // --print-address=1 writes the private bus address to stdout, which is read as the first
        // line below.
        daemon_.start(daemon,
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(daemon_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine(), 10000);
        const QString address = QString::fromUtf8(daemon_.readLine().trimmed());
        QVERIFY(!address.isEmpty());
        // Before anything in this process asks for the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

        // The stand-in answers from a thread of its own: the watch's calls block without an
        // event loop, as they must inside the sign-in handler.
        serviceThread_.start();
        // Moved before registerObject, so incoming method calls are queued to serviceThread_'s
        // event loop instead of the blocked main thread.
        manager_.moveToThread(&serviceThread_);
        // A separately named connection owns the login manager's well-known name. The watch's
        // system-bus connection is a different client that reaches it through the daemon.
        login1_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("login1")));
        QVERIFY(login1_->isConnected());
        QVERIFY(login1_->registerObject(kManagerPath, &manager_, QDBusConnection::ExportAllSlots));
        QVERIFY(login1_->registerService(kLogin1));
    }

    void cleanupTestCase() {
        // Disconnects by the connection name given at connectToBus, and only if the connection was
        // made.
        if (login1_)
            QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
        serviceThread_.quit();
        serviceThread_.wait();
        daemon_.kill();
        daemon_.waitForFinished();
    }

    void signalsOfTheLoginManagerSignOut_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<bool>("signsOut");
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
        // Builds PropertiesChanged arguments: the interface name, a map of changed properties
        // holding LockedHint, and an empty list of invalidated properties.
        const auto changed = [&](bool locked) {
            return QVariantList{session, QVariantMap{{QStringLiteral("LockedHint"), locked}}, QStringList()};
        };
        // The first three rows must leave the session signed in: sleep ending, unlocking, and a
        // lock of a different session. The last three must sign out.
        QTest::newRow("woke up") << kManagerPath << manager << QStringLiteral("PrepareForSleep") << QVariantList{false}
                                 << false;
        QTest::newRow("unlocked") << kSessionPath << properties << QStringLiteral("PropertiesChanged") << changed(false)
                                  << false;
        QTest::newRow("another session locks") << QStringLiteral("/org/freedesktop/login1/session/c9") << session
                                               << QStringLiteral("Lock") << QVariantList() << false;
        QTest::newRow("Lock") << kSessionPath << session << QStringLiteral("Lock") << QVariantList() << true;
        QTest::newRow("PrepareForSleep") << kManagerPath << manager << QStringLiteral("PrepareForSleep")
                                         << QVariantList{true} << true;
        QTest::newRow("LockedHint") << kSessionPath << properties << QStringLiteral("PropertiesChanged")
                                    << changed(true) << true;
    }
    void signalsOfTheLoginManagerSignOut() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QVariantList, arguments);
        QFETCH(bool, signsOut);
        test::SignedInSession s;
        QVERIFY(test::writeFileBytes(s.dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\n"));
        // begin starts the watch, and its blocking GetSessionByPID call has already been answered
        // when the next line reads askedPid.
        Session::instance().begin(s.userName, Text());
        QCOMPARE(manager_.askedPid.load(), quint32(QCoreApplication::applicationPid()));

        // Sent from the login1 connection, so the signal's sender is the owner of
        // org.freedesktop.login1.
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(arguments);
        QVERIFY(login1_->send(signal));

        if (signsOut) {
            // Sign-out happens when the signal is delivered, so the check polls for up to 10 s.
            QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), 10000);
            // The last two log lines must be the automatic-sign-out notice for alice followed by
            // the sign-out message.
            QCOMPARE(test::logMessages().mid(test::logMessages().size() - 2),
                     (QList<Text>{"屏幕已锁定，已自动注销 - alice"_t, "账号注销成功"_t}));
        } else {
            // Waits 300 ms so that a wrongly handled signal has time to sign out before the check.
            QTest::qWait(300);
            QVERIFY(signedIn());
        }
        // Ends the session so the next data row's begin starts a fresh watch.
        Session::instance().end();
    }

private:
    QProcess daemon_;
    QThread serviceThread_;
    FakeManager manager_;
    // Held by pointer because the connection can only be made once the daemon has printed its
    // address.
    std::unique_ptr<QDBusConnection> login1_;
};

QTEST_MAIN(LoginManagerBusTest)
#include "test_login_manager_bus.moc"
