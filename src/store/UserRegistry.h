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

// How a credential is written: key sealed under password for userName at the program's cost,
// stored as the user's "pwd". False when sealing or writing fails (the registry then holds what
// it held).
[[nodiscard]] bool writeUserCredential(const Text& userName, const Text& password, const VaultKey& key);
// As writeUserCredential, for a credential that replaces another at sign-in (an upgrade or a new
// cost): the replaced value is kept as the section's "pwd.previous" in the same atomic write, so
// a crash leaves the old pair or the new one and no value is ever lost for good.
[[nodiscard]] bool replaceUserCredential(const Text& userName, const Text& password, const VaultKey& key,
                                         const Text& replaced);
// The key under which replaceUserCredential keeps the replaced value. Nothing reads it: it is
// there to be restored by hand.
extern const char* const kPreviousCredentialKey;
// Makes UserConfig.ini and the user's folder owner-only, for files made before the program made
// them so; true when both are (or are missing, for the folder). The folder of a name that
// isAcceptableUserName refuses is never touched.
bool restrictUserFilesToOwner(const Text& userName);
// False for a name that cannot serve as a folder and section name: empty, ".", "..", or holding
// a control character or one of / \ [ ] < > : " | ? *.
bool isAcceptableUserName(const Text& userName);

}  // namespace norvik
