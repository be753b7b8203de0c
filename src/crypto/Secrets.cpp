#include "crypto/Secrets.h"

#include <QCryptographicHash>
#include <cstdint>
#include <sodium.h>

namespace norvik {

bool startCrypto() {
    return sodium_init() >= 0;
}

void wipeBytes(void* bytes, std::size_t size) {
    if (bytes && size)
        sodium_memzero(bytes, size);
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

}  // namespace norvik
