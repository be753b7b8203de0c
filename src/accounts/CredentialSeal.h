#pragma once
// The stored credential: the user's vault key sealed under the password. Argon2id derives a key
// from the password and a random salt; XChaCha20-Poly1305 seals the vault key under it with the
// user name as associated data. The value is printable ASCII on one line:
//   NV2$<opslimit>$<memlimit>$<salt hex>$<nonce hex>$<sealed key hex>
#include "accounts/VaultKey.h"
#include "platform/CodePage.h"

#include <cstddef>

namespace norvik {

struct PwhashParams {
    unsigned long long opslimit = 3;
    std::size_t memlimit = std::size_t{128} * 1024 * 1024;
};

// Seals key under password for userName. Tests may pass cheaper parameters; the program never does.
Text sealVaultKey(const Text& password, const Text& userName, const VaultKey& key,
                  const PwhashParams& params = PwhashParams{});
// The vault key, or an invalid key for a wrong password, another user's name, or a value that
// is damaged, truncated, of an unknown version or with absurd parameters.
VaultKey openVaultKey(const Text& value, const Text& password, const Text& userName);
// True for a value in the older reversible form (upper-case hex with a key tag), not NV2.
bool isLegacyCredential(const Text& value);
// Legacy check: unseal with the user name, then with MasterKey, compare byte for byte.
bool verifyLegacyCredential(const Text& value, const Text& password, const Text& userName);

}  // namespace norvik
