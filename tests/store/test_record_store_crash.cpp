/*
 * Runs a writer in a child copy of this executable that applies random add, modify, mark and purge
 * operations to one table, logging "S op" before each call and "D" after it returns. The parent
 * seeds ten records, then for twelve rounds starts a child, waits for its log to begin, kills it
 * after a random delay and replays the completed operations into an in-memory Model. It reopens
 * the table and requires its contents, before and after a purge, to match the model, or the model
 * plus the one pending operation. The model carries over between rounds, so each round builds on
 * the ones before.
 */
#include "StoreRecords.h"
// Crash safety: a child process (this executable again, in child mode) adds, modifies, marks and
// purges records and is killed with SIGKILL at random moments. Every table it leaves opens and
// holds exactly the operations that had returned, plus possibly the one in flight.
#include "TempProgramDir.h"
#include "crypto/VaultKey.h"
#include "platform/FileSystem.h"
#include "store/CategoryLayout.h"
#include "store/RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <cstdlib>

using namespace norvik;

namespace {

// Setting the directory variable switches initTestCase into child mode, and the parent sets all
// three for each child.
const char* const kChildDirVar = "NORVIK_RECORD_STORE_CHILD_DIR";
const char* const kChildSeedVar = "NORVIK_RECORD_STORE_CHILD_SEED";
const char* const kChildLogVar = "NORVIK_RECORD_STORE_CHILD_LOG";

// Fixed key bytes, so the parent and every child build the same VaultKey and can all open the same
// table.
VaultKey testKey() {
    std::array<unsigned char, VaultKey::kSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return VaultKey::fromBytes(bytes.data(), bytes.size());
}

const Text kPassword = "用户甲"_t;

// Parent and child each build this path from the directory they share.
Text tablePath(const Text& dir) {
    return dir + pathSeparator() + "crash.edb";
}

// The value an operation with this token writes into field f.
Text valueFor(const Text& token, int field) {
    // Field 3 is the record's ID, which D operations match on, so each distinct token gives a
    // distinct ID.
    switch (field) {
    case 0: return "账号-" + token;
    case 1: return "pw-" + token;
    case 2: return token.toInt() % 4 == 0 ? Text(3000, 'n') + token : "备注" + token;
    default: return "id-" + token;
    }
}

// Mirror of what the table should hold, in store order, with a deleted flag in place of marks that
// reads cannot show.
struct Model {
    struct Record {
        QList<Text> values;
        bool deleted = false;
    };
    QList<Record> records;

