#pragma once
// The health report and the leaked-list check, run off the caller's thread so a window stays
// responsive. The caller hands over plain copies of the entries; the worker wipes them when it
// ends or is cancelled. One piece of work runs at a time. progress and finished arrive on the
// object's own thread; finished only once the worker has stopped, and never for cancelled work.
#include "vault/PasswordHealth.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace norvik {

class HealthWork : public QObject {
    Q_OBJECT
public:
    explicit HealthWork(QObject* parent = nullptr);
    // Cancels what runs and waits for the worker.
    ~HealthWork() override;

    // Rates entries; the worker uses cache until it has finished or been cancelled, so the caller
    // leaves it alone meanwhile. False (entries wiped) while other work runs.
    bool startReport(QList<HealthEntry> entries, const HealthOptions& options, StrengthCache& cache);
    // Looks the entries' passwords up in list (open for reading; the worker reads and closes it).
    bool startBreachCheck(QList<HealthEntry> entries, std::unique_ptr<QIODevice> list);
    // Stops the work and waits for the worker to end; nothing is reported for it. Does nothing when
    // nothing runs.
    void cancel();
    bool isRunning() const { return thread_ != nullptr; }

    // What the last finished report found, one per entry in the entries' order.
    const QList<HealthFinding>& findings() const { return findings_; }
    // The last finished check: what stopped it ("" when it ran through), and the count of each
    // entry's password in the list (0 when not in it), in the entries' order.
    const Text& breachError() const { return breachError_; }
    const QList<std::int64_t>& breachCounts() const { return breachCounts_; }

    // For tests: called on the worker's thread as work starts, with the copies it holds and its
    // cancel flag (a hook that waits must return once the flag is set). Empty: no hook.
    static void setStartHookForTest(
        std::function<void(const QList<HealthEntry>& held, const std::atomic<bool>& cancel)> hook);

signals:
    // done out of total, in the work's own unit (entries, or bytes of the list).
    void progress(qint64 done, qint64 total);
    void finished();

private:
    void run(QList<HealthEntry> entries, std::function<void()> work);
    void report(qint64 done, qint64 total);
    void settle(unsigned id);

    QThread* thread_ = nullptr;
    std::atomic<bool> cancel_{false};
    unsigned id_ = 0;  // of the work now running; a late report of earlier work is ignored
    // The worker's copies, wiped in place when it ends (the wiped bytes stay until the next start).
    QList<HealthEntry> held_;
    QList<HealthFinding> findings_;
    Text breachError_;
    QList<std::int64_t> breachCounts_;
};

// Wipes the texts of entries in place (the emptied buffers stay with them).
void wipeHealthEntries(QList<HealthEntry>& entries);

}  // namespace norvik
