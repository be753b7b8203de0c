#pragma once
// Tells when the desktop session locks or the machine is about to sleep: on Linux the login
// manager's signals on the system bus (its Lock, the session's LockedHint turning true, and
// PrepareForSleep before a sleep), on Windows the session notifications (lock) and the power
// broadcast (suspend). Without a bus, or outside a login session, it simply never says so.
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace norvik {

class ScreenLockListener : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockListener(QObject* parent = nullptr);
    ~ScreenLockListener() override;

    // Starts listening; only the first call of a run does anything. nativeWindow gives the window
    // that Windows sends the session notifications to (0: none); it is asked only there, since
    // asking makes a native window.
    void listen(const std::function<quintptr()>& nativeWindow);

signals:
    // The desktop session locked, or the machine is about to sleep.
    void locked();

public slots:
    // The login manager's Lock signal for this session.
    void onLock();
    // The login manager's PrepareForSleep: true before the machine sleeps, false after it woke.
    void onPrepareForSleep(bool goingToSleep);
    // PropertiesChanged of the login manager's session object.
    void onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                    const QStringList& invalidated);

private:
    bool listening_ = false;
};

}  // namespace norvik
