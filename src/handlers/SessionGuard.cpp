#include "handlers/SessionGuard.h"

#include "crypto/SecretBuffer.h"
#include "handlers/ActivityLog.h"
#include "handlers/Clipboard.h"
#include "handlers/Controls.h"
#include "handlers/OwnWindows.h"
#include "handlers/SignIn.h"
#include "store/SharedState.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <time.h>
#endif
#if defined(Q_OS_WIN)
#include <QAbstractNativeEventFilter>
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

constexpr qint64 kLongestTickMs = 5000;
constexpr int kRetryMs = 50;  // how soon a sign-out held back by a running handler looks again

// Milliseconds on a clock that also runs while the machine sleeps, so a night of suspend
// counts as idle time.
qint64 nowMs() {
#if defined(Q_OS_LINUX)
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

#if defined(NORVIK_LOGIN_MANAGER_BUS)
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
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
    QDBusMessage byPid = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManagerInterface,
                                                        QStringLiteral("GetSessionByPID"));
    byPid << quint32(QCoreApplication::applicationPid());
    if (const QVariant path = firstReplyArgument(bus, byPid); path.canConvert<QDBusObjectPath>())
        return path.value<QDBusObjectPath>().path();
    // Started outside a session (from a user service, say): the session logind picks for the
    // caller. Its signals come from its real path, so the "auto" alias is only asked for its Id.
    QDBusMessage getId = QDBusMessage::createMethodCall(kLogin1, QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
    getId << kSessionInterface << QStringLiteral("Id");
    const QString id = firstReplyArgument(bus, getId).value<QDBusVariant>().variant().toString();
    if (id.isEmpty())
        return QString();
    QDBusMessage byId = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManagerInterface, QStringLiteral("GetSession"));
    byId << id;
    const QVariant path = firstReplyArgument(bus, byId);
    return path.canConvert<QDBusObjectPath>() ? path.value<QDBusObjectPath>().path() : QString();
}
#endif

#if defined(Q_OS_WIN)
// Windows tells a registered window that the session locked, and every top-level window that
// the machine is about to sleep. The guard is told later from the event loop, where it decides
// whether it may sign out now.
class WindowsSessionEvents : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if ((msg->message == WM_WTSSESSION_CHANGE && msg->wParam == WTS_SESSION_LOCK) ||
            (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMSUSPEND))
            QMetaObject::invokeMethod(&SessionGuard::instance(), "onScreenLocked", Qt::QueuedConnection);
        return false;
    }
};
#endif

}  // namespace

SessionGuard::SessionGuard(QObject* parent) : QObject(parent), tick_(new QTimer(this)) {
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::CoarseTimer);
    connect(tick_, &QTimer::timeout, this, &SessionGuard::checkIdle);
}

SessionGuard& SessionGuard::instance() {
    // Owned by the application, so its timer never outlives the event loop it runs in.
    static QPointer<SessionGuard> guard;
    if (!guard)
        guard = new SessionGuard(QCoreApplication::instance());
    return *guard;
}

void SessionGuard::overrideIdleLimit(std::optional<std::chrono::milliseconds> limit) {
    idleLimitOverride_ = limit;
    scheduleTick();
}

void SessionGuard::overrideMemoryLockCheck(bool (*check)()) {
    memoryLockCheck_ = check;
}

void SessionGuard::overrideClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
    lastInputMs_ = now();
    scheduleTick();
}

qint64 SessionGuard::now() const {
    return clock_ ? clock_() : nowMs();
}

void SessionGuard::setPending(std::optional<Reason> reason) {
    pending_ = reason;
    setSignOutPending(reason.has_value());
}

qint64 SessionGuard::idleLimitMs() const {
    if (idleLimitOverride_)
        return idleLimitOverride_->count();
    return qint64(options_.idleSignOutMinutes) * 60 * 1000;
}

void SessionGuard::start(const Text& userName) {
    options_ = readUserOptions(userName);
    userName_ = userName;
    active_ = true;
    setPending(std::nullopt);
    lastInputMs_ = now();
    // Handlers run at this depth of event loops; a deeper one means a modal box or window runs.
    baseLoopLevel_ = QThread::currentThread()->loopLevel();
    QCoreApplication::instance()->installEventFilter(this);
    listenToLoginManager();
    scheduleTick();

    // Not fatal, but not silent either: once per sign-in, after every key of the session exists.
    if ((memoryLockCheck_ ? memoryLockCheck_ : secretMemoryLockFailed)())
        appendLog("无法锁定内存，密钥可能被写入交换区"_t);
    emit optionsInForce(options_);
}

void SessionGuard::stop() {
    active_ = false;
    setPending(std::nullopt);
    wipeText(userName_);
    options_ = UserOptions();
    tick_->stop();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    clearSecretFromClipboard();
    if (place_)
        wipePlace(*place_);
    place_.reset();
    emit ended();
}

void SessionGuard::apply(const UserOptions& options) {
    options_ = options;
    lastInputMs_ = now();
    scheduleTick();
    emit optionsInForce(options_);
}

