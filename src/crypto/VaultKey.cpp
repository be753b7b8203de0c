/*
 * Makes vault keys in guarded memory: random bytes, a copy of exactly kSize bytes, or a clone of
 * another key. A key stays invalid when its buffer cannot be had or the input is wrong.
 */
#include "crypto/VaultKey.h"

#include <cstring>
#include <sodium.h>

namespace norvik {

VaultKey VaultKey::generate() {
    VaultKey key;
    key.bytes_ = SecretBuffer(kSize);
    if (key.bytes_.isValid())
        randombytes_buf(key.bytes_.data(), kSize);
    return key;
}

VaultKey VaultKey::fromBytes(const unsigned char* bytes, std::size_t size) {
    VaultKey key;
    if (bytes && size == kSize) {
        key.bytes_ = SecretBuffer(kSize);
        if (key.bytes_.isValid())
            std::memcpy(key.bytes_.data(), bytes, kSize);
    }
    return key;
}

VaultKey VaultKey::clone() const {
    return isValid() ? fromBytes(data(), kSize) : VaultKey();
}

VaultKey newVaultKey() {
    // Only a negative result means failure; 1 just says libsodium was already initialised.
    if (sodium_init() < 0)
        return VaultKey();
    return VaultKey::generate();
}

}  // namespace norvik
