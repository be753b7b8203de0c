#include "handlers/SessionGuard.h"

#include "desktop/IdleWatch.h"
#include "desktop/ScreenLockListener.h"
#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "handlers/OwnWindows.h"
#include "handlers/SignIn.h"
#include "store/SharedState.h"
#include "vault/Session.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace norvik {

namespace {

constexpr int kRetryMs = 50;  // how soon a sign-out held back by a running handler looks again

}  // namespace

SessionGuard::SessionGuard(QObject* parent)
    : QObject(parent), idle_(new IdleWatch(this)), screenLock_(new ScreenLockListener(this)), retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &SessionGuard::checkIdle);
    connect(idle_, &IdleWatch::limitReached, this, [this] {
        if (active_ && !pending_)
            setPending(Reason::Idle);
        checkIdle();
    });
    connect(screenLock_, &ScreenLockListener::locked, this, &SessionGuard::onScreenLocked);
    Session& session = Session::instance();
    connect(&session, &Session::signedIn, this, &SessionGuard::start);
    connect(&session, &Session::signingOut, this, &SessionGuard::stop);
}

SessionGuard& SessionGuard::instance() {
    // Owned by the application, so its timers never outlive the event loop they run in.
    static QPointer<SessionGuard> guard;
    if (!guard)
        guard = new SessionGuard(QCoreApplication::instance());
    return *guard;
}

void SessionGuard::overrideIdleLimit(std::optional<std::chrono::milliseconds> limit) {
    idleLimitOverride_ = limit;
    idle_->setLimit(idleLimitMs());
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
    // Handlers run at this depth of event loops; a deeper one means a modal box or window runs.
    baseLoopLevel_ = QThread::currentThread()->loopLevel();
    screenLock_->listen([]() -> quintptr {
        QWidget* window = mainControls().window;
        return window ? quintptr(window->winId()) : 0;
    });
    idle_->start(idleLimitMs());
    emit optionsInForce(options_);
}

void SessionGuard::stop() {
    active_ = false;
    setPending(std::nullopt);
    wipeText(userName_);
    options_ = UserOptions();
    idle_->stop();
    retry_->stop();
    if (place_)
        wipePlace(*place_);
    place_.reset();
}

void SessionGuard::apply(const UserOptions& options) {
    options_ = options;
    if (active_)
        idle_->start(idleLimitMs());  // counts afresh
    emit optionsInForce(options_);
}

void SessionGuard::checkIdle() {
    if (!active_)
        return;
    if (pending_)
        request(*pending_);
    else
        idle_->check();
}

void SessionGuard::onScreenLocked() {
    if (active_ && options_.signOutOnScreenLock)
        request(Reason::ScreenLocked);
}

void SessionGuard::lock() {
    if (active_)
        request(Reason::Locked);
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
            // At the first moment the event loop runs again, or after a while.
            retry_->start(closedAny ? 0 : kRetryMs);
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

}  // namespace norvik
