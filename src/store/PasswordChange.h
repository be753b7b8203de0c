#pragma once
// A password change moves everything the user keeps to a new vault key, so that the old password,
// and any copy of UserConfig.ini sealed under it, opens nothing that exists after the change. It
// survives a crash at any point without losing an entry:
//   1. the new key, sealed under the new password, is written beside the old credential as the
//      user's pending change ("pwd.next"), with each key sealed under the other (crypto/KeyBridge.h);
//   2. every table of the user's folder is sealed anew under the new key, each in its own
//      transaction (a table opens under exactly one key: that is the key it is under);
//   3. the new credential replaces "pwd" and the pending change is cleared, in one atomic write.
// Until step 3 a sign-in with either password finishes the change.
#include "crypto/CredentialSeal.h"
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

namespace norvik {

class RecordStore;

// What stopped a change: the category whose table could not move (empty when the registry could
// not be written) and the outcome text.
struct ChangeReport {
    Text category;
    Text error;
};

// The pending change of userName ("" when none).
Text readPendingChange(const Text& userName);

// Seals every Norvik table of userName's folder anew under `to`, those still under `from`; tables
// already under `to` stay as they are, files of another format are left alone. Tables open in
// store are sealed in place; the store takes `to` as its key when it held `from`. Stops at the first
// table that cannot move (damaged, locked) and says which.
[[nodiscard]] bool moveTablesToKey(RecordStore& store, const Text& userName, const VaultKey& from, const VaultKey& to,
                                   ChangeReport& report);

// Changes userName's password: oldKey is the vault key the old password opened. False, with the
// report, when the change could not finish; it is then left pending (both passwords open) and
// finishes at the next sign-in or change.
[[nodiscard]] bool changeVaultPassword(RecordStore& store, const Text& userName, const VaultKey& oldKey,
                                       const Text& newPassword, ChangeReport& report,
                                       const PwhashParams& params = PwhashParams{});

enum class ResumeOutcome {
    NoPendingChange,  // nothing pending: the usual credential decides
    WrongPassword,    // the password opens neither side
    Finished,         // the change is complete; key is the new vault key
    Unfinished,       // the change could not finish (see the report); key is the key to sign in with
};

// Finishes userName's pending change with the password the user typed, whichever of the two it is.
ResumeOutcome resumePasswordChange(RecordStore& store, const Text& userName, const Text& password, VaultKey& key,
                                   ChangeReport& report);

}  // namespace norvik
