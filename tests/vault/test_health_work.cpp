// The health checks run off the caller's thread: the same results as run directly, progress up to
// the end, cancelling, and the worker's plain copies wiped however the work ends.
#include "crypto/Secrets.h"
#include "platform/CodePage.h"
#include "vault/HealthWork.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>

using namespace norvik;

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC);

// count entries: some passwords empty, some shared, every one in bytes of its own (not shared
// with any other text), so what the worker wipes can be seen.
QList<HealthEntry> entries(int count) {
    QList<HealthEntry> list;
    for (int i = 0; i < count; ++i) {
        HealthEntry e;
        e.category = "bank";
        e.account = "user" + Text::number(i);
        e.password = i % 50 == 7 ? Text() : "pw-" + Text::number(i % 40 == 3 ? 3 : i * 7919);
        e.note = "note " + Text::number(i);
        e.passwordChanged = kNow.addDays(-i);
        e.changedIsEstimate = i % 2 == 1;
        list.append(e);
    }
    return list;
}

// A sorted list in the public format with the hashes of these passwords (count 7) among filler.
QByteArray listOf(const QList<Text>& leaked) {
    QList<QByteArray> lines;
    for (const Text& password : leaked)
        lines.append(breachHashOf(toQString(password)) + ":7");
    for (int i = 0; i < 20000; ++i)
        lines.append(sha1UpperHex(QByteArray("filler-") + QByteArray::number(i)) + ":1");
    std::sort(lines.begin(), lines.end());
    return lines.join("\n") + "\n";
}

std::unique_ptr<QIODevice> deviceOf(const QByteArray& bytes) {
    auto device = std::make_unique<QBuffer>();
    device->setData(bytes);
    device->open(QIODevice::ReadOnly);
    return device;
}

// Sets the worker's start hook for one test.
struct StartHook {
    explicit StartHook(std::function<void(const QList<HealthEntry>&, const std::atomic<bool>&)> hook) {
        HealthWork::setStartHookForTest(std::move(hook));
    }
    ~StartHook() { HealthWork::setStartHookForTest({}); }
};

// The (done, total) reports that arrived.
QList<std::pair<qint64, qint64>> reportsOf(const QSignalSpy& spy) {
    QList<std::pair<qint64, qint64>> reports;
    for (const QList<QVariant>& args : spy)
        reports.append({args[0].toLongLong(), args[1].toLongLong()});
    return reports;
}

}  // namespace

class HealthWorkTest : public QObject {
    Q_OBJECT
private slots:
    // The report found on the worker equals the one run directly; progress never runs back and
    // ends at the total; the work ran on another thread.
    void aReportEqualsTheDirectOne() {
        QThread* workerThread = nullptr;
        StartHook hook(
            [&](const QList<HealthEntry>&, const std::atomic<bool>&) { workerThread = QThread::currentThread(); });
        const QList<HealthEntry> given = entries(700);
        StrengthCache direct;
        const QList<HealthFinding> expected = checkPasswordHealth(given, HealthOptions{365, kNow}, direct);

        HealthWork work;
        StrengthCache cache;
        QSignalSpy progress(&work, &HealthWork::progress);
        QSignalSpy finished(&work, &HealthWork::finished);
        QVERIFY(work.startReport(entries(700), HealthOptions{365, kNow}, cache));
        QVERIFY(finished.wait(60000));
        QVERIFY(!work.isRunning());
        QVERIFY(workerThread && workerThread != QThread::currentThread());
        QCOMPARE(work.findings(), expected);
        const auto reports = reportsOf(progress);
        QVERIFY(reports.size() > 1);
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        QCOMPARE(reports.last(), (std::pair<qint64, qint64>{700, 700}));
    }

