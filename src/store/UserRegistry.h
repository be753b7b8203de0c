#pragma once
// The user registry UserConfig.ini in the program directory: one section per user, named
// exactly as the user registered, with the stored credential under the key "pwd".
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

#include <QList>

namespace norvik {

// The full path of UserConfig.ini.
Text userRegistryPath();
// The user's folder: program directory + separator + name, without a trailing separator.
Text userFolderPath(const Text& userName);
// The folder of a user's category tables, with a closing separator.
Text userDirectoryOf(const Text& userName);

// Every section name in file order (the order of registration); empty without a file.
QList<Text> listUserNames();
// The value of "pwd" in the user's section; "" for an empty name or a missing file, section or key.
Text readStoredCredential(const Text& userName);
// Writes "pwd" of the user's section (a new section goes to the end, an existing value is
// replaced in place); the file is replaced atomically. False when it cannot be written.
bool writeStoredCredential(const Text& userName, const Text& credential);

// The one way a credential is written: key sealed under password for userName, stored as the
// user's "pwd". False when sealing or writing fails (the registry then holds what it held).
[[nodiscard]] bool writeUserCredential(const Text& userName, const Text& password, const VaultKey& key);
// False for a name that cannot serve as a folder and section name: empty, ".", "..", or holding
// a control character or one of / \ [ ] < > : " | ? *.
bool isAcceptableUserName(const Text& userName);

}  // namespace norvik

namespace norvik {

// Per-user options, kept as ASCII keys in the user's own section beside "pwd".
struct UserOptions {
    static constexpr int kMaxClipboardClearSeconds = 3600;
    static constexpr int kMaxIdleSignOutMinutes = 1440;

    int clipboardClearSeconds = 30;  // 0: never cleared by time
    int idleSignOutMinutes = 10;     // 0: never signed out for idleness
    bool signOutOnScreenLock = true;

    friend bool operator==(const UserOptions&, const UserOptions&) = default;
};

// The user's options; each value that is missing, not a number in its range (or not 0/1), is the default.
UserOptions readUserOptions(const Text& userName);
// Writes the three keys into the user's existing section (each an atomic replace of the file,
// other lines untouched). False, and nothing written, for an empty name or a name without a
// section; false when the file cannot be written.
bool writeUserOptions(const Text& userName, const UserOptions& options);

}  // namespace norvik
