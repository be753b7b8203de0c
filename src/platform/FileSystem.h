#pragma once
// The file system as the program sees it: paths are texts in the code page, built with the
// platform's separator; the program directory is the executable's folder unless a test sets it,
// and the data directory is where UserConfig.ini and the user folders live.
#include "platform/CodePage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace norvik {

// The separator of paths on this platform ("\\" on Windows, "/" elsewhere).
Text pathSeparator();
// Where the file name of a path begins: after its last separator ("/" or the platform's own);
// 0 without one.
qsizetype fileNameStart(const Text& path);
// The folder of the executable, without a trailing separator.
Text programDirectory();
// Tests point the program at a temporary folder; an empty text restores the executable's folder.
void setProgramDirectory(const Text& directory);

// The folder of UserConfig.ini and the user folders, without a trailing separator. One build-time
// choice decides it: a portable build keeps the data beside the program (the program directory);
// a packaged build, whose program folder is not the user's to write, keeps it in the user's data
// folder (QStandardPaths::AppLocalDataLocation: ~/.local/share/Norvik, %LOCALAPPDATA%\Norvik).
// Nothing is guessed at run time and nothing is moved. The folder may not exist yet: whatever
// writes there first makes it, owner-only, as makeDirectory does.
Text dataDirectory();
// True in a packaged build (the data in the user's data folder).
bool dataInUserFolder();
// Tests point the data at a temporary folder in either build; an empty text restores the choice
// of the build.
void setDataDirectory(const Text& directory);

// A text path as a native path (the file-system border).
QString nativePath(const Text& path);

bool fileExists(const Text& path);
bool directoryExists(const Text& path);
// Creates the directory (and missing parents), owner-only on POSIX (0700; on Windows they
// inherit the parent's ACL); true when it exists afterwards as a directory. An existing
// directory is kept as it is.
bool makeDirectory(const Text& path);
// The POSIX modes of owner-only files and folders, and the permission bits a mode is compared on.
inline constexpr unsigned kOwnerOnlyFileMode = 0600;
inline constexpr unsigned kOwnerOnlyFolderMode = 0700;
inline constexpr unsigned kPermissionBits = 07777;
// Owner-only access for what holds credentials or entries: files 0600, folders 0700 on POSIX.
// True when the path now has that mode (always true where the platform has no such modes: on
// Windows the files inherit the ACL of the user's profile folder).
bool restrictToOwner(const Text& path);
// Creates an empty file readable by its owner only, so that whatever opens it next (SQLite, for
// one) keeps that mode for it and for its journals. True when the file exists afterwards; an
// existing file is left as it is.
bool createOwnerOnlyFile(const Text& path);
// Deletes a file; false when it could not be deleted (or did not exist).
bool deleteFile(const Text& path);

enum class FileRead { Read, CannotOpen, NotRegularFile, TooLarge, Failed };

// Reads a whole regular file of at most maxBytes into bytes (empty unless the outcome is Read).
// Anything else (a pipe, a device, a folder) is refused unread, without waiting for a writer.
// At most maxBytes + 1 bytes are read whatever size the file claims (a pipe or a file that
// grows while it is read says nothing true), and every buffer let go on the way is wiped first.
[[nodiscard]] FileRead readRegularFile(const Text& path, qint64 maxBytes, QByteArray& bytes);

// Lists the files (never directories; hidden files count) of directory whose names match pattern
// ("*" and "?" wildcards; the match is exact and case-sensitive, like the file system on Linux).
// Names are bare, or prefixed with the directory and a separator when withDirectory is true.
// Returns the number of names. Dispatches no window events.
int listFiles(const Text& directory, const Text& pattern, QList<Text>& names, bool withDirectory);

// Reading the start of a file, telling a missing file from one that cannot be read.
enum class StartRead { Done, Missing, Failed };
// Up to size bytes from the start of the file at path, into bytes ("" unless Done).
StartRead readFileStart(const Text& path, qint64 size, QByteArray& bytes);
// True when the folder's names can be listed (it exists and may be read and searched).
bool canListFolder(const Text& path);

// The steps of the file layer that a test can make fail, as a read-only folder, a full disk or
// an unreadable file makes them fail also for root, who ignores permissions.
enum class FileStep {
    MakeFolder,  // makeDirectory, each folder it makes
    CreateFile,  // createOwnerOnlyFile; the temporary file of an AtomicFile (path: the file replaced)
    WriteFile,   // the bytes of an AtomicFile reaching the disk (path: the file replaced)
    ReadFile,    // readFileStart
    ListFolder,  // canListFolder
};
// Asked before each step with the native path it works on: the errno the step is to fail with
// (EACCES, ENOSPC...), or 0 to let it go ahead.
using FileFaultHook = std::function<int(FileStep step, const QString& path)>;
// For tests only; an empty function restores the real file system.
void setFileFaultsForTest(FileFaultHook hook);
// The error a test wants this step to fail with (errno is set to it), or 0.
int injectedFileFault(FileStep step, const QString& path);

}  // namespace norvik
