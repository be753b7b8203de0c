/*
 * Test helpers that make one folder act as read-only (RefusedFolder) or full (FullFolder) for both
 * the program's file layer and SQLite. A constructor stores the folder's canonical path in the
 * shared, mutex-guarded Faults record, installs a wrapping SQLite VFS once per process and
 * registers fileLayerFault as the file layer's hook; the destructor clears the path and the hook.
 * The VFS forwards each call to the previous default VFS, refusing new files and deletes in a
 * refused folder and failing writes in a full one, and only entries directly inside the folder are
 * affected.
 */
#include "RefusedFolder.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace norvik::test {

namespace {

// The folders under a fault, as canonical paths; SQLite may ask from its own threads.
struct Faults {
    // Taken by every reader and writer of the two paths below.
    std::mutex lock;
    // Canonical path of the folder that refuses new entries; empty means none.
    QString refused;
    // Canonical path of the folder whose writes fail as if the disk were full; empty means none.
    QString full;
};

Faults& faults() {
    // Function-local static, constructed on first use before any hook or VFS call reads it.
    static Faults f;
    return f;
}

QString canonicalFolder(const QString& folder) {
    // canonicalFilePath is empty for a path not on disk; the cleaned absolute path is used then so
    // such a path still has a comparable form.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

// True when path lies directly in folder (a read-only folder binds its own entries only).
bool isIn(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return false;
    // Compares the parent of path, so for folder F a path F/a.edb matches but F/sub/a.edb does
    // not.
    return canonicalFolder(QFileInfo(path).absolutePath()) == folder;
}

bool inRefused(const QString& path) {
    std::lock_guard guard(faults().lock);
    return isIn(path, faults().refused);
}

bool inFull(const QString& path) {
    std::lock_guard guard(faults().lock);
    return isIn(path, faults().full);
}

// Hook for setFileFaultsForTest: making a folder or creating a file in the refused folder gives
// EACCES, writing in the full folder gives ENOSPC, reads and listings are never refused, and 0
// lets the step go ahead.
int fileLayerFault(FileStep step, const QString& path) {
    switch (step) {
    case FileStep::MakeFolder:
    case FileStep::CreateFile: return inRefused(path) ? EACCES : 0;
    case FileStep::WriteFile: return inFull(path) ? ENOSPC : 0;
    case FileStep::ReadFile:
    case FileStep::ListFolder: return 0;
    }
    // Reached only for a step value outside the cases above, which then goes ahead.
    return 0;
}

// The VFS, after the pattern of SQLite's own test VFS: every call goes to the system's VFS,
// and a file opened through it is a wrapper whose methods go to the real file.
sqlite3_vfs* realVfs = nullptr;
// Filled in by installSqliteFaults and registered as the default VFS, so connections opened
// afterwards without naming a VFS go through it.
sqlite3_vfs shimVfs;

// SQLite hands xOpen szOsFile bytes per open file; this struct comes first and the real VFS's file
// object follows it, which is why szOsFile is the sum of both sizes.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // right behind this struct, in the same allocation
    // Copy of the open path for shimWrite's full-folder check; longer names are cut at 511 bytes
    // and stay terminated thanks to the memset in shimOpen.
    char path[512];
};

// Valid only for files set up by shimOpen, which fills real.
sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<ShimFile*>(f)->real;
}

int shimClose(sqlite3_file* f) {
    return realOf(f)->pMethods->xClose(realOf(f));
}
int shimRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return realOf(f)->pMethods->xRead(realOf(f), out, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    // A write in the full folder reports SQLITE_FULL before anything reaches the real file.
    if (inFull(QString::fromUtf8(reinterpret_cast<ShimFile*>(f)->path)))
        return SQLITE_FULL;
    return realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file* f, int flags) {
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int shimFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), offset, amount, out);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), offset, p);
}

// Version 3 of the method table, so SQLite may also call the shared-memory and memory-map methods,
// which all forward.
const sqlite3_io_methods shimMethods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    // Zeroing leaves base.pMethods null, so SQLite does not call xClose on this file if the open
    // fails below.
    std::memset(shim, 0, sizeof *shim);
    // The real file object lives in the bytes right after the ShimFile, as sized in
    // installSqliteFaults.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    const QString path = name ? QString::fromUtf8(name) : QString();
    // SQLite passes a null name for temporary files; these get an empty path and are never
    // refused.
    if (name)
        std::strncpy(shim->path, name, sizeof shim->path - 1);
    // A read-only folder refuses a new entry, not an existing file opened for writing.
    if (!path.isEmpty() && (flags & SQLITE_OPEN_CREATE) && !QFileInfo::exists(path) && inRefused(path))
        return SQLITE_CANTOPEN;
    const int rc = realVfs->xOpen(realVfs, name, shim->real, flags, outFlags);
    // The wrapper's methods are set only when the real open set up its own, so a failed real open
    // leaves nothing to close through the shim.
    if (shim->real->pMethods)
        shim->base.pMethods = &shimMethods;
    return rc;
}

