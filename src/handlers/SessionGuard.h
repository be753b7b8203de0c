#pragma once
// What watches over a signed-in session: the user's options, the automatic sign-out after a
// spell without input or when the desktop locks or the machine goes to sleep, and the one
// warning when key memory could not be locked. The sign-out never runs inside another handler
// and never waits for the user: it closes every window of ours as cancelled (and the popup
// menus), answers every box asked meanwhile as cancelled, and runs once the handlers that had
// opened them have returned.
#include "handlers/ResumePlace.h"
#include "platform/CodePage.h"
#include "store/UserRegistry.h"

#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace norvik {

// signIn calls this last, on success: loads the user's options and starts the watch.
void startSessionGuard(const Text& userName);
// signOut calls this: the watch stops and the clipboard loses any secret Norvik left on it.
void stopSessionGuard();

// The signed-in user's options; the defaults while nobody is signed in.
const UserOptions& sessionOptions();
// New options of the signed-in user take effect at once (the idle wait counts afresh).
void applySessionOptions(const UserOptions& options);

// Ctrl+L and the tray's "锁定": the sign-out of the automatic kind, by the user's choice. The
// other windows of ours close first; the place is kept for the user's return. Nothing while
// nobody is signed in.
void lockSession();

class SessionGuard : public QObject {
    Q_OBJECT
public:
    // Why the session locks: no input for the idle limit, the desktop locked or went to sleep, or
    // the user locked it (Ctrl+L, the tray).
    enum class Reason { Idle, ScreenLocked, Locked };

    static SessionGuard& instance();

    bool isActive() const { return active_; }
    // A sign-out that waits for the handlers on the stack to return.
    std::optional<Reason> pendingSignOut() const { return pending_; }
    // Replaces the idle limit that the minutes option gives (for tests); nothing restores it.
    void overrideIdleLimit(std::optional<std::chrono::milliseconds> limit);
    // Replaces the idle clock, in milliseconds (for tests); an empty function restores it.
    void overrideClock(std::function<qint64()> clock);
    // Replaces secretMemoryLockFailed() (for tests); nullptr restores it.
    void overrideMemoryLockCheck(bool (*check)());

signals:
    // A user signed in, with their options (also when the options change while signed in).
    void optionsInForce(const norvik::UserOptions& options);
    // The session ended (any sign-out).
    void ended();

public slots:
    // Signs out when the idle limit has run out, or retries one that waits. The watch's timer
    // calls it; a test calls it after moving the clock.
    void checkIdle();
    // The desktop session locked (the login manager's Lock signal, or its LockedHint turning true).
    void onScreenLocked();
    // The login manager's PrepareForSleep: true before the machine sleeps, false after it woke.
    void onPrepareForSleep(bool goingToSleep);
    // PropertiesChanged of the login manager's session object.
    void onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                    const QStringList& invalidated);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SessionGuard(QObject* parent);
    friend void startSessionGuard(const Text&);
    friend void stopSessionGuard();
    friend const UserOptions& sessionOptions();
    friend void applySessionOptions(const UserOptions&);
    friend void lockSession();

    void start(const Text& userName);
    void stop();
    void apply(const UserOptions& options);
    void request(Reason reason);
    void setPending(std::optional<Reason> reason);
    qint64 now() const;
    bool mustWait() const;
    void scheduleTick();
    qint64 idleLimitMs() const;
    void listenToLoginManager();

    UserOptions options_;
    bool active_ = false;
    Text userName_;
    qint64 lastInputMs_ = 0;
    int baseLoopLevel_ = 0;
    std::optional<Reason> pending_;
    std::optional<Place> place_;  // where the user was when the sign-out was asked for
    std::optional<std::chrono::milliseconds> idleLimitOverride_;
    bool (*memoryLockCheck_)() = nullptr;
    std::function<qint64()> clock_;
    bool listening_ = false;
    QTimer* tick_ = nullptr;
};

}  // namespace norvik
