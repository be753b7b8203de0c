#include "platform/ProcessHardening.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif
#if defined(Q_OS_WIN)
#include <windows.h>
#include <werapi.h>
#endif

namespace norvik {

void hardenProcess() {
#if defined(Q_OS_UNIX)
    // A crash must not leave the decrypted entries in a core file. Soft and hard limit both, so
    // nothing later in the process can raise it again.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Whatever the process makes is its owner's alone from the moment it exists, also where a
    // file cannot be made with its mode in one step, and also what Qt makes on its own (the
    // lock file and local socket of the single running copy).
    umask(077);
#endif
#if defined(Q_OS_LINUX)
    // Not dumpable: no core file even where a core pattern pipes to a handler, and other
    // processes of the same user can neither ptrace this one nor read its /proc/<pid>/mem.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#if defined(Q_OS_WIN)
    // No crash dialog, and Windows Error Reporting is told to leave the heap (where the
    // entries live) out of any report it still collects.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP);
#endif
}

}  // namespace norvik