int shimDelete(sqlite3_vfs*, const char* name, int syncDir) {
    if (inRefused(QString::fromUtf8(name)))
        return SQLITE_IOERR_DELETE;
    return realVfs->xDelete(realVfs, name, syncDir);
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs->xAccess(realVfs, name, flags, out);
}
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return realVfs->xFullPathname(realVfs, name, size, out);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) {
    return realVfs->xDlOpen(realVfs, name);
}
void shimDlError(sqlite3_vfs*, int size, char* out) {
    realVfs->xDlError(realVfs, size, out);
}
void (*shimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return realVfs->xDlSym(realVfs, handle, symbol);
}
void shimDlClose(sqlite3_vfs*, void* handle) {
    realVfs->xDlClose(realVfs, handle);
}
int shimRandomness(sqlite3_vfs*, int size, char* out) {
    return realVfs->xRandomness(realVfs, size, out);
}
int shimSleep(sqlite3_vfs*, int microseconds) {
    return realVfs->xSleep(realVfs, microseconds);
}
int shimCurrentTime(sqlite3_vfs*, double* out) {
    return realVfs->xCurrentTime(realVfs, out);
}
int shimGetLastError(sqlite3_vfs*, int size, char* out) {
    // Forwarded only when the real VFS provides it; otherwise 0 is returned.
    return realVfs->xGetLastError ? realVfs->xGetLastError(realVfs, size, out) : 0;
}
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return realVfs->xCurrentTimeInt64(realVfs, out);
}

}  // namespace

void installSqliteFaults() {
    // The lambda runs once per process however many helpers are built; the bool is kept only to
    // force that single run.
    static const bool installed = [] {
        realVfs = sqlite3_vfs_find(nullptr);
        shimVfs = sqlite3_vfs{};
        // Version 2 lets SQLite call xCurrentTimeInt64; every later member stays null from the
        // zeroing above.
        shimVfs.iVersion = 2;
        // Room for the ShimFile plus the real VFS's own file object behind it.
        shimVfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + realVfs->szOsFile;
        shimVfs.mxPathname = realVfs->mxPathname;
        shimVfs.zName = "norvik-test-faults";
        shimVfs.xOpen = shimOpen;
        shimVfs.xDelete = shimDelete;
        shimVfs.xAccess = shimAccess;
        shimVfs.xFullPathname = shimFullPathname;
        shimVfs.xDlOpen = shimDlOpen;
        shimVfs.xDlError = shimDlError;
        shimVfs.xDlSym = shimDlSym;
        shimVfs.xDlClose = shimDlClose;
        shimVfs.xRandomness = shimRandomness;
        shimVfs.xSleep = shimSleep;
        shimVfs.xCurrentTime = shimCurrentTime;
        shimVfs.xGetLastError = shimGetLastError;
        shimVfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
        // The 1 makes this VFS the default for connections that name none.
        return sqlite3_vfs_register(&shimVfs, 1) == SQLITE_OK;
    }();
    (void)installed;
}

RefusedFolder::RefusedFolder(const QString& folder) {
    // The VFS must be registered before the test opens a connection for its faults to reach
    // SQLite.
    installSqliteFaults();
    {
        std::lock_guard guard(faults().lock);
        // Stored in canonical form so isIn compares like with like.
        faults().refused = canonicalFolder(folder);
    }
    // The same hook serves both helpers and checks whichever paths are set.
    setFileFaultsForTest(fileLayerFault);
}

RefusedFolder::~RefusedFolder() {
    {
        std::lock_guard guard(faults().lock);
        faults().refused.clear();
    }
    // Clears the file-layer hook; the VFS stays installed but with the path empty it refuses
    // nothing.
    setFileFaultsForTest({});
}

FullFolder::FullFolder(const QString& folder) {
    installSqliteFaults();
    {
        std::lock_guard guard(faults().lock);
        faults().full = canonicalFolder(folder);
    }
    setFileFaultsForTest(fileLayerFault);
}

FullFolder::~FullFolder() {
    {
        std::lock_guard guard(faults().lock);
        faults().full.clear();
    }
    // With the full path cleared, shimWrite forwards every write again.
    setFileFaultsForTest({});
}

}  // namespace norvik::test