    // Applies one logged operation: "A token", "M index field token", "D id", "P".
    bool apply(const QList<QByteArray>& op) {
        // A wrong letter or a wrong argument count falls through to return false, which every
        // caller QVERIFYs.
        if (op.value(0) == "A" && op.size() == 2) {
            Record r;
            for (int f = 0; f < 4; ++f)
                r.values << valueFor(op[1], f);
            records << r;
        } else if (op.value(0) == "M" && op.size() == 4) {
            const int index = op[1].toInt(), field = op[2].toInt();
            // An index or field out of range is rejected rather than applied.
            if (index < 0 || index >= records.size() || field < 0 || field > 3)
                return false;
            records[index].values[field] = valueFor(op[3], field);
        } else if (op.value(0) == "D" && op.size() == 2) {
            // Marks each record whose ID equals the argument; an unknown ID marks none, and the
            // values stay until a purge.
            for (Record& r : records)
                if (r.values[3] == op[1])
                    r.deleted = true;
        } else if (op.value(0) == "P" && op.size() == 1) {
            // Purging drops marked records and shifts the positions that later M operations refer
            // to.
            records.removeIf([](const Record& r) { return r.deleted; });
        } else {
            return false;
        }
        return true;
    }
    // Drops the deleted flags, so a model with a pending mark compares equal to a table whose mark
    // reads cannot show.
    QList<QList<Text>> values() const {
        QList<QList<Text>> out;
        for (const Record& r : records)
            out << r.values;
        return out;
    }
};

// One unbuffered write per line, so a kill never leaves a half-reported operation that looks whole.
void logLine(QFile& log, const QByteArray& line) {
    // The line end goes out in the same write as the text, so a complete line means the event was
    // fully reported.
    const QByteArray withEnd = line + '\n';
    if (log.write(withEnd) != withEnd.size())
        std::_Exit(4);
}

// Loops until killed; every failure leaves through _Exit, which skips destructors, so a failing
// child ends as abruptly as a killed one.
[[noreturn]] void runChild(const Text& dir, quint32 seed, const QString& logPath) {
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        std::_Exit(2);
    RecordStore store;
    store.setVaultKey(testKey());
    if (const Outcome opened = store.openTable(tablePath(dir), "crash"_t, kPassword); !opened) {
        logLine(log, "F open " + opened.text);
        std::_Exit(3);
    }
    // Seeded per round, so the printed base seed reproduces each child's sequence of picks.
    QRandomGenerator rng(seed);
    for (quint64 n = 0;; ++n) {
        // Seed plus counter keeps values and IDs distinct across operations and across children.
        const Text token = QByteArray::number(seed) + "x" + QByteArray::number(n);
        const int count = store.recordCount();
        const int pick = static_cast<int>(rng.bounded(100));
        QByteArray op;
        Outcome ok;
        // An add whenever the table is empty, otherwise about 40% adds while under 60 records;
        // with 60 records, pick 30 falls through to a modify.
        if (count == 0 || (pick < 40 && count < 60)) {
            op = "A " + token;
            // Logged before the call, so a kill during the call leaves this as the pending
            // operation.
            logLine(log, "S " + op);
            QList<Text> values;
            for (int f = 0; f < 4; ++f)
                values << valueFor(token, f);
            ok = store.addRecord(values);
        } else if (pick < 70) {
            const int index = static_cast<int>(rng.bounded(count));
            const int field = static_cast<int>(rng.bounded(4));
            op = "M " + QByteArray::number(index) + " " + QByteArray::number(field) + " " + token;
            logLine(log, "S " + op);
            // Walks to the index-th record from the first, the same position Model::apply uses.
            ok = store.firstRecord();
            for (int i = 0; ok && i < index; ++i)
                ok = store.nextRecord();
            if (ok)
                ok = store.writeField(categoryFields()[static_cast<std::size_t>(field)].name, valueFor(token, field));
        } else if (pick < 85) {
            ok = store.firstRecord();
            for (int i = 0, target = static_cast<int>(rng.bounded(count)); ok && i < target; ++i)
                ok = store.nextRecord();
            const Text id = store.readField("ID"_t);
            op = "D " + id;
            // Logged only after the target is reached, because the line carries the ID read from
            // it.
            logLine(log, "S " + op);
            if (ok)
                ok = store.markDeleted([&] { return store.readField("ID"_t) == id; });
        } else {
            op = "P";
            logLine(log, "S " + op);
            ok = store.purgeDeleted();
        }
        if (!ok) {
            logLine(log, "F " + op + " " + ok.text);
            std::_Exit(5);
        }
        // Only after this line does the parent count the operation as returned and apply it to its
        // model.
        logLine(log, "D");
    }
}

}  // namespace

class RecordStoreCrashTest : public QObject {
    Q_OBJECT
private slots:
    // When the directory variable is set, runChild never returns, so no other slot runs in the
    // child process.
    void initTestCase() {
        const QString dir = qEnvironmentVariable(kChildDirVar);
        if (!dir.isEmpty())
            runChild(fromQString(dir), qEnvironmentVariableIntValue(kChildSeedVar), qEnvironmentVariable(kChildLogVar));
    }