    // The list check on the worker gives each entry the count the direct check finds for its
    // password; a bad list gives the engine's message and no counts.
    void aListCheckEqualsTheDirectOne_data() {
        QTest::addColumn<bool>("sorted");
        QTest::newRow("sorted list") << true;
        QTest::newRow("out of order") << false;
    }
    void aListCheckEqualsTheDirectOne() {
        QFETCH(bool, sorted);
        const QList<HealthEntry> given = entries(120);
        QByteArray list = listOf({given[3].password, given[10].password, "not in the vault"});
        if (!sorted)
            list.prepend(QByteArray(40, 'F') + ":1\n");
        QList<QByteArray> hashes;
        for (const HealthEntry& e : given)
            hashes.append(e.password.isEmpty() ? QByteArray() : breachHashOf(toQString(e.password)));
        QBuffer direct(&list);
        QVERIFY(direct.open(QIODevice::ReadOnly));
        BreachOutcome expected = checkBreachList(direct, hashes);

        HealthWork work;
        QSignalSpy progress(&work, &HealthWork::progress);
        QSignalSpy finished(&work, &HealthWork::finished);
        QVERIFY(work.startBreachCheck(entries(120), deviceOf(list)));
        QVERIFY(finished.wait(60000));
        QCOMPARE(work.breachError(), expected.error);
        if (!sorted) {
            QVERIFY(!work.breachError().isEmpty());
            QVERIFY(work.breachCounts().isEmpty());
            return;
        }
        QCOMPARE(work.breachCounts().size(), given.size());
        for (int n = 0; n < given.size(); ++n)
            QCOMPARE(work.breachCounts()[n], expected.counts.value(hashes[n]));
        QCOMPARE(work.breachCounts()[3], std::int64_t{7});
        QCOMPARE(work.breachCounts()[43], std::int64_t{7});  // the same password as entry 3
        const auto reports = reportsOf(progress);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last(), (std::pair<qint64, qint64>{list.size(), list.size()}));
        expected.wipe();
    }

    // The worker's plain copies are zero once the work has finished or been cancelled; a cancelled
    // work reports nothing, and no other work starts while one runs.
    void theWorkersCopiesAreWipedHoweverItEnds_data() {
        QTest::addColumn<bool>("listCheck");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("report finished") << false << false;
        QTest::newRow("report cancelled") << false << true;
        QTest::newRow("list check finished") << true << false;
        QTest::newRow("list check cancelled") << true << true;
    }
    void theWorkersCopiesAreWipedHoweverItEnds() {
        QFETCH(bool, listCheck);
        QFETCH(bool, cancel);
        QList<std::pair<const char*, qsizetype>> held;
        std::atomic<bool> started{false};
        std::atomic<bool> sawCancel{false};
        StartHook hook([&](const QList<HealthEntry>& copies, const std::atomic<bool>& cancelFlag) {
            for (const HealthEntry& e : copies)
                for (const Text* text : {&e.password, &e.account, &e.note})
                    if (!text->isEmpty())
                        held.append({text->constData(), text->size()});
            started = true;
            // Held until cancelled, as a long run would be.
            while (cancel && !cancelFlag)
                QThread::msleep(1);
            sawCancel = cancelFlag.load();
        });
        HealthWork work;
        StrengthCache cache;
        QSignalSpy finished(&work, &HealthWork::finished);
        const bool began = listCheck ? work.startBreachCheck(entries(60), deviceOf(listOf({"pw-3"})))
                                     : work.startReport(entries(60), HealthOptions{365, kNow}, cache);
        QVERIFY(began);
        if (cancel) {
            QTRY_VERIFY(started);
            QVERIFY(work.isRunning());
            QVERIFY(!work.startReport(entries(3), HealthOptions{365, kNow}, cache));
            work.cancel();
            QVERIFY(!work.isRunning());
            QVERIFY(sawCancel);
            QTest::qWait(50);
            QCOMPARE(finished.size(), 0);
            QVERIFY(work.findings().isEmpty());
            QVERIFY(work.breachCounts().isEmpty());
        } else {
            QVERIFY(finished.wait(60000));
        }
        QCOMPARE(held.size(), 60 * 3 - 2);  // two passwords of the sixty are empty
        for (const auto& [bytes, size] : held)
            QVERIFY(std::all_of(bytes, bytes + size, [](char c) { return c == 0; }));
    }
};

QTEST_GUILESS_MAIN(HealthWorkTest)
#include "test_health_work.moc"
