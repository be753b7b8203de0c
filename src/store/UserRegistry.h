#pragma once
// The user registry UserConfig.ini in the data directory (beside the program, or in the user's
// data folder in a packaged build): one section per user, named
// exactly as the user registered, with the stored credential under the key "pwd".
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"
#include "platform/Outcome.h"

#include <QList>

namespace norvik {

// The full path of UserConfig.ini.
Text userRegistryPath();
// The user's folder: data directory + separator + name, without a trailing separator. ""
// for a name that cannot name a folder of its own (empty, only dots and blanks, or holding a
// path character): such a path would be the data directory or lie outside it.
Text userFolderPath(const Text& userName);
// The folder of a user's category tables, with a closing separator; "" where userFolderPath is.
Text userDirectoryOf(const Text& userName);

// Every section name in file order (the order of registration); empty without a file.
QList<Text> listUserNames();
// The value of "pwd" in the user's section; "" for an empty name or a missing file, section or key.
Text readStoredCredential(const Text& userName);
// Writes "pwd" of the user's section (a new section goes to the end, an existing value is
// replaced in place); the file is replaced atomically. Refused for an empty name; a failed write
// leaves the registry as it was. Every write of the registry fails with the text of a failed write.
Outcome writeStoredCredential(const Text& userName, const Text& credential);

// Another value of the user's section ("" when missing), and writing one; for the keys Norvik
// keeps beside "pwd".
Text readUserValue(const Text& userName, const Text& key);
Outcome writeUserValue(const Text& userName, const Text& key, const Text& value);
// Several values of the user's section in one atomic replacement of the file: all or none.
Outcome writeUserValues(const Text& userName, const QList<std::pair<Text, Text>>& entries);

// How a credential is written: key sealed under password for userName at the program's cost,
// stored as the user's "pwd". Fails when sealing or writing fails (the registry then holds what
// it held).
Outcome writeUserCredential(const Text& userName, const Text& password, const VaultKey& key);
// As writeUserCredential, for a credential that replaces another at sign-in (an upgrade or a new
// cost). A replaced value that may be kept (isKeepableCredential) stays in the section as
// "pwd.previous", in the same atomic write, so an unwanted replacement can be undone by hand; any
// other replaced value (the older reversible form gives the password away) is kept nowhere.
Outcome replaceUserCredential(const Text& userName, const Text& password, const VaultKey& key, const Text& replaced);
// True for a credential in the current form at no less than the program's cost: the only kind of
// value the registry keeps beside "pwd".
bool isKeepableCredential(const Text& value);
// Removes, in one atomic write of the registry, every kept value that gives a password away more
// cheaply than "pwd" does: a "pwd.previous" in the reversible form or below the program's cost,
// and such an old credential inside a pending change of the earlier form. The names of the users
// it touched, in file order; empty when there was nothing to remove or the write failed.
QList<Text> removeUnkeepableCredentialCopies();
// The key under which replaceUserCredential keeps the replaced value. Nothing reads it: it is
// there to be restored by hand.
extern const char* const kPreviousCredentialKey;
// The keys of a pending password change, and of one set aside as not the user's own.
extern const char* const kPendingChangeKey;
extern const char* const kRejectedPendingChangeKey;
// The key of the stored credential in a user's section.
extern const char* const kStoredCredentialKey;
// True when stored is a credential in the older reversible form that password opens for userName,
// and the user's folder holds none of Norvik's own tables: a planted legacy value must not
// replace the credential that opens them. Sign-in and password change both ask this.
bool legacyCredentialOpens(const Text& stored, const Text& password, const Text& userName);
// Makes UserConfig.ini and the user's folder owner-only, for files made before the program made
// them so; true when both are (or are missing, for the folder). The folder of a name that
// isAcceptableUserName refuses is never touched.
bool restrictUserFilesToOwner(const Text& userName);
// False for a name that cannot serve as a folder and section name on every system the program
// runs on: empty, bytes that are not whole characters of the code page, ".", "..", holding a
// control character or one of / \ [ ] < > : " | ? *,
// ending in "." or a blank (Windows drops them from folder names), or a reserved Windows device
// name (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, CONIN$, CONOUT$, in any letter case, with or
// without an extension).
bool isAcceptableUserName(const Text& userName);
// True when name equals one of names, exactly or but for letter case (or Unicode
// normalisation): on Windows and macOS the two would name one folder. Registration refuses such
// a name; sign-in and password change keep matching names exactly.
bool isTakenUserName(const QList<Text>& names, const Text& name);

}  // namespace norvik

namespace norvik {

// Per-user options, kept as ASCII keys in the user's own section beside "pwd".
struct UserOptions {
    static constexpr int kMaxClipboardClearSeconds = 3600;
    static constexpr int kMaxIdleSignOutMinutes = 1440;
    static constexpr int kMaxPasswordAgeDays = 3650;
    static constexpr int kMaxHistoryVersions = 100;
    static constexpr int kMaxBinDays = 3650;

    int clipboardClearSeconds = 30;  // 0: never cleared by time
    int idleSignOutMinutes = 10;     // 0: never signed out for idleness
    bool signOutOnScreenLock = true;
    bool resumeAfterSignOut = true;  // an automatic sign-out or a lock brings the user back to the same place
    bool trayIcon = false;           // an icon in the system tray while this user is signed in (and after)
    bool closeToTray = false;        // the window's close button hides it in the tray (and locks); needs trayIcon
    int passwordMaxAgeDays = 365;    // the health report calls a password older than this old; 0: never
    int historyMax = 10;             // earlier versions kept per entry; 0: none
    int binDays = 30;                // days a deleted item stays in the recycle bin; 0: deletes skip the bin

    friend bool operator==(const UserOptions&, const UserOptions&) = default;
};

// The user's options; each value that is missing, not a number in its range (or not 0/1), is the default.
UserOptions readUserOptions(const Text& userName);
// Writes every key into the user's existing section (one atomic replace of the file, other
// lines untouched). Fails, and nothing is written, for an empty name or a name without a
// section, and when the file cannot be written.
Outcome writeUserOptions(const Text& userName, const UserOptions& options);

}  // namespace norvik
