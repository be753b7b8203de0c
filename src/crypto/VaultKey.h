#pragma once
// A user's vault key: 32 random bytes that open everything the user stores. It lives only
// while someone is signed in, in guarded memory, and is wiped when released.
#include "crypto/SecretBuffer.h"

#include <cstddef>

namespace norvik {

class VaultKey {
public:
    static constexpr std::size_t kSize = 32;

    VaultKey() = default;  // holds no key
    VaultKey(const VaultKey&) = delete;
    VaultKey& operator=(const VaultKey&) = delete;
    VaultKey(VaultKey&& other) noexcept = default;
    VaultKey& operator=(VaultKey&& other) noexcept = default;

    // A new key from the system's random source.
    static VaultKey generate();
    // A key from exactly kSize bytes; an invalid key for any other size.
    static VaultKey fromBytes(const unsigned char* bytes, std::size_t size);

    bool isValid() const { return bytes_.isValid(); }
    const unsigned char* data() const { return bytes_.data(); }
    VaultKey clone() const;
    // Zeroes the bytes and forgets the key.
    void wipe() { bytes_.release(); }

private:
    SecretBuffer bytes_;
};

// A fresh random vault key (libsodium initialised first); invalid when libsodium cannot start.
VaultKey newVaultKey();

}  // namespace norvik
