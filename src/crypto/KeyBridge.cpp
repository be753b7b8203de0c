#include "crypto/KeyBridge.h"

#include <QList>
#include <array>
#include <sodium.h>

namespace norvik {

namespace {

constexpr char kSeparator = '#';
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kSealedSize = VaultKey::kSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kBridgeSize = kNonceSize + kSealedSize;

QByteArray associatedData(const char* direction, const Text& userName) {
    return QByteArray("NV2 key change ") + direction + '$' + userName;
}

Text seal(const VaultKey& wrapping, const VaultKey& key, const char* direction, const Text& userName) {
    std::array<unsigned char, kBridgeSize> out{};
    randombytes_buf(out.data(), kNonceSize);
    const QByteArray ad = associatedData(direction, userName);
    unsigned long long size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceSize, &size, key.data(), VaultKey::kSize,
                                               reinterpret_cast<const unsigned char*>(ad.constData()),
                                               static_cast<unsigned long long>(ad.size()), nullptr, out.data(),
                                               wrapping.data());
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size())).toHex();
}

VaultKey open(const Text& bridge, const VaultKey& wrapping, const char* direction, const Text& userName) {
    if (!wrapping.isValid() || bridge.size() != static_cast<qsizetype>(2 * kBridgeSize))
        return VaultKey();
    for (const char ch : bridge)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return VaultKey();
    const QByteArray bytes = QByteArray::fromHex(bridge);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const QByteArray ad = associatedData(direction, userName);
    SecretBuffer opened(VaultKey::kSize);
    unsigned long long size = 0;
    if (!opened.isValid() ||
        crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &size, nullptr, in + kNonceSize, kSealedSize,
                                                   reinterpret_cast<const unsigned char*>(ad.constData()),
                                                   static_cast<unsigned long long>(ad.size()), in,
                                                   wrapping.data()) != 0 ||
        size != VaultKey::kSize)
        return VaultKey();
    return VaultKey::fromBytes(opened.data(), VaultKey::kSize);
}

}  // namespace

Text makePendingChange(const Text& newCredential, const Text& oldCredential, const VaultKey& oldKey,
                       const VaultKey& newKey, const Text& userName) {
    if (newCredential.isEmpty() || newCredential.contains(kSeparator) || oldCredential.isEmpty() ||
        oldCredential.contains(kSeparator) || !oldKey.isValid() || !newKey.isValid() || sodium_init() < 0)
        return Text();
    return newCredential + kSeparator + oldCredential + kSeparator + seal(oldKey, newKey, "new", userName) +
           kSeparator +
           seal(newKey, oldKey, "old", userName);
}

bool parsePendingChange(const Text& value, PendingChange& change) {
    const QList<QByteArray> parts = value.split(kSeparator);
    if (parts.size() != 4 || parts[0].isEmpty() || parts[1].isEmpty() ||
        parts[2].size() != static_cast<qsizetype>(2 * kBridgeSize) ||
        parts[3].size() != static_cast<qsizetype>(2 * kBridgeSize))
        return false;
    change = PendingChange{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

VaultKey newKeyFromOld(const PendingChange& change, const VaultKey& oldKey, const Text& userName) {
    return open(change.newUnderOld, oldKey, "new", userName);
}

VaultKey oldKeyFromNew(const PendingChange& change, const VaultKey& newKey, const Text& userName) {
    return open(change.oldUnderNew, newKey, "old", userName);
}

}  // namespace norvik
