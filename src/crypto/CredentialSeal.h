#pragma once
// The stored credential: the user's vault key sealed under the password. Argon2id derives a key
// from the password and a random salt; XChaCha20-Poly1305 seals the vault key under it with the
// user name as associated data. The value is printable ASCII on one line:
//   NV2$<opslimit>$<memlimit>$<salt hex>$<nonce hex>$<sealed key hex>
// Numbers are plain decimals, hex is lower case; the associated data also binds "NV2$ops$mem$",
// so neither the version nor the cost can be altered. A value is read only in exactly the
// spelling sealing writes, with opslimit 1..10 and memlimit 8 KiB..1 GiB.
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

#include <cstddef>

namespace norvik {

struct PwhashParams {
    unsigned long long opslimit = 3;
    std::size_t memlimit = std::size_t{128} * 1024 * 1024;
};

// Seals key under password for userName; "" for an invalid key, parameters out of range or
// when Argon2id cannot get its memory. Tests may pass cheaper parameters; the program never does.
[[nodiscard]] Text sealVaultKey(const Text& password, const Text& userName, const VaultKey& key,
                  const PwhashParams& params = PwhashParams{});
// The vault key, or an invalid key for a wrong password, another user's name, or a value that
// is damaged, truncated, of an unknown version or with absurd parameters.
[[nodiscard]] VaultKey openVaultKey(const Text& value, const Text& password, const Text& userName);
// True for a value in the older reversible form (hex digits ending in a key tag: at least nine
// characters, all 0-9, A-F or a-f), never for NV2.
bool isLegacyCredential(const Text& value);
// Legacy check: unseal with the user name, then with MasterKey, compare byte for byte. Both
// tags must match, so a value that does not unseal never passes, not even for an empty password.
bool verifyLegacyCredential(const Text& value, const Text& password, const Text& userName);

}  // namespace norvik
