// The idle watch on a clock moved by hand, with events sent as the application delivers them.
// It links the desktop engine over the core alone: no handler, no widget.
#include "desktop/IdleWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>

using namespace norvik;

namespace {

// One thing that happens to a watch started with a limit of 1000 ms at clock 0. A wait moves the
// clock and then checks, as the watch's timer would once that time has passed.
struct Step {
    enum Kind { Wait, Event, SetLimit, StartAgain, Stop } kind;
    qint64 value = 0;  // Wait, SetLimit, StartAgain: milliseconds; Event: the QEvent::Type
};

Step waitMs(qint64 ms) {
    return {Step::Wait, ms};
}
Step eventOf(QEvent::Type type) {
    return {Step::Event, qint64(type)};
}

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)

class IdleWatchTest : public QObject {
    Q_OBJECT
private slots:
    void limitReachedOnlyAfterTheLimitWithoutInput_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("said");  // how often limitReached came
        QTest::newRow("the limit passes") << QList<Step>{waitMs(1000)} << 1;
        QTest::newRow("a moment short of it") << QList<Step>{waitMs(999)} << 0;
        QTest::newRow("a key counts afresh") << QList<Step>{waitMs(900), eventOf(QEvent::KeyPress), waitMs(900)} << 0;
        QTest::newRow("the mouse counts afresh")
            << QList<Step>{waitMs(900), eventOf(QEvent::MouseMove), waitMs(900)} << 0;
        QTest::newRow("the wheel counts afresh") << QList<Step>{waitMs(900), eventOf(QEvent::Wheel), waitMs(900)} << 0;
        QTest::newRow("a window shown is no input")
            << QList<Step>{waitMs(900), eventOf(QEvent::Show), waitMs(100)} << 1;
        QTest::newRow("a timer is no input") << QList<Step>{waitMs(900), eventOf(QEvent::Timer), waitMs(100)} << 1;
        QTest::newRow("no limit") << QList<Step>{{Step::SetLimit, 0}, waitMs(86'400'000)} << 0;
        QTest::newRow("a new limit counts from the last input")
            << QList<Step>{waitMs(600), {Step::SetLimit, 500}, waitMs(0)} << 1;
        QTest::newRow("a longer limit holds it back")
            << QList<Step>{waitMs(600), {Step::SetLimit, 5000}, waitMs(600)} << 0;
        QTest::newRow("started again, it counts afresh")
            << QList<Step>{waitMs(900), {Step::StartAgain, 1000}, waitMs(900)} << 0;
        QTest::newRow("stopped, it says nothing") << QList<Step>{{Step::Stop}, waitMs(5000)} << 0;
        QTest::newRow("said again while no input comes") << QList<Step>{waitMs(1000), waitMs(5000)} << 2;
    }
    void limitReachedOnlyAfterTheLimitWithoutInput() {
        QFETCH(QList<Step>, steps);
        QFETCH(int, said);
        qint64 now = 0;
        QObject receiver;
        IdleWatch watch;
        watch.overrideClock([&now] { return now; });
        watch.start(1000);
        QSignalSpy reached(&watch, &IdleWatch::limitReached);

        for (const Step& step : steps) {
            switch (step.kind) {
            case Step::Wait:
                now += step.value;
                watch.check();
                break;
            case Step::Event: {
                QEvent delivered(QEvent::Type(step.value));
                QCoreApplication::sendEvent(&receiver, &delivered);
                break;
            }
            case Step::SetLimit: watch.setLimit(step.value); break;
            case Step::StartAgain: watch.start(step.value); break;
            case Step::Stop: watch.stop(); break;
            }
        }
        QCOMPARE(reached.count(), said);
        watch.stop();
    }

    // The watch's own timer does the checking: nothing but time passes here.
    void itsTimerNoticesTheLimit() {
        IdleWatch watch;
        QSignalSpy reached(&watch, &IdleWatch::limitReached);
        watch.start(100);
        QVERIFY(reached.wait(5000));
        watch.stop();
        QVERIFY(!reached.wait(300));
    }
};

QTEST_GUILESS_MAIN(IdleWatchTest)
#include "test_idle_watch.moc"
