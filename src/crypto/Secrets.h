#pragma once
// Small tools for what must not leak, for the layers above that hold secrets of their own:
// starting the library, wiping memory, comparing secrets, scratch room for plaintext, and keyed
// fingerprints that recognise a secret without keeping a copy of it.
#include "crypto/SecretBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace norvik {

// Starts libsodium; false when it cannot (the program cannot run safely then).
[[nodiscard]] bool startCrypto();

// Zeroes memory that held a secret, in a way the compiler cannot leave out.
void wipeBytes(void* bytes, std::size_t size);

// Compares secrets in constant time.
[[nodiscard]] bool equalSecrets(const unsigned char* a, const unsigned char* b, std::size_t size);

// A random number, for suffixes of names of files built beside their final place.
std::uint32_t randomNumber();

// Plaintext scratch: every byte it ever held is zeroed before its memory goes back, also the
// bytes a growing buffer leaves behind.
class ScratchBytes {
public:
    ScratchBytes() = default;
    ~ScratchBytes();
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;

    // Room for at least capacity bytes without moving.
    void reserve(std::size_t capacity);
    void resize(std::size_t size);
    void append(const void* bytes, std::size_t size);
    void appendU32(std::uint32_t value);
    // Zeroes every byte held and empties the buffer (the room stays).
    void wipe();

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Keyed fingerprints (BLAKE2b under a random key made with the object and held in guarded
// memory): equal inputs give equal prints within one object's life, and a print reveals nothing
// of its input. Parts are hashed with their lengths, so no two different lists run together.
class KeyedFingerprint {
public:
    static constexpr std::size_t kSize = 16;

    KeyedFingerprint();
    KeyedFingerprint(KeyedFingerprint&&) noexcept = default;
    KeyedFingerprint& operator=(KeyedFingerprint&&) noexcept = default;

    // An empty print when the key could not be made.
    QByteArray of(std::initializer_list<QByteArrayView> parts) const;

private:
    SecretBuffer key_;
};

// The upper-case hex SHA-1 of bytes: the digest the public lists of leaked passwords are keyed by.
// Not for anything of our own: SHA-1 is no longer a safe hash.
QByteArray sha1UpperHex(QByteArrayView bytes);

// The SHA-256 of bytes: tells whether files are still the very bytes seen before.
QByteArray contentDigest(QByteArrayView bytes);

}  // namespace norvik
