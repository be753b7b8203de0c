/*
 * Runs password rating or the leaked-list lookup on one QThread per piece of work. startReport and
 * startBreachCheck refuse while a thread exists. Otherwise run stores the copies in held_, clears
 * the cancel flag, bumps id_ and starts a thread that runs the job, wipes held_ and queues settle
 * back to this object. report queues progress the same way, and both drop whatever carries an
 * outdated id. cancel sets the flag, joins and deletes the thread and bumps id_.
 */
#include "vault/HealthWork.h"

#include <QIODevice>
#include <QMetaObject>
#include <QThread>

namespace norvik {

namespace {

// A function-local static: one hook shared by every HealthWork object.
std::function<void(const QList<HealthEntry>&, const std::atomic<bool>&)>& startHook() {
    static std::function<void(const QList<HealthEntry>&, const std::atomic<bool>&)> hook;
    return hook;
}

}  // namespace

void wipeHealthEntries(QList<HealthEntry>& entries) {
    // A text wiped before keeps its zeroed bytes: wiping it again would let them go.
    const auto wipeOnce = [](Text& text) {
        if (!text.isEmpty())
            wipeText(text);
    };
    for (HealthEntry& entry : entries) {
        wipeOnce(entry.password);
        wipeOnce(entry.account);
        wipeOnce(entry.note);
        wipeOnce(entry.category);
    }
}

HealthWork::HealthWork(QObject* parent) : QObject(parent) {}

HealthWork::~HealthWork() {
    // Cancel first, because the worker may still be reading held_.
    cancel();
    wipeHealthEntries(held_);
}

void HealthWork::setStartHookForTest(std::function<void(const QList<HealthEntry>&, const std::atomic<bool>&)> hook) {
    startHook() = std::move(hook);
}

bool HealthWork::startReport(QList<HealthEntry> entries, const HealthOptions& options, StrengthCache& cache) {
    if (isRunning()) {
        // A refused start still wipes the copies it was handed.
        wipeHealthEntries(entries);
        return false;
    }
    findings_.clear();
    // options is copied into the job, but cache is captured by reference, which is why the caller
    // must leave it alone.
    run(std::move(entries), [this, options, &cache] {
        bool cancelled = false;
        QList<HealthFinding> found = checkPasswordHealth(
            held_, options, cache, &cancel_, [this](int done, int total) { report(done, total); }, &cancelled);
        // A cancelled report leaves findings_ as cleared above, not partly filled.
        if (!cancelled)
            findings_ = std::move(found);
    });
    return true;
}

bool HealthWork::startBreachCheck(QList<HealthEntry> entries, std::unique_ptr<QIODevice> list) {
    if (isRunning()) {
        wipeHealthEntries(entries);
        return false;
    }
    breachError_.clear();
    breachCounts_.clear();
    // The device is read on the worker's thread only, and goes with the work.
    std::shared_ptr<QIODevice> device(list.release());
    run(std::move(entries), [this, device] {
        const BreachHashes hashes(held_);
        // Passwords are wiped as soon as they are hashed, before the long read of the list.
        wipeHealthEntries(held_);
        const qint64 size = device->size();
        BreachOutcome found =
            checkBreachList(*device, hashes.hashes(), &cancel_, [this, size](qint64 read) { report(read, size); });
        device->close();
        if (found.ok()) {
            for (const QByteArray& hash : hashes.hashes())
                breachCounts_.append(hash.isEmpty() ? 0 : found.counts.value(hash));
            report(size, size);
        }
        breachError_ = found.error;
        found.wipe();
    });
    return true;
}

void HealthWork::run(QList<HealthEntry> entries, std::function<void()> work) {
    // The previous run's wiped copies are released only now.
    wipeHealthEntries(held_);
    held_ = std::move(entries);
    cancel_ = false;
    const unsigned id = ++id_;
    thread_ = QThread::create([this, id, work = std::move(work)] {
        if (const auto& hook = startHook())
            hook(held_, cancel_);
        if (!cancel_)
            work();
        // Whatever happened, the plain copies go before the worker ends.
        wipeHealthEntries(held_);
        // The worker's last act; settle then joins it on this object's thread.
        QMetaObject::invokeMethod(
            this, [this, id] { settle(id); }, Qt::QueuedConnection);
    });
    thread_->start();
}

void HealthWork::report(qint64 done, qint64 total) {
    const unsigned id = id_;
    QMetaObject::invokeMethod(
        this,
        [this, id, done, total] {
            // Progress posted by work since cancelled or replaced is dropped.
            if (id == id_ && thread_)
                emit progress(done, total);
        },
        Qt::QueuedConnection);
}

void HealthWork::settle(unsigned id) {
    // A settle from cancelled work finds id_ already moved on and does nothing.
    if (id != id_ || !thread_)
        return;
    // The worker posted this as its last act, so wait returns promptly and the thread can then be
    // deleted.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    emit finished();
}

void HealthWork::cancel() {
    if (!thread_)
        return;
    cancel_ = true;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    ++id_;  // what the worker still posted belongs to no work now
    // Results of cancelled work are cleared, so none can be taken for a finished run.
    findings_.clear();
    breachCounts_.clear();
    breachError_.clear();
}

}  // namespace norvik
