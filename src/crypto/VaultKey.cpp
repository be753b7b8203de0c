#include "crypto/VaultKey.h"

#include <sodium.h>

namespace norvik {

VaultKey::~VaultKey() {
    wipe();
}

VaultKey::VaultKey(VaultKey&& other) noexcept : bytes_(other.bytes_), valid_(other.valid_) {
    other.wipe();
}

VaultKey& VaultKey::operator=(VaultKey&& other) noexcept {
    if (this != &other) {
        bytes_ = other.bytes_;
        valid_ = other.valid_;
        other.wipe();
    }
    return *this;
}

VaultKey VaultKey::generate() {
    VaultKey key;
    randombytes_buf(key.bytes_.data(), kSize);
    key.valid_ = true;
    return key;
}

VaultKey VaultKey::fromBytes(const unsigned char* bytes, std::size_t size) {
    VaultKey key;
    if (bytes && size == kSize) {
        std::copy(bytes, bytes + kSize, key.bytes_.begin());
        key.valid_ = true;
    }
    return key;
}

VaultKey VaultKey::clone() const {
    return valid_ ? fromBytes(bytes_.data(), kSize) : VaultKey();
}

void VaultKey::wipe() {
    sodium_memzero(bytes_.data(), kSize);
    valid_ = false;
}

VaultKey newVaultKey() {
    if (sodium_init() < 0)
        return VaultKey();
    return VaultKey::generate();
}

}  // namespace norvik
