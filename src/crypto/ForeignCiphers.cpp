/*
 * Puts OpenSSL, libsodium and the Argon2 library behind small byte-level helpers: SHA-256/512 and
 * HMAC-SHA-256 digests, constant-time comparison, AES-256-CBC both ways, a round-based AES key
 * transform, Argon2d/Argon2id derivation and a resumable ChaCha20/Salsa20 keystream. Secret
 * results are returned as SecretBuffer, and temporary copies are cleared with sodium_memzero on
 * failure paths. StreamCipher keeps one 64-byte keystream block, a count of its used bytes and a
 * block counter. Successive apply calls therefore continue a single stream.
 */
#include "crypto/ForeignCiphers.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <memory>

namespace norvik::foreign {

namespace {

// Lets CipherContext free the OpenSSL context on every return path, including the early failures.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Serves both CBC directions, with encrypt choosing the EVP direction. out is cleared first, so it
// is left empty on any failure, and the IV must be exactly 16 bytes.
bool aesCbc(bool encrypt, const unsigned char key[32], const QByteArray& iv, const QByteArray& in, QByteArray& out) {
    out.clear();
    if (iv.size() != 16)
        return false;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, bytes(iv), encrypt ? 1 : 0) != 1)
        return false;
    // One spare block leaves room for the padding that encryption adds. For example, 20 plain
    // bytes become 32 cipher bytes, and the buffer is cut to the real total afterwards.
    QByteArray result(in.size() + 16, Qt::Uninitialized);
    qsizetype written = 0;
    int tail = 0;
    auto* target = reinterpret_cast<unsigned char*>(result.data());
    // OpenSSL counts in int: feed large inputs in pieces.
    qsizetype offset = 0;
    while (offset < in.size()) {
        // EVP lengths are int, so input is fed in pieces of at most 2^30 bytes.
        const int piece = static_cast<int>(qMin<qsizetype>(in.size() - offset, 1 << 30));
        int n = 0;
        if (EVP_CipherUpdate(context.get(), target + written, &n, bytes(in) + offset, piece) != 1) {
            sodium_memzero(result.data(), static_cast<std::size_t>(result.size()));
            return false;
        }
        written += n;
        offset += piece;
    }
    // Encryption writes the padding block here; decryption checks and strips it, so a wrong key or
    // damaged input usually fails at this step.
    if (EVP_CipherFinal_ex(context.get(), target + written, &tail) != 1) {
        sodium_memzero(result.data(), static_cast<std::size_t>(result.size()));
        return false;
    }
    result.truncate(written + tail);
    out = std::move(result);
    return true;
}

}  // namespace

QByteArray sha256(const QByteArray& data) {
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()), bytes(data),
                       static_cast<unsigned long long>(data.size()));
    return digest;
}

// If the buffer cannot be allocated, the invalid buffer is returned without hashing.
SecretBuffer sha256Secret(const unsigned char* data, std::size_t size) {
    SecretBuffer digest(crypto_hash_sha256_BYTES);
    if (digest.isValid())
        crypto_hash_sha256(digest.data(), data, size);
    return digest;
}

SecretBuffer sha512Secret(const unsigned char* data, std::size_t size) {
    SecretBuffer digest(crypto_hash_sha512_BYTES);
    if (digest.isValid())
        crypto_hash_sha512(digest.data(), data, size);
    return digest;
}

QByteArray hmacSha256(const unsigned char* key, std::size_t keySize, const QByteArray& data) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key, keySize);
    crypto_auth_hmacsha256_update(&state, bytes(data), static_cast<unsigned long long>(data.size()));
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    // The state holds pads derived from the key, so it is cleared before returning.
    sodium_memzero(&state, sizeof state);
    return mac;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // Sizes are compared openly; the bytes are compared by sodium_memcmp in time that does not
    // depend on where they differ.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size())) == 0;
}

bool aes256CbcEncrypt(const unsigned char key[32], const QByteArray& iv, const QByteArray& plain, QByteArray& out) {
    return aesCbc(true, key, iv, plain, out);
}

bool aes256CbcDecrypt(const unsigned char key[32], const QByteArray& iv, const QByteArray& cipher, QByteArray& out) {
    return aesCbc(false, key, iv, cipher, out);
}

// The seed is the AES key, and the 32-byte key is the data, encrypted rounds times in place. The
// result is then hashed with SHA-256, so zero rounds give SHA-256 of the key itself. A seed that
// is not 32 bytes gives an invalid buffer.
SecretBuffer aesKdf(const unsigned char key[32], const QByteArray& seed, std::uint64_t rounds) {
    if (seed.size() != 32)
        return {};
    SecretBuffer work(32);
    if (!work.isValid())
        return {};
    std::memcpy(work.data(), key, 32);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, bytes(seed), nullptr) != 1)
        return {};
    // Without padding each round turns exactly 32 bytes into 32, which the n != 32 check relies
    // on.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    // Both 16-byte halves in one call per round: ECB keeps them apart.
    unsigned char out[32];
    for (std::uint64_t round = 0; round < rounds; ++round) {
        int n = 0;
        if (EVP_EncryptUpdate(context.get(), out, &n, work.data(), 32) != 1 || n != 32) {
            sodium_memzero(out, sizeof out);
            return {};
        }
        std::memcpy(work.data(), out, 32);
    }
    sodium_memzero(out, sizeof out);
    return sha256Secret(work.data(), work.size());
}