bool SessionGuard::eventFilter(QObject* watched, QEvent* event) {
    // Only a time stamp: the event goes on to its receiver unchanged and undelayed.
    if (isUserInput(event->type()))
        lastInputMs_ = now();
    return QObject::eventFilter(watched, event);
}

void SessionGuard::scheduleTick() {
    if (!active_) {
        tick_->stop();
        return;
    }
    if (pending_) {
        tick_->start(kRetryMs);
        return;
    }
    const qint64 limit = idleLimitMs();
    if (limit <= 0) {
        tick_->stop();
        return;
    }
    // Input only moves a time stamp; the timer wakes when the limit would run out without
    // further input, and at least every few seconds, so time spent asleep is noticed soon
    // after waking (the timer's own clock stops during sleep).
    const qint64 remaining = lastInputMs_ + limit - now();
    tick_->start(int(std::clamp<qint64>(remaining, 1, kLongestTickMs)));
}

void SessionGuard::checkIdle() {
    if (!active_)
        return;
    const qint64 limit = idleLimitMs();
    if (!pending_ && limit > 0 && now() - lastInputMs_ >= limit)
        setPending(Reason::Idle);
    if (pending_)
        request(*pending_);
    else
        scheduleTick();
}

void SessionGuard::onScreenLocked() {
    if (active_ && options_.signOutOnScreenLock)
        request(Reason::ScreenLocked);
}

void SessionGuard::onPrepareForSleep(bool goingToSleep) {
    if (goingToSleep)
        onScreenLocked();
}

void SessionGuard::onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                              const QStringList&) {
    if (interfaceName == QStringLiteral("org.freedesktop.login1.Session") &&
        changed.value(QStringLiteral("LockedHint")).toBool())
        onScreenLocked();
}

bool SessionGuard::mustWait() const {
    // Every modal box, window and popup menu runs an event loop of its own inside the handler
    // that opened it; the handler resumes only when that loop ends.
    return QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           QThread::currentThread()->loopLevel() > baseLoopLevel_;
}

void SessionGuard::request(Reason reason) {
    if (!pending_)
        setPending(reason);
    // Taken before any window closes: closing the find window as cancelled drops its query.
    if (!place_ && options_.resumeAfterSignOut)
        place_ = currentPlace();
    if (mustWait()) {
        // Nobody is there to close them: every window of ours and every popup closes as
        // cancelled, and the handlers that opened them return once this call is over.
        const bool closedAny = closeOwnWindows() > 0;
        if (mustWait()) {
            if (closedAny)
                tick_->start(0);  // at the first moment the event loop runs again
            else
                scheduleTick();
            return;
        }
    }
    const Reason why = *pending_;
    setPending(std::nullopt);
    Text userName = shared().currentUser.userName;
    std::optional<Place> place = std::move(place_);
    place_.reset();
    if (!active_ || userName.isEmpty() || userName != userName_) {
        wipeText(userName);
        if (place)
            wipePlace(*place);
        return;
    }
    // Why first, then signOut's own lines: the log reads as cause and effect.
    const Text reasonLine = why == Reason::Idle           ? "长时间未操作，已自动注销"_t
                            : why == Reason::ScreenLocked ? "屏幕已锁定，已自动注销"_t
                                                          : "已锁定"_t;
    appendLog(reasonLine + " - " + userName);
    signOut();  // forgets any place kept before: what is kept is this one
    if (place)
        keepPlace(std::move(*place));
    // The locked screen: this user chosen, the password box ready for the return.
    const MainControls& c = mainControls();
    if (c.userBox) {
        const int index = c.userBox->findText(toQString(userName), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            selectSilently(c.userBox, index);
    }
    if (c.signInPasswordBox)
        c.signInPasswordBox->setFocus();
    wipeText(userName);
}

void SessionGuard::listenToLoginManager() {
    if (listening_)
        return;
    listening_ = true;  // one try per run: without a bus the watch just has no lock signal
#if defined(Q_OS_WIN)
    static WindowsSessionEvents windowsEvents;
    QCoreApplication::instance()->installNativeEventFilter(&windowsEvents);
    if (QWidget* window = mainControls().window)
        WTSRegisterSessionNotification(reinterpret_cast<HWND>(window->winId()), NOTIFY_FOR_THIS_SESSION);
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
    bus.connect(kLogin1, session, kSessionInterface, QStringLiteral("Lock"), this, SLOT(onScreenLocked()));
    // Desktops that lock by themselves report it through the session's LockedHint.
    bus.connect(kLogin1, session, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
#endif
}

void startSessionGuard(const Text& userName) {
    SessionGuard::instance().start(userName);
}

void stopSessionGuard() {
    SessionGuard::instance().stop();
}

const UserOptions& sessionOptions() {
    return SessionGuard::instance().options_;
}

void applySessionOptions(const UserOptions& options) {
    SessionGuard::instance().apply(options);
}

void lockSession() {
    SessionGuard& guard = SessionGuard::instance();
    if (guard.active_)
        guard.request(SessionGuard::Reason::Locked);
}

}  // namespace norvik
