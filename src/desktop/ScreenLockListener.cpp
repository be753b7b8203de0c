#include "desktop/ScreenLockListener.h"

#include <QCoreApplication>

#if defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <windows.h>
#include <wtsapi32.h>
#endif
#if defined(NORVIK_LOGIN_MANAGER_BUS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#endif

namespace norvik {

namespace {

const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

#if defined(NORVIK_LOGIN_MANAGER_BUS)
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kBusTimeoutMs = 1000;

QVariant firstReplyArgument(QDBusConnection& bus, const QDBusMessage& call) {
    // Blocks without running the event loop, so no other handler can run meanwhile.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first();
}

// The object path of this process's login session; "" when the login manager knows none.
QString ownSessionPath(QDBusConnection& bus) {
    QDBusMessage byPid =
        QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManagerInterface, QStringLiteral("GetSessionByPID"));
    byPid << quint32(QCoreApplication::applicationPid());
    if (const QVariant path = firstReplyArgument(bus, byPid); path.canConvert<QDBusObjectPath>())
        return path.value<QDBusObjectPath>().path();
    // Started outside a session (from a user service, say): the session logind picks for the
    // caller. Its signals come from its real path, so the "auto" alias is only asked for its Id.
    QDBusMessage getId =
        QDBusMessage::createMethodCall(kLogin1, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    getId << kSessionInterface << QStringLiteral("Id");
    const QString id = firstReplyArgument(bus, getId).value<QDBusVariant>().variant().toString();
    if (id.isEmpty())
        return QString();
    QDBusMessage byId =
        QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManagerInterface, QStringLiteral("GetSession"));
    byId << id;
    const QVariant path = firstReplyArgument(bus, byId);
    return path.canConvert<QDBusObjectPath>() ? path.value<QDBusObjectPath>().path() : QString();
}
#endif

#if defined(Q_OS_WIN)
// Windows tells a registered window that the session locked, and every top-level window that
// the machine is about to sleep. The listener is told later from the event loop, so whoever
// hears it decides there whether it may act now.
class WindowsSessionEvents : public QAbstractNativeEventFilter {
public:
    QPointer<ScreenLockListener> listener;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || !listener)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if ((msg->message == WM_WTSSESSION_CHANGE && msg->wParam == WTS_SESSION_LOCK) ||
            (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMSUSPEND))
            QMetaObject::invokeMethod(listener.data(), "onLock", Qt::QueuedConnection);
        return false;
    }
};

WindowsSessionEvents& windowsEvents() {
    static WindowsSessionEvents events;
    return events;
}
#endif

}  // namespace

ScreenLockListener::ScreenLockListener(QObject* parent) : QObject(parent) {}

ScreenLockListener::~ScreenLockListener() {
#if defined(Q_OS_WIN)
    if (listening_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(&windowsEvents());
#endif
}

void ScreenLockListener::onLock() {
    emit locked();
}

void ScreenLockListener::onPrepareForSleep(bool goingToSleep) {
    if (goingToSleep)
        emit locked();
}

void ScreenLockListener::onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                    const QStringList&) {
    if (interfaceName == kSessionInterface && changed.value(QStringLiteral("LockedHint")).toBool())
        emit locked();
}

void ScreenLockListener::listen([[maybe_unused]] const std::function<quintptr()>& nativeWindow) {
    if (listening_)
        return;
    listening_ = true;  // one try per run: without a bus there is just no lock signal
#if defined(Q_OS_WIN)
    windowsEvents().listener = this;
    QCoreApplication::instance()->installNativeEventFilter(&windowsEvents());
    if (const quintptr window = nativeWindow ? nativeWindow() : 0)
        WTSRegisterSessionNotification(reinterpret_cast<HWND>(window), NOTIFY_FOR_THIS_SESSION);
#endif
#if defined(NORVIK_LOGIN_MANAGER_BUS)
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(kLogin1, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
    const QString session = ownSessionPath(bus);
    if (session.isEmpty())
        return;
    bus.connect(kLogin1, session, kSessionInterface, QStringLiteral("Lock"), this, SLOT(onLock()));
    // Desktops that lock by themselves report it through the session's LockedHint.
    bus.connect(kLogin1, session, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
#endif
}

}  // namespace norvik
