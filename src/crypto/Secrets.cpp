/*
 * Wraps libsodium for starting, wiping, constant-time comparison and random numbers. It also
 * implements ScratchBytes, a growable heap buffer that zeroes its whole capacity on growth, wipe
 * and destruction. KeyedFingerprint hashes length-prefixed parts under a random key made for each
 * object.
 */
#include "crypto/Secrets.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sodium.h>

namespace norvik {

bool startCrypto() {
    return sodium_init() >= 0;
}

void wipeBytes(void* bytes, std::size_t size) {
    if (bytes && size)
        sodium_memzero(bytes, size);
}

// Both pointers must address at least size bytes; the time taken does not depend on where the two
// differ.
bool equalSecrets(const unsigned char* a, const unsigned char* b, std::size_t size) {
    return sodium_memcmp(a, b, size) == 0;
}

std::uint32_t randomNumber() {
    return randombytes_random();
}

ScratchBytes::~ScratchBytes() {
    if (data_) {
        // The whole capacity is zeroed, not just size_, because bytes past size_ may still hold
        // what earlier, longer content left there.
        sodium_memzero(data_, capacity_);
        std::free(data_);
    }
}

void ScratchBytes::reserve(std::size_t capacity) {
    // Never shrinks. If allocation fails it throws std::bad_alloc and leaves the old contents in
    // place.
    if (capacity <= capacity_)
        return;
    auto* grown = static_cast<unsigned char*>(std::malloc(capacity));
    if (!grown)
        throw std::bad_alloc();
    if (size_)
        std::memcpy(grown, data_, size_);
    if (data_) {
        // The old room held plaintext: zero all of it before it is freed.
        sodium_memzero(data_, capacity_);
        std::free(data_);
    }
    data_ = grown;
    capacity_ = capacity;
}

void ScratchBytes::resize(std::size_t size) {
    // Bytes between the old and the new size are not set here; the caller fills them.
    reserve(size);
    size_ = size;
}

void ScratchBytes::append(const void* bytes, std::size_t size) {
    if (size == 0)
        return;
    if (size_ + size > capacity_)
        reserve(std::max(size_ + size, capacity_ * 2));
    std::memcpy(data_ + size_, bytes, size);
    size_ += size;
}

void ScratchBytes::appendU32(std::uint32_t value) {
    unsigned char bytes[4];
    // Little-endian: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    append(bytes, sizeof bytes);
}

void ScratchBytes::wipe() {
    if (data_)
        sodium_memzero(data_, capacity_);
    size_ = 0;
}

KeyedFingerprint::KeyedFingerprint() : key_(crypto_generichash_KEYBYTES) {
    if (key_.isValid())
        crypto_generichash_keygen(key_.data());
}

QByteArray KeyedFingerprint::of(std::initializer_list<QByteArrayView> parts) const {
    if (!key_.isValid())
        return QByteArray();
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), kSize);
    for (const QByteArrayView part : parts) {
        const auto size = static_cast<std::uint64_t>(part.size());
        // Each part is preceded by its length as 8 bytes in host order, so {"ab","c"} and
        // {"a","bc"} hash differently.
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size), sizeof size);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                                  static_cast<unsigned long long>(part.size()));
    }
    QByteArray print(static_cast<qsizetype>(kSize), '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(print.data()), kSize);
    sodium_memzero(&state, sizeof state);
    return print;
}

QByteArray sha1UpperHex(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
}

QByteArray contentDigest(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace norvik
