/*
 * Builds, reads and checks the pending-change record that lets a password change be finished. seal
 * and open wrap one vault key under another with XChaCha20-Poly1305, a random nonce and associated
 * data naming the direction and the user, and carry the result as lowercase hex. macOf is the
 * keyed BLAKE2b that ties a record to the old key. makePendingChange writes today's form and
 * parsePendingChange reads either form into a PendingChange, which pendingChangeIsAuthentic,
 * oldKeyFromNew and rewritePendingChange then take. Fields are joined with '#', so no field may
 * hold one.
 */
#include "crypto/KeyBridge.h"

#include <QList>
#include <array>
#include <sodium.h>

namespace norvik {

namespace {

constexpr char kSeparator = '#';
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kSealedSize = VaultKey::kSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
// A bridge is the nonce followed by the ciphertext and its tag, so it is 40 bytes longer than
// VaultKey::kSize (24-byte nonce, 16-byte tag), and its hex is twice that.
constexpr std::size_t kBridgeSize = kNonceSize + kSealedSize;
constexpr std::size_t kMacSize = 32;
constexpr const char* kTag = "NVP1";
constexpr const char* kMacLabel = "NV2 key change mac";
// Stands where an earlier-form record held an old credential that may not be kept.
constexpr const char* kNoCredential = "-";

// Because the direction and the user name are bound in, a bridge opens only for the same pair it
// was sealed with: an "old" bridge cannot stand in for a "new" one, and a record cannot be moved
// to another user.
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

bool isLowerHex(const Text& text, qsizetype size) {
    if (text.size() != size)
        return false;
    for (const char ch : text)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    return true;
}

VaultKey open(const Text& bridge, const VaultKey& wrapping, const char* direction, const Text& userName) {
    // Requiring lowercase hex of exactly the full length before fromHex means a malformed field is
    // refused instead of being decoded into something shorter.
    if (!wrapping.isValid() || !isLowerHex(bridge, static_cast<qsizetype>(2 * kBridgeSize)))
        return VaultKey();
    const QByteArray bytes = QByteArray::fromHex(bridge);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const QByteArray ad = associatedData(direction, userName);
    SecretBuffer opened(VaultKey::kSize);
    unsigned long long size = 0;
    // Any failure gives an invalid VaultKey, never a partial one: the allocation, a wrong wrapping
    // key, altered bytes or other associated data.
    if (!opened.isValid() ||
        crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &size, nullptr, in + kNonceSize, kSealedSize,
                                                   reinterpret_cast<const unsigned char*>(ad.constData()),
                                                   static_cast<unsigned long long>(ad.size()), in,
                                                   wrapping.data()) != 0 ||
        size != VaultKey::kSize)
        return VaultKey();
    return VaultKey::fromBytes(opened.data(), VaultKey::kSize);
}

// Example: user "ab" and credential "xyz" give label$2$ab$3$xyz$ followed by oldUnderNew, which
// needs no length because it ends the message.
QByteArray macOf(const VaultKey& oldKey, const Text& newCredential, const Text& oldUnderNew, const Text& userName) {
    // Lengths go first, so no two different field lists hash alike.
    const QByteArray message = QByteArray(kMacLabel) + '$' + QByteArray::number(userName.size()) + '$' + userName +
                               '$' + QByteArray::number(newCredential.size()) + '$' + newCredential + '$' + oldUnderNew;
    std::array<unsigned char, kMacSize> mac{};
    crypto_generichash(mac.data(), mac.size(), reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()), oldKey.data(), VaultKey::kSize);
    return QByteArray(reinterpret_cast<const char*>(mac.data()), static_cast<qsizetype>(mac.size())).toHex();
}

}  // namespace

Text makePendingChange(const Text& newCredential, const VaultKey& oldKey, const VaultKey& newKey,
                       const Text& userName) {
    // The credential may not hold '#', because the record is split on it.
    if (newCredential.isEmpty() || newCredential.contains(kSeparator) || !oldKey.isValid() || !newKey.isValid() ||
        sodium_init() < 0)
        return Text();
    const Text oldUnderNew = seal(newKey, oldKey, "old", userName);
    return Text(kTag) + kSeparator + newCredential + kSeparator + oldUnderNew + kSeparator +
           macOf(oldKey, newCredential, oldUnderNew, userName);
}

