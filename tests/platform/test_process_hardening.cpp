#include "platform/ProcessHardening.h"

#include <QTest>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

using namespace norvik;

// The limits are read back from inside this very process after the call that main() makes.
class ProcessHardeningTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
#if defined(Q_OS_UNIX)
        ::umask(002);  // wider than the program's: the call must narrow it
#endif
        hardenProcess();
    }

    void noCoreFileCanBeWritten() {
#if defined(Q_OS_UNIX)
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
        QCOMPARE(limit.rlim_cur, rlim_t(0));
        QCOMPARE(limit.rlim_max, rlim_t(0));
        // The hard limit is down too: the process cannot raise it again.
        const rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
        QCOMPARE(setrlimit(RLIMIT_CORE, &raised), -1);
#else
        QSKIP("core file limits exist only on Unix");
#endif
    }

    // Owner-only whatever the umask was before: group and others lose every right.
    void umaskKeepsEverythingToTheOwner() {
#if defined(Q_OS_UNIX)
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(mask, mode_t{077});
#else
        QSKIP("the umask exists only on Unix");
#endif
    }

    void processIsNotDumpable() {
#if defined(Q_OS_LINUX)
        QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#else
        QSKIP("the dumpable flag exists only on Linux");
#endif
    }
};

QTEST_GUILESS_MAIN(ProcessHardeningTest)
#include "test_process_hardening.moc"
