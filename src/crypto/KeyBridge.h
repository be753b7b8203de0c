#pragma once
// A password change in progress. Changing a password makes a new vault key and moves every
// table to it, one table per transaction; until the last has moved, some tables are under the old
// key and some under the new. The pending value records the change so that a sign-in with either
// password can finish it:
//   <new credential> # <old credential> # <bridge> # <bridge>
// The credentials are the new key sealed under the new password and the old one as it stood
// before the change, so either password opens its side even after "pwd" has been replaced.
// The two bridges are each key sealed under the other (XChaCha20-Poly1305, hex of nonce || seal,
// with the user name and the direction as associated data): whoever opens one key gets the other.
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

namespace norvik {

struct PendingChange {
    Text newCredential;  // the new vault key sealed under the new password
    Text oldCredential;  // the credential before the change
    Text newUnderOld;    // the new key sealed under the old key
    Text oldUnderNew;    // the old key sealed under the new key
};

// "" when a key is invalid or a credential is empty.
Text makePendingChange(const Text& newCredential, const Text& oldCredential, const VaultKey& oldKey,
                       const VaultKey& newKey, const Text& userName);
// False for a value that is not exactly such a record.
[[nodiscard]] bool parsePendingChange(const Text& value, PendingChange& change);
// The new key, opened with the old one; invalid when it does not open.
VaultKey newKeyFromOld(const PendingChange& change, const VaultKey& oldKey, const Text& userName);
// The old key, opened with the new one; invalid when it does not open.
VaultKey oldKeyFromNew(const PendingChange& change, const VaultKey& newKey, const Text& userName);

}  // namespace norvik