Text rewritePendingChange(const PendingChange& change, const VaultKey& oldKey, const Text& userName) {
    // change.oldUnderNew is kept as it is and newUnderOld is dropped. change itself is not checked
    // here; pendingChangeIsAuthentic is what checks it.
    if (!oldKey.isValid() || change.newCredential.isEmpty() || sodium_init() < 0)
        return Text();
    return Text(kTag) + kSeparator + change.newCredential + kSeparator + change.oldUnderNew + kSeparator +
           macOf(oldKey, change.newCredential, change.oldUnderNew, userName);
}

bool parsePendingChange(const Text& value, PendingChange& change) {
    const QList<QByteArray> parts = value.split(kSeparator);
    const auto bridgeSize = static_cast<qsizetype>(2 * kBridgeSize);
    // A first field equal to the tag always selects today's form. A value that then fails its
    // checks is refused rather than read as the earlier form.
    if (parts.size() == 4 && parts[0] == kTag) {
        if (parts[1].isEmpty() || !isLowerHex(parts[2], bridgeSize) ||
            !isLowerHex(parts[3], static_cast<qsizetype>(2 * kMacSize)))
            return false;
        change = PendingChange{parts[1], parts[2], parts[3], Text(), false};
        return true;
    }
    // The earlier form: new credential # old credential # new under old # old under new.
    if (parts.size() != 4 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].size() != bridgeSize ||
        parts[3].size() != bridgeSize)
        return false;
    // Field 0 becomes newCredential, field 3 oldUnderNew and field 2 newUnderOld; the old
    // credential in field 1 is dropped. The bridges are only length-checked here, and open refuses
    // them later unless they are lowercase hex.
    change = PendingChange{parts[0], parts[3], Text(), parts[2], true};
    return true;
}

VaultKey oldKeyFromNew(const PendingChange& change, const VaultKey& newKey, const Text& userName) {
    return open(change.oldUnderNew, newKey, "old", userName);
}

bool pendingChangeIsAuthentic(const PendingChange& change, const VaultKey& oldKey, const Text& userName) {
    if (!oldKey.isValid())
        return false;
    if (!change.earlierForm) {
        const QByteArray expected = macOf(oldKey, change.newCredential, change.oldUnderNew, userName);
        // The hex MACs are compared in constant time, and the size check first keeps sodium_memcmp
        // within both buffers.
        return expected.size() == change.mac.size() && sodium_memcmp(expected.constData(), change.mac.constData(),
                                                                     static_cast<std::size_t>(expected.size())) == 0;
    }
    // The earlier form has no MAC. It counts as authentic when newUnderOld opens under oldKey and
    // the key that yields opens oldUnderNew back to exactly oldKey.
    const VaultKey newKey = open(change.newUnderOld, oldKey, "new", userName);
    const VaultKey back = newKey.isValid() ? open(change.oldUnderNew, newKey, "old", userName) : VaultKey();
    return back.isValid() && sodium_memcmp(back.data(), oldKey.data(), VaultKey::kSize) == 0;
}

Text makeEarlierFormPendingChangeForTest(const Text& newCredential, const Text& oldCredential, const VaultKey& oldKey,
                                         const VaultKey& newKey, const Text& userName) {
    if (!oldKey.isValid() || !newKey.isValid() || sodium_init() < 0)
        return Text();
    return newCredential + kSeparator + oldCredential + kSeparator + seal(oldKey, newKey, "new", userName) +
           kSeparator + seal(newKey, oldKey, "old", userName);
}

Text withoutOldCredential(const Text& earlierFormValue) {
    QList<QByteArray> parts = earlierFormValue.split(kSeparator);
    if (parts.size() != 4 || parts[0] == kTag)
        return earlierFormValue;
    // Values of today's form, or with another field count, come back unchanged. Example: "a#b#c#d"
    // becomes "a#-#c#d", for which oldCredentialOf then returns "".
    parts[1] = kNoCredential;
    return parts.join(kSeparator);
}

Text oldCredentialOf(const Text& earlierFormValue) {
    const QList<QByteArray> parts = earlierFormValue.split(kSeparator);
    if (parts.size() != 4 || parts[0] == kTag || parts[1] == kNoCredential)
        return Text();
    return parts[1];
}

}  // namespace norvik
