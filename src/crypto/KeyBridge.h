#pragma once
// A password change in progress. Changing a password makes a new vault key and moves every
// table to it, one table per transaction; until the last has moved, some tables are under the old
// key and some under the new. The pending value records the change so that a sign-in with the
// new password can finish it:
//   NVP1 # <new credential> # <old key sealed under the new key> # <MAC under the old key>
// The new password opens the new credential and, through it, the old key: it reads every table
// and finishes the move. Nothing in the record is sealed under the old key, so the old password,
// together with any copy of the files, never yields the new key. The MAC (keyed BLAKE2b under
// the old vault key over the user name and both fields) lets a sign-in with the old password tell a
// change the user made from one planted by someone who can only write UserConfig.ini.
//
// Records written before this form had four fields and also sealed the new key under the old
// one; they are still read, so a change cut short before an upgrade can be finished.
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

namespace norvik {

struct PendingChange {
    Text newCredential;  // the new vault key sealed under the new password
    Text oldUnderNew;    // the old key sealed under the new key
    Text mac;            // hex; empty in the earlier form
    // Only in the earlier form: the new key sealed under the old key (and the old credential,
    // which nothing reads any more).
    Text newUnderOld;
    bool earlierForm = false;
};

// "" when a key is invalid or the credential is empty or holds the separator.
Text makePendingChange(const Text& newCredential, const VaultKey& oldKey, const VaultKey& newKey, const Text& userName);
// The value of change in today's form, its MAC made under oldKey: an earlier-form record that
// proved authentic is written again without the new key under the old one. "" for an invalid key.
Text rewritePendingChange(const PendingChange& change, const VaultKey& oldKey, const Text& userName);
// False for a value that is exactly neither form.
[[nodiscard]] bool parsePendingChange(const Text& value, PendingChange& change);
// The old key, opened with the new one; invalid when it does not open.
VaultKey oldKeyFromNew(const PendingChange& change, const VaultKey& newKey, const Text& userName);
// True when oldKey made this record: the MAC verifies under it, or, for the earlier form, the two
// bridges lead from oldKey to a key and back to oldKey.
[[nodiscard]] bool pendingChangeIsAuthentic(const PendingChange& change, const VaultKey& oldKey, const Text& userName);
// A record of the earlier form, as changes cut short before this form were left; for the tests of
// reading them. Nothing in the program writes one.
Text makeEarlierFormPendingChangeForTest(const Text& newCredential, const Text& oldCredential, const VaultKey& oldKey,
                                         const VaultKey& newKey, const Text& userName);
// The value an earlier-form record keeps in place of an old credential that must not be kept.
Text withoutOldCredential(const Text& earlierFormValue);
// The old credential an earlier-form value carries ("" for any other value).
Text oldCredentialOf(const Text& earlierFormValue);

}  // namespace norvik