    void killedWriterLeavesAConsistentTable() {
        test::TempProgramDir dir;
        const Text path = tablePath(dir.path());
        Model model;
        {
            // The store goes out of scope, closing the table, before any child opens it.
            RecordStore store;
            store.setVaultKey(testKey());
            QVERIFY(store.createTable(path, categoryFields()));
            QVERIFY(store.openTable(path, Text(), Text()));
            QVERIFY(store.setTablePassword(kPassword));
            for (int i = 0; i < 10; ++i) {
                const QList<QByteArray> op{"A", "init" + QByteArray::number(i)};
                QList<Text> values;
                for (int f = 0; f < 4; ++f)
                    values << valueFor(op[1], f);
                QVERIFY(store.addRecord(values));
                QVERIFY(model.apply(op));
            }
        }

        // Printed so a failing run can be repeated with the same child seeds and kill delays.
        const quint32 baseSeed = QRandomGenerator::global()->generate() % 100000;
        qInfo("seed %u", baseSeed);
        QRandomGenerator delays(baseSeed);
        int interrupted = 0, totalOps = 0;
        for (int round = 0; round < 12; ++round) {
            const QString logPath = dir.nativeFile("log" + QByteArray::number(round));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildDirVar), toQString(dir.path()));
            env.insert(QString::fromLatin1(kChildSeedVar), QString::number(baseSeed + round));
            env.insert(QString::fromLatin1(kChildLogVar), logPath);
            QProcess child;
            child.setProcessEnvironment(env);
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setStandardOutputFile(QProcess::nullDevice());
            child.start();
            QVERIFY(child.waitForStarted());
            // Let it get going, then kill it somewhere in the middle of its work.
            QElapsedTimer waited;
            waited.start();
            // Waits for the child's first log line, for at most 20 s, or until the child stops
            // running.
            while (QFileInfo(logPath).size() == 0 && waited.elapsed() < 20000 && child.state() == QProcess::Running)
                QThread::msleep(2);
            // Then 10 to 259 ms more, drawn from the seeded generator.
            QThread::msleep(10 + delays.bounded(250));
            child.kill();
            QVERIFY(child.waitForFinished());

            QFile log(logPath);
            QVERIFY(log.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = log.readAll().split('\n');
            lines.removeLast();  // the text after the last line end: empty or cut off
            QList<QByteArray> pending;
            for (const QByteArray& line : lines) {
                QVERIFY2(!line.startsWith("F "), line.constData());
                if (line.startsWith("S ")) {
                    // A second S before a D would mean two operations were in flight at once.
                    QVERIFY(pending.isEmpty());
                    pending = line.mid(2).split(' ');
                } else if (line == "D") {
                    QVERIFY(!pending.isEmpty());
                    QVERIFY(model.apply(pending));
                    pending.clear();
                    ++totalOps;
                }
            }

            // The table holds the returned operations, and the one in flight entirely or not at all.
            RecordStore store;
            store.setVaultKey(testKey());
            const Outcome opened = store.openTable(path, "crash"_t, kPassword);
            QVERIFY2(opened, opened.text.constData());
            const QList<QList<Text>> onDisk = test::currentRecords(store);
            // When an S line had no D, the model with that operation applied is the second
            // candidate.
            QList<Model> candidates{model};
            if (!pending.isEmpty()) {
                Model withPending = model;
                QVERIFY(withPending.apply(pending));
                candidates << withPending;
                ++interrupted;
            }
            // The operation in flight may have landed entirely or not at all, so any candidate
            // matching the table survives.
            candidates.removeIf([&](const Model& m) { return m.values() != onDisk; });
            QVERIFY2(!candidates.isEmpty(), "the table holds neither state");
            // Marks cannot be read; purging shows which records were marked.
            QVERIFY(store.purgeDeleted());
            const QList<QList<Text>> purged = test::currentRecords(store);
            // Each survivor purges as well, so a candidate whose marks differ from the table's
            // drops out here.
            for (Model& m : candidates)
                m.apply({"P"});
            candidates.removeIf([&](const Model& m) { return m.values() != purged; });
            QVERIFY2(!candidates.isEmpty(), "the marks on disk differ from the operations that returned");
            // The chosen model already includes this check's own purge, matching the table the
            // next child opens.
            model = candidates.first();
        }
        qInfo("%d operations completed, %d kills in the middle of one", totalOps, interrupted);
        // Fails a run where no child ever completed an operation, which would leave every check
        // empty.
        QVERIFY(totalOps > 0);
    }
};

QTEST_GUILESS_MAIN(RecordStoreCrashTest)
#include "test_record_store_crash.moc"
