#include "desktop/IdleWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <time.h>
#endif

namespace norvik {

namespace {

constexpr qint64 kLongestTickMs = 5000;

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
    case QEvent::InputMethod: return true;
    default: return false;
    }
}

}  // namespace

IdleWatch::IdleWatch(QObject* parent) : QObject(parent), tick_(new QTimer(this)) {
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::CoarseTimer);
    connect(tick_, &QTimer::timeout, this, &IdleWatch::check);
}

qint64 IdleWatch::now() const {
    return clock_ ? clock_() : nowMs();
}

void IdleWatch::start(qint64 limitMs) {
    watching_ = true;
    limitMs_ = limitMs;
    lastInputMs_ = now();
    QCoreApplication::instance()->installEventFilter(this);
    schedule();
}

void IdleWatch::stop() {
    watching_ = false;
    tick_->stop();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void IdleWatch::setLimit(qint64 limitMs) {
    limitMs_ = limitMs;
    schedule();
}

void IdleWatch::overrideClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
    lastInputMs_ = now();
    schedule();
}

bool IdleWatch::eventFilter(QObject* watched, QEvent* event) {
    // Only a time stamp: the event goes on to its receiver unchanged and undelayed.
    if (isUserInput(event->type()))
        lastInputMs_ = now();
    return QObject::eventFilter(watched, event);
}

void IdleWatch::schedule() {
    if (!watching_ || limitMs_ <= 0) {
        tick_->stop();
        return;
    }
    // Input only moves a time stamp; the timer wakes when the limit would run out without
    // further input, and at least every few seconds, so time spent asleep is noticed soon
    // after waking (the timer's own clock stops during sleep).
    const qint64 remaining = lastInputMs_ + limitMs_ - now();
    tick_->start(int(std::clamp<qint64>(remaining, 1, kLongestTickMs)));
}

void IdleWatch::check() {
    if (!watching_ || limitMs_ <= 0)
        return;
    if (now() - lastInputMs_ < limitMs_) {
        schedule();
        return;
    }
    tick_->start(int(kLongestTickMs));
    emit limitReached();
}

}  // namespace norvik
