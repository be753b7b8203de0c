#pragma once
// The file system as the program sees it: paths are texts in the code page, built with the
// platform's separator; the program directory is the executable's folder unless a test sets it.
#include "platform/CodePage.h"

#include <QList>
#include <QString>

namespace norvik {

// The separator of paths on this platform ("\\" on Windows, "/" elsewhere).
Text pathSeparator();
// The folder of the executable, without a trailing separator.
Text programDirectory();
// Tests point the program at a temporary folder; an empty text restores the executable's folder.
void setProgramDirectory(const Text& directory);

// A text path as a native path (the file-system border).
QString nativePath(const Text& path);

bool fileExists(const Text& path);
bool directoryExists(const Text& path);
// Creates the directory (and missing parents), owner-only on POSIX (0700; on Windows they
// inherit the parent's ACL); true when it exists afterwards as a directory. An existing
// directory is kept as it is.
bool makeDirectory(const Text& path);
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

}  // namespace norvik
