#pragma once
// The primitives that foreign file formats (KDBX) name and our own storage does not use:
// AES-256-CBC and the AES key derivation (OpenSSL libcrypto), Argon2d/Argon2id with parallelism
// (libargon2), and from libsodium the ChaCha20 and Salsa20 streams, SHA-256/512 and
// HMAC-SHA-256. Built as a library of its own so the core keeps to libsodium alone.
// Key material travels in SecretBuffer, which wipes itself.
#include "crypto/SecretBuffer.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace norvik::foreign {

// Digests of data (not secret results) as plain bytes.
QByteArray sha256(const QByteArray& data);
// A digest that is key material: into guarded memory.
SecretBuffer sha256Secret(const unsigned char* data, std::size_t size);
SecretBuffer sha512Secret(const unsigned char* data, std::size_t size);
QByteArray hmacSha256(const unsigned char* key, std::size_t keySize, const QByteArray& data);
// Compares in constant time; false when the sizes differ.
bool sameBytes(const QByteArray& a, const QByteArray& b);

// AES-256-CBC with PKCS#7 padding. Decryption fails (false) on a bad padding, which is what a
// wrong key nearly always gives.
[[nodiscard]] bool aes256CbcEncrypt(const unsigned char key[32], const QByteArray& iv, const QByteArray& plain,
                                    QByteArray& out);
[[nodiscard]] bool aes256CbcDecrypt(const unsigned char key[32], const QByteArray& iv, const QByteArray& cipher,
                                    QByteArray& out);

// The AES key derivation: the 32-byte key encrypted rounds times with AES-256-ECB under seed,
// then hashed with SHA-256. Invalid buffer on failure.
SecretBuffer aesKdf(const unsigned char key[32], const QByteArray& seed, std::uint64_t rounds);

enum class Argon2Type { D, Id };
struct Argon2Params {
    Argon2Type type = Argon2Type::Id;
    std::uint32_t version = 0x13;
    QByteArray salt;
    std::uint64_t passes = 2;
    std::uint64_t memoryBytes = std::uint64_t{64} * 1024 * 1024;
    std::uint32_t parallelism = 2;
    QByteArray secret;          // optional
    QByteArray associatedData;  // optional
};
// A 32-byte Argon2 hash of key; invalid buffer when the parameters are refused by the library.
SecretBuffer argon2(const unsigned char key[32], const Argon2Params& params);

// ChaCha20 (IETF, 12-byte nonce) or Salsa20 (8-byte nonce) as a keystream that carries its
// position across calls, so values can be taken from it one after another.
class StreamCipher {
public:
    enum class Kind { ChaCha20, Salsa20 };
    StreamCipher(Kind kind, const unsigned char key[32], const QByteArray& nonce);
    // XORs data with the next bytes of the keystream.
    void apply(QByteArray& data);
    void apply(unsigned char* data, std::size_t size);

private:
    void refill();
    Kind kind_;
    SecretBuffer key_;
    QByteArray nonce_;
    std::uint64_t counter_ = 0;
    SecretBuffer block_;
    std::size_t used_ = 64;
};

// Random bytes from the system's source.
QByteArray randomBytes(std::size_t size);

}  // namespace norvik::foreign
