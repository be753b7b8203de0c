// One running copy per data folder, across real processes: this executable runs again as the
// later start (child mode), over the same data folder or another one, with the user's runtime
// folder set or not.
#include "desktop/SingleInstance.h"
#include "platform/FileSystem.h"
#include "TempProgramDir.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace norvik;

namespace {

const char* const kChildVar = "NORVIK_INSTANCE_CHILD";  // "claim" or "hold"
const char* const kChildDataVar = "NORVIK_INSTANCE_DATA";

// The child's exit codes beside 0 (handed over).
constexpr int kChildFirst = 10;
constexpr int kChildUnanswered = 11;

int childMain(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    SingleInstance instance(qEnvironmentVariable(kChildDataVar));
    const SingleInstance::Outcome outcome = instance.claim();
    if (outcome == SingleInstance::Outcome::First && qEnvironmentVariable(kChildVar) == QStringLiteral("hold")) {
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        return QCoreApplication::exec();  // until it is killed
    }
    switch (outcome) {
    case SingleInstance::Outcome::HandedOver: return 0;
    case SingleInstance::Outcome::First: return kChildFirst;
    case SingleInstance::Outcome::Unanswered: return kChildUnanswered;
    }
    return 1;
}

// Every name in a folder, with its size, to see that a later start wrote nothing.
QStringList folderContent(const QString& folder) {
    QStringList names;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        names << info.fileName() + QLatin1Char(':') + QString::number(info.size());
    return names;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir runtime_;  // stands for the user's runtime folder, owner-only

    void useRuntimeFolder(bool use) {
        if (use)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Starts this executable as a later start over dataFolder, with this process's environment.
    void startChild(QProcess& child, const QString& mode, const QString& dataFolder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVar), mode);
        env.insert(QString::fromLatin1(kChildDataVar), dataFolder);
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.start();
        QVERIFY(child.waitForStarted());
    }

    void expectEnd(QProcess& child, int code) {
        // The event loop runs meanwhile, so this process answers the child.
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 30000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), code);
    }

