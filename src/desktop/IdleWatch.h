#pragma once
// How long the user has left the program alone: every input event to any of its windows moves a
// time stamp, on a clock that also runs while the machine sleeps, and limitReached says when a
// limit has passed without input. What to do then is for whoever listens.
#include <QObject>

#include <functional>

class QTimer;

namespace norvik {

class IdleWatch : public QObject {
    Q_OBJECT
public:
    explicit IdleWatch(QObject* parent = nullptr);

    // Watches the application's input from now on with the limit in milliseconds (0 or less:
    // none); the count starts afresh, also when it was watching already.
    void start(qint64 limitMs);
    // No more watching and no more limitReached until the next start.
    void stop();
    bool isWatching() const { return watching_; }
    // Another limit in milliseconds (0 or less: none), counted from the last input.
    void setLimit(qint64 limitMs);
    // Replaces the clock, in milliseconds (for tests); an empty function restores it. The count
    // starts afresh.
    void overrideClock(std::function<qint64()> clock);

signals:
    // The limit has passed without input. Said again every few seconds for as long as no input
    // comes, so a listener that could not act at once hears it again.
    void limitReached();

public slots:
    // Says limitReached when the limit has passed, else waits until it would pass. The watch's
    // timer calls it; a test calls it after moving the clock.
    void check();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 now() const;
    void schedule();

    bool watching_ = false;
    qint64 limitMs_ = 0;
    qint64 lastInputMs_ = 0;
    std::function<qint64()> clock_;
    QTimer* tick_ = nullptr;
};

}  // namespace norvik
