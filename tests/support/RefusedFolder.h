#pragma once
// Faults that bind root too, for tests that would otherwise need a folder root cannot write: the
// file layer's fault hook and an SQLite VFS over the system's that refuses what a read-only
// folder or a full disk refuses.
#include <QString>

namespace norvik::test {

// Makes the tests' SQLite VFS the default one; tables opened before the first call go past
// it. It forwards everything to the system's VFS while no fault is set.
void installSqliteFaults();

// While this lives, the folder behaves as a read-only folder does: nothing can be made in it
// (folders, files, SQLite's journals) and nothing in it deleted, through the program's file
// layer and through SQLite. Files already in it can still be opened and written. Also for
// tables opened before, as long as installSqliteFaults() came first.
class RefusedFolder {
public:
    explicit RefusedFolder(const QString& folder);
    ~RefusedFolder();
    RefusedFolder(const RefusedFolder&) = delete;
    RefusedFolder& operator=(const RefusedFolder&) = delete;
};

// While this lives, every SQLite write to a file in the folder fails as on a full disk
// (SQLITE_FULL), and so does every file the file layer writes there.
class FullFolder {
public:
    explicit FullFolder(const QString& folder);
    ~FullFolder();
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;
};

}  // namespace norvik::test