private slots:
    void initTestCase() {
        QVERIFY(runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void inRuntimeFolderOrDataFolder_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("no runtime folder: the data folder") << false;
    }

    // A second start over the same data hands over: it exits 0, writes nothing, and the first
    // copy's window comes up from minimised and hidden alike.
    void secondStartRaisesTheFirst_data() { inRuntimeFolderOrDataFolder_data(); }
    void secondStartRaisesTheFirst() {
        QFETCH(bool, runtimeFolder);
        useRuntimeFolder(runtimeFolder);
        test::TempProgramDir dir;
        const QString data = nativePath(dir.path());
        SingleInstance first(data);
        QCOMPARE(first.claim(), SingleInstance::Outcome::First);
        QVERIFY(first.lockPath().startsWith(runtimeFolder ? runtime_.path() : data));
        QVERIFY(first.serverName().startsWith(runtimeFolder ? runtime_.path() : data));
        QVERIFY(QDir::isAbsolutePath(first.serverName()));

        MainWindow window;
        connect(&first, &SingleInstance::showRequested, &window, &MainWindow::bringToFront);
        for (const bool minimised : {true, false}) {
            if (minimised) {
                window.showMinimized();
            } else {
                window.show();
                window.hide();
            }
            const QStringList before = folderContent(data);
            QProcess child;
            startChild(child, QStringLiteral("claim"), data);
            expectEnd(child, 0);
            QCOMPARE(child.readAllStandardOutput(), QByteArray());
            QCOMPARE(folderContent(data), before);
            QTRY_VERIFY(window.isVisible());
            QVERIFY(!(window.windowState() & Qt::WindowMinimized));
        }
    }

    // The socket answers this OS user only.
    void socketIsOwnerOnly() {
        useRuntimeFolder(false);
        test::TempProgramDir dir;
        SingleInstance first(nativePath(dir.path()));
        QCOMPARE(first.claim(), SingleInstance::Outcome::First);
        QVERIFY(first.listening());
        QCOMPARE(test::permissionsOf(first.serverName()) & 077, 0);
    }

    // A packaged first start without a runtime folder: the data folder does not exist yet and is
    // made, owner-only, to hold the lock.
    void missingDataFolderIsMadeForTheLock() {
        useRuntimeFolder(false);
        QTemporaryDir parent;
        const QString data = parent.path() + QStringLiteral("/Norvik");
        SingleInstance first(data);
        QCOMPARE(first.claim(0), SingleInstance::Outcome::First);
        QVERIFY(first.listening());
        QVERIFY(first.lockPath().startsWith(data + QLatin1Char('/')));
        QCOMPARE(test::permissionsOf(data), 0700);
    }

    // Copies over different data folders run side by side; the one over the held folder hands over.
    void installationsSideBySide() {
        useRuntimeFolder(true);
        QTemporaryDir a, b;
        QProcess holder;
        startChild(holder, QStringLiteral("hold"), a.path());
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine(), QByteArray("held\n"));

        QProcess other;
        startChild(other, QStringLiteral("claim"), b.path());
        expectEnd(other, kChildFirst);
        QProcess same;
        // The same folder by another spelling is the same installation.
        startChild(same, QStringLiteral("claim"), a.path() + QStringLiteral("/./"));
        expectEnd(same, 0);

        holder.kill();
        QVERIFY(holder.waitForFinished());
    }

    // A copy killed outright leaves its lock and socket file behind; the next start is not held up.
    void staleLockAfterKill_data() { inRuntimeFolderOrDataFolder_data(); }
    void staleLockAfterKill() {
        QFETCH(bool, runtimeFolder);
        useRuntimeFolder(runtimeFolder);
        QTemporaryDir data;
        QProcess holder;
        startChild(holder, QStringLiteral("hold"), data.path());
        QVERIFY(holder.waitForReadyRead(30000));
        holder.kill();  // SIGKILL: nothing of it is cleaned up
        QVERIFY(holder.waitForFinished());

        SingleInstance next(data.path());
        QVERIFY(QFile::exists(next.lockPath()));
        QCOMPARE(next.claim(0), SingleInstance::Outcome::First);
        QVERIFY(next.listening());
    }

    // A live lock is never taken for stale, however old it is.
    void oldLiveLockHolds() {
        useRuntimeFolder(true);
        QTemporaryDir data;
        SingleInstance first(data.path());
        QCOMPARE(first.claim(), SingleInstance::Outcome::First);
        const QDateTime longAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QFile lockFile(first.lockPath());
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(longAgo, QFileDevice::FileModificationTime));
        lockFile.close();

        QProcess child;
        startChild(child, QStringLiteral("claim"), data.path());
        expectEnd(child, 0);
    }

    // While the first copy holds the lock but is not listening yet, a later start keeps asking;
    // one whose first never answers gives up with its own code, having written nothing.
    void laterStartWaitsForAStartingCopy() {
        useRuntimeFolder(true);
        QTemporaryDir data;
        SingleInstance first(data.path());
        QCOMPARE(first.claim(0, false), SingleInstance::Outcome::First);
        QProcess child;
        startChild(child, QStringLiteral("claim"), data.path());
        QTest::qWait(300);  // the child finds the lock held and asks meanwhile
        first.listen();
        expectEnd(child, 0);
    }

    // The program itself, copied into two portable folders: a second start in one hands over to
    // its first and writes nothing, the other folder's copy runs beside it, --version answers by
    // itself, and a first killed outright does not block the next one.
    void theProgramHandsOver() {
        if (dataInUserFolder())
            QSKIP("a packaged build keeps its data in the user's folder, not beside a copied program");
        useRuntimeFolder(true);
        QTemporaryDir a, b;
        for (const QTemporaryDir* folder : {&a, &b})
            QVERIFY(QFile::copy(QStringLiteral(NORVIK_PROGRAM_FILE), folder->filePath(QStringLiteral("norvik"))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));  // the firsts are killed
        const auto start = [&env](QProcess& program, const QTemporaryDir& folder, const QStringList& arguments) {
            program.setProcessEnvironment(env);
            program.start(folder.filePath(QStringLiteral("norvik")), arguments);
            return program.waitForStarted();
        };
        const QStringList offscreen{QStringLiteral("-platform"), QStringLiteral("offscreen")};

        QProcess firstA, firstB;
        QVERIFY(start(firstA, a, offscreen));
        QVERIFY(start(firstB, b, offscreen));
        for (const QTemporaryDir* folder : {&a, &b})
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SingleInstance(folder->path()).lockPath()), 60000);

        for (const QTemporaryDir* folder : {&a, &b}) {
            const QStringList before = folderContent(folder->path());
            QProcess second;
            QVERIFY(start(second, *folder, offscreen));
            expectEnd(second, 0);
            QCOMPARE(second.readAllStandardOutput(), QByteArray());
            QCOMPARE(folderContent(folder->path()), before);
        }
        QProcess version;
        QVERIFY(start(version, a, {QStringLiteral("--version")}));
        expectEnd(version, 0);
        QVERIFY(version.readAllStandardOutput().startsWith("Norvik "));

        QCOMPARE(firstA.state(), QProcess::Running);
        firstA.kill();
        QVERIFY(firstA.waitForFinished());
        QProcess next, afterNext;
        QVERIFY(start(next, a, offscreen));
        // The lock names its holder's process first.
        const QString lockPath = SingleInstance(a.path()).lockPath();
        QTRY_COMPARE_WITH_TIMEOUT(test::readFileBytes(lockPath).split('\n').value(0),
                                  QByteArray::number(next.processId()), 60000);
        QVERIFY(start(afterNext, a, offscreen));
        expectEnd(afterNext, 0);  // answered by next, which took the dead copy's lock
        QCOMPARE(next.state(), QProcess::Running);
        for (QProcess* program : {&next, &firstB}) {
            program->kill();
            QVERIFY(program->waitForFinished());
        }
    }

    void laterStartGivesUpOnASilentCopy() {
        useRuntimeFolder(true);
        QTemporaryDir data;
        const QString lockPath = SingleInstance(data.path()).lockPath();
        QLockFile silent(lockPath);
        QVERIFY(silent.tryLock(0));
        QProcess child;
        startChild(child, QStringLiteral("claim"), data.path());
        expectEnd(child, kChildUnanswered);
        QCOMPARE(folderContent(data.path()), QStringList());
    }
};

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(kChildVar))
        return childMain(argc, argv);
    QApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
