#pragma once
// What watches over a signed-in session: the user's options, the automatic sign-out after a
// spell without input or when the desktop locks or the machine goes to sleep, and the lock by
// the user's choice. It follows the Session: it starts when a user has signed in and stops as
// the sign-out begins. The sign-out never runs inside another handler and never waits for the
// user: it closes every window of ours as cancelled (and the popup menus), answers every box
// asked meanwhile as cancelled, and runs once the handlers that had opened them have returned.
#include "handlers/ResumePlace.h"
#include "platform/CodePage.h"
#include "store/UserRegistry.h"

#include <QObject>

#include <chrono>
#include <optional>

class QTimer;

namespace norvik {

class IdleWatch;
class ScreenLockListener;

class SessionGuard : public QObject {
    Q_OBJECT
public:
    // Why the session locks: no input for the idle limit, the desktop locked or went to sleep, or
    // the user locked it (Ctrl+L, the tray).
    enum class Reason { Idle, ScreenLocked, Locked };

    static SessionGuard& instance();

    bool isActive() const { return active_; }
    // The signed-in user's options; the defaults while nobody is signed in.
    const UserOptions& options() const { return options_; }
    // New options of the signed-in user take effect at once (the idle wait counts afresh).
    void apply(const UserOptions& options);
    // The sign-out of the automatic kind, by the user's choice. The other windows of ours close
    // first; the place is kept for the user's return. Nothing while nobody is signed in.
    void lock();
    // A sign-out that waits for the handlers on the stack to return.
    std::optional<Reason> pendingSignOut() const { return pending_; }
    // Replaces the idle limit that the minutes option gives (for tests); nothing restores it.
    void overrideIdleLimit(std::optional<std::chrono::milliseconds> limit);
    // The watches it listens to (tests drive their clock and signals).
    IdleWatch& idleWatch() const { return *idle_; }
    ScreenLockListener& screenLockListener() const { return *screenLock_; }

signals:
    // A user signed in, with their options (also when the options change while signed in).
    void optionsInForce(const norvik::UserOptions& options);

public slots:
    // Signs out when the idle limit has run out, or retries one that waits. A test calls it
    // after moving the clock.
    void checkIdle();
    // The desktop session locked or the machine is going to sleep.
    void onScreenLocked();

private:
    explicit SessionGuard(QObject* parent);

    void start(const Text& userName);
    void stop();
    void request(Reason reason);
    void setPending(std::optional<Reason> reason);
    bool mustWait() const;
    qint64 idleLimitMs() const;

    UserOptions options_;
    bool active_ = false;
    Text userName_;
    int baseLoopLevel_ = 0;
    std::optional<Reason> pending_;
    std::optional<Place> place_;  // where the user was when the sign-out was asked for
    std::optional<std::chrono::milliseconds> idleLimitOverride_;
    IdleWatch* idle_ = nullptr;
    ScreenLockListener* screenLock_ = nullptr;
    QTimer* retry_ = nullptr;  // a sign-out held back by a running handler looks again
};

}  // namespace norvik
