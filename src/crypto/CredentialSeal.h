#pragma once
// The stored credential: the user's vault key sealed under the password. Argon2id derives a key
// from the password and a random salt; XChaCha20-Poly1305 seals the vault key under it with the
// user name as associated data. The value is printable ASCII on one line:
//   NV2$<opslimit>$<memlimit>$<salt hex>$<nonce hex>$<sealed key hex>
// Numbers are plain decimals, hex is lower case; the associated data also binds "NV2$ops$mem$",
// so neither the version nor the cost can be altered. A value is read only in exactly the
// spelling sealing writes, with a cost of at least the program's own (opslimit 3, memlimit
// 128 MiB) and at most opslimit 10, memlimit 1 GiB.
#include "crypto/VaultKey.h"
#include "platform/CodePage.h"

#include <cstddef>
#include <optional>

namespace norvik {

// The Argon2id cost of a seal. The defaults are the program's own.
struct PwhashParams {
    unsigned long long opslimit = 3;
    std::size_t memlimit = std::size_t{128} * 1024 * 1024;

    bool operator==(const PwhashParams&) const = default;
};

// The cost the program seals with, which is also the least it accepts from a stored value: a
// planted value with a cheap cost would open after a few guesses. Always PwhashParams{} in the
// program; only setPwhashParamsForTest changes it.
PwhashParams programPwhashParams();
// For tests only, like setClockForTest: the program's cost becomes params (what sealing uses by
// default and the least opening accepts), so a test need not pay a full derivation each time.
// Parameters outside what libsodium accepts are ignored. Nothing in the program calls it.
void setPwhashParamsForTest(const PwhashParams& params);
// Restores the program's own cost.
void resetPwhashParamsForTest();

// Seals key under password for userName at the program's cost, or at params; "" for an invalid
// key, parameters below the program's cost or above the limits, or when Argon2id cannot get its
// memory (a value that could not be opened again is never written).
[[nodiscard]] Text sealVaultKey(const Text& password, const Text& userName, const VaultKey& key);
[[nodiscard]] Text sealVaultKey(const Text& password, const Text& userName, const VaultKey& key,
                                const PwhashParams& params);
// The vault key, or an invalid key for a wrong password, another user's name, or a value that
// is damaged, truncated, of an unknown version, cheaper than the program's cost or with absurd
// parameters. A refused cost is refused before any hashing.
[[nodiscard]] VaultKey openVaultKey(const Text& value, const Text& password, const Text& userName);
// The cost written in a value in the current form (read as strictly as openVaultKey reads it,
// without the floor); nothing for any other value. A value that opens but whose cost is not
// programPwhashParams() is sealed again at the next sign-in, so the cost can be raised later.
std::optional<PwhashParams> pwhashParamsOf(const Text& value);
// True for a value in the older reversible form (hex digits ending in a key tag: at least nine
// characters, all 0-9, A-F or a-f), never for NV2.
bool isLegacyCredential(const Text& value);
// Legacy check: unseal with the user name, then with MasterKey, compare byte for byte. Both
// tags must match, so a value that does not unseal never passes, not even for an empty password.
bool verifyLegacyCredential(const Text& value, const Text& password, const Text& userName);

}  // namespace norvik
