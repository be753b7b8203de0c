/*
 * Derives one table's keys from the vault key and the table's salt, then uses them on rows and
 * table metadata. derive packs three subkeys into one guarded buffer: the seal key for
 * XChaCha20-Poly1305 row blobs, the auth key for the keyed BLAKE2b password hash and metadata MAC,
 * and the mark key for SipHash row marks. seal and unseal tie each blob to its file tag, salt and
 * rid; rowMark fingerprints a sealed blob, and xorInto folds marks into the digest that metaMac
 * covers. The other methods read keys_ directly, so they need keys that derive filled.
 */
#include "crypto/TableCrypto.h"

#include <cstring>
#include <sodium.h>

namespace norvik {

namespace {

constexpr std::size_t kSealKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kAuthKeySize = 32;
constexpr std::size_t kMarkKeySize = crypto_shorthash_siphashx24_KEYBYTES;
constexpr std::size_t kSealKeyAt = 0;
constexpr std::size_t kAuthKeyAt = kSealKeyAt + kSealKeySize;
constexpr std::size_t kMarkKeyAt = kAuthKeyAt + kAuthKeySize;
// keys_ layout: seal key at 0 (32 bytes), auth key at 32 (32 bytes), mark key at 64 (16 bytes), 80
// bytes in all.
constexpr std::size_t kKeysSize = kMarkKeyAt + kMarkKeySize;
static_assert(kRowNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kRowTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(sizeof(RowMark) == crypto_shorthash_siphashx24_BYTES);

constexpr std::size_t kU64Size = 8;

// The associated data of a row seal: "NV1", the file tag, the table's salt, the rid.
constexpr std::size_t kSealTagAt = 3;
// Associated-data layout: three label bytes, the file tag at 3, the salt from 4, then the rid as 8
// little-endian bytes.
constexpr std::size_t kSealSaltAt = kSealTagAt + 1;
constexpr std::size_t kSealRidAt = kSealSaltAt + sizeof(TableSalt);
constexpr std::size_t kSealAssociatedSize = kSealRidAt + kU64Size;
// What a row mark hashes: the file tag, the rid, the seal's nonce and tag.
constexpr std::size_t kMarkRidAt = 1;
// Mark input: tag byte, 8-byte rid, 24-byte nonce and 16-byte Poly1305 tag, 49 bytes in all.
constexpr std::size_t kMarkNonceAt = kMarkRidAt + kU64Size;
constexpr std::size_t kMarkTagAt = kMarkNonceAt + kRowNonceSize;
constexpr std::size_t kMarkInputSize = kMarkTagAt + kRowTagSize;

// Little-endian. A negative rid is written as its two's-complement pattern, so -1 becomes eight
// 0xff bytes.
void putU64(unsigned char* out, std::uint64_t v) {
    for (std::size_t i = 0; i < kU64Size; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Binds a seal to its file, its table and its record.
std::array<unsigned char, kSealAssociatedSize> associatedData(TableFileTag file, const TableSalt& salt,
                                                              std::int64_t rid) {
    std::array<unsigned char, kSealAssociatedSize> ad{};
    ad[0] = 'N';
    ad[1] = 'V';
    ad[2] = '1';
    ad[kSealTagAt] = static_cast<unsigned char>(file);
    std::memcpy(ad.data() + kSealSaltAt, salt.data(), salt.size());
    putU64(ad.data() + kSealRidAt, static_cast<std::uint64_t>(rid));
    return ad;
}

}  // namespace

TableKeys TableKeys::derive(const VaultKey& vaultKey, const TableSalt& salt) {
    TableKeys keys;
    // On any failure the returned keys hold an invalid buffer.
    if (!vaultKey.isValid() || sodium_init() < 0)
        return keys;
    keys.keys_ = SecretBuffer(kKeysSize);
    if (!keys.keys_.isValid())
        return keys;
    // The table key lives only for the three derivations below: a wiped stack buffer serves, and
    // spares every table open another guarded allocation.
    struct WipedKey {
        std::array<unsigned char, crypto_kdf_KEYBYTES> bytes{};
        ~WipedKey() { sodium_memzero(bytes.data(), bytes.size()); }
        unsigned char* data() { return bytes.data(); }
        std::size_t size() const { return bytes.size(); }
    } tableKey;
    keys.salt_ = salt;
    // sizeof label counts the terminating NUL, so that byte is hashed too. Because the salt is
    // hashed under the vault key, each table gets its own table key.
    static const char label[] = "Norvik table key v1";
    crypto_generichash_state state;
    crypto_generichash_init(&state, vaultKey.data(), VaultKey::kSize, tableKey.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&state, salt.data(), salt.size());
    crypto_generichash_final(&state, tableKey.data(), tableKey.size());
    sodium_memzero(&state, sizeof state);
    unsigned char* k = keys.keys_.data();
    // Three subkeys come from one table key, told apart only by subkey ids 1, 2 and 3 under the
    // same eight-byte context.
    crypto_kdf_derive_from_key(k + kSealKeyAt, kSealKeySize, 1, "NvTable1", tableKey.data());
    crypto_kdf_derive_from_key(k + kAuthKeyAt, kAuthKeySize, 2, "NvTable1", tableKey.data());
    crypto_kdf_derive_from_key(k + kMarkKeyAt, kMarkKeySize, 3, "NvTable1", tableKey.data());
    return keys;
}

TableHash TableKeys::passwordHash(const Text& password) const {
    static const char label[] = "table password";
    TableHash out{};
    crypto_generichash_state state;
    // Keyed with the auth key, so equal passwords in two tables give different hashes. The label
    // separates this hash from metaMac, which uses the same key.
    crypto_generichash_init(&state, keys_.data() + kAuthKeyAt, kAuthKeySize, out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.constData()),
                              static_cast<unsigned long long>(password.size()));
    crypto_generichash_final(&state, out.data(), out.size());
    sodium_memzero(&state, sizeof state);
    return out;
}

TableHash TableKeys::metaMac(std::int64_t format, std::int64_t nextRid, std::int64_t count, const QByteArray& fields,
                             const TableHash& passwordHash, const RowMark& digest) const {
    static const char label[] = "table meta";
    unsigned char numbers[24];
    putU64(numbers, static_cast<std::uint64_t>(format));
    putU64(numbers + 8, static_cast<std::uint64_t>(nextRid));
    putU64(numbers + 16, static_cast<std::uint64_t>(count));
    unsigned char fieldsSize[8];
    // Only fields varies in size, so only it gets a length prefix. The numbers, salt, password
    // hash and digest are fixed in size and in order.
    putU64(fieldsSize, static_cast<std::uint64_t>(fields.size()));
    TableHash out{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, keys_.data() + kAuthKeyAt, kAuthKeySize, out.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&state, numbers, sizeof numbers);
    crypto_generichash_update(&state, salt_.data(), salt_.size());
    crypto_generichash_update(&state, fieldsSize, sizeof fieldsSize);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(fields.constData()),
                              static_cast<unsigned long long>(fields.size()));
    crypto_generichash_update(&state, passwordHash.data(), passwordHash.size());
    crypto_generichash_update(&state, digest.data(), digest.size());
    crypto_generichash_final(&state, out.data(), out.size());
    sodium_memzero(&state, sizeof state);
    return out;
}

void TableKeys::seal(TableFileTag file, std::int64_t rid, const ScratchBytes& plain,
                     std::vector<unsigned char>& blob) const {
    const auto ad = associatedData(file, salt_, rid);
    // Blob layout is nonce, ciphertext, tag: 100 bytes of plaintext make a 140-byte blob.
    blob.resize(kRowNonceSize + plain.size() + kRowTagSize);
    // A fresh random nonce for each seal; the 24-byte XChaCha20 nonce is long enough that random
    // nonces do not repeat in practice.
    randombytes_buf(blob.data(), kRowNonceSize);
    unsigned long long sealedSize = 0;
    // An empty plaintext still has a valid pointer to read nothing from.
    static const unsigned char nothing = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kRowNonceSize, &sealedSize,
                                               plain.size() ? plain.data() : &nothing, plain.size(), ad.data(),
                                               ad.size(), nullptr, blob.data(), keys_.data() + kSealKeyAt);
}

bool TableKeys::unseal(TableFileTag file, std::int64_t rid, const unsigned char* blob, std::size_t blobSize,
                       ScratchBytes& plain) const {
    // A blob under 40 bytes cannot hold a nonce and a tag, so it is refused before any decryption.
    if (!blob || blobSize < kRowNonceSize + kRowTagSize)
        return false;
    const auto ad = associatedData(file, salt_, rid);
    plain.resize(blobSize - kRowNonceSize - kRowTagSize);
    unsigned long long plainSize = 0;
    static unsigned char nothing = 0;
    // Fails when the blob was altered or sealed for another file tag, table salt or rid. A valid
    // empty row unseals to size 0.
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain.size() ? plain.data() : &nothing, &plainSize, nullptr,
                                                      blob + kRowNonceSize, blobSize - kRowNonceSize, ad.data(),
                                                      ad.size(), blob, keys_.data() + kSealKeyAt) == 0;
}

RowMark TableKeys::rowMark(TableFileTag file, std::int64_t rid, const unsigned char* blob, std::size_t blobSize) const {
    unsigned char in[kMarkInputSize];
    in[0] = static_cast<unsigned char>(file);
    putU64(in + kMarkRidAt, static_cast<std::uint64_t>(rid));
    // The blob must hold at least a nonce and a tag. Because the mark covers both, a resealed row
    // gets a new mark even when its plaintext is unchanged.
    std::memcpy(in + kMarkNonceAt, blob, kRowNonceSize);
    std::memcpy(in + kMarkTagAt, blob + blobSize - kRowTagSize, kRowTagSize);
    RowMark out{};
    crypto_shorthash_siphashx24(out.data(), in, sizeof in, keys_.data() + kMarkKeyAt);
    return out;
}

TableSalt newTableSalt() {
    TableSalt salt{};
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

void xorInto(RowMark& into, const RowMark& mark) {
    // XOR is independent of order and undoes itself: folding a mark in a second time removes it,
    // so a digest can follow rows as they are added and removed.
    for (std::size_t i = 0; i < into.size(); ++i)
        into[i] ^= mark[i];
}

}  // namespace norvik