SecretBuffer argon2(const unsigned char key[32], const Argon2Params& params) {
    // Argon2 takes memory in KiB and passes as 32-bit counts. For example, 64 MiB becomes m_cost
    // 65536; values that do not fit, or zero parallelism, give an invalid buffer.
    if (params.memoryBytes / 1024 > 0xFFFFFFFFu || params.passes > 0xFFFFFFFFu || params.parallelism == 0)
        return {};
    SecretBuffer out(32);
    SecretBuffer input(32);
    // At least one byte; with no secret the context gets nullptr and length 0 instead of this
    // buffer.
    SecretBuffer secret(qMax<qsizetype>(params.secret.size(), 1));
    if (!out.isValid() || !input.isValid() || !secret.isValid())
        return {};
    std::memcpy(input.data(), key, 32);
    if (!params.secret.isEmpty())
        std::memcpy(secret.data(), params.secret.constData(), static_cast<std::size_t>(params.secret.size()));
    // Local copies because argon2_context takes non-const pointers for salt and associated data.
    QByteArray salt = params.salt;
    QByteArray associated = params.associatedData;
    argon2_context context{};
    context.out = out.data();
    context.outlen = 32;
    context.pwd = input.data();
    context.pwdlen = 32;
    context.salt = reinterpret_cast<uint8_t*>(salt.data());
    context.saltlen = static_cast<uint32_t>(salt.size());
    context.secret = params.secret.isEmpty() ? nullptr : secret.data();
    context.secretlen = static_cast<uint32_t>(params.secret.size());
    context.ad = associated.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(associated.data());
    context.adlen = static_cast<uint32_t>(associated.size());
    context.t_cost = static_cast<uint32_t>(params.passes);
    context.m_cost = static_cast<uint32_t>(params.memoryBytes / 1024);
    context.lanes = params.parallelism;
    context.threads = params.parallelism;
    context.version = params.version;
    context.flags = ARGON2_DEFAULT_FLAGS;
    // Argon2Type::D selects Argon2d; every other type runs Argon2id.
    const int result = argon2_ctx(&context, params.type == Argon2Type::D ? Argon2_d : Argon2_id);
    if (result != ARGON2_OK)
        return {};
    return out;
}

// The key is copied into a SecretBuffer; if that allocation fails, key_ stays invalid and nothing
// is copied.
StreamCipher::StreamCipher(Kind kind, const unsigned char key[32], const QByteArray& nonce)
    : kind_(kind), key_(32), nonce_(nonce), block_(64) {
    if (key_.isValid())
        std::memcpy(key_.data(), key, 32);
}

// Makes the next 64-byte keystream block by XORing zeros with the stream at counter_, then
// advances the counter. The ChaCha20 IETF call takes a 32-bit counter, so counter_ is truncated
// there; Salsa20 takes it whole.
void StreamCipher::refill() {
    sodium_memzero(block_.data(), 64);
    if (kind_ == Kind::ChaCha20)
        crypto_stream_chacha20_ietf_xor_ic(block_.data(), block_.data(), 64, bytes(nonce_),
                                           static_cast<uint32_t>(counter_), key_.data());
    else
        crypto_stream_salsa20_xor_ic(block_.data(), block_.data(), 64, bytes(nonce_), counter_, key_.data());
    ++counter_;
    used_ = 0;
}

// Runs in three phases. First the unused bytes of the current block, then whole blocks straight
// from the library at counter_, then a refilled block for the tail. For example, used_ 60 and size
// 200 give 4 leftover bytes, 192 bytes as 3 blocks (counter_ up by 3), then 4 bytes of a new
// block, leaving used_ at 4.
void StreamCipher::apply(unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size && used_ < 64)
        data[done++] ^= block_.data()[used_++];
    // Whole blocks straight from the library.
    const std::size_t whole = (size - done) / 64 * 64;
    if (whole > 0) {
        if (kind_ == Kind::ChaCha20)
            crypto_stream_chacha20_ietf_xor_ic(data + done, data + done, whole, bytes(nonce_),
                                               static_cast<uint32_t>(counter_), key_.data());
        else
            crypto_stream_salsa20_xor_ic(data + done, data + done, whole, bytes(nonce_), counter_, key_.data());
        counter_ += whole / 64;
        done += whole;
    }
    while (done < size) {
        if (used_ == 64)
            refill();
        data[done++] ^= block_.data()[used_++];
    }
}

void StreamCipher::apply(QByteArray& data) {
    apply(reinterpret_cast<unsigned char*>(data.data()), static_cast<std::size_t>(data.size()));
}

QByteArray randomBytes(std::size_t size) {
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    // randombytes_buf fills every byte, so the uninitialized allocation is never returned as is.
    randombytes_buf(out.data(), size);
    return out;
}

}  // namespace norvik::foreign
