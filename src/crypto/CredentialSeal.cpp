#include "crypto/CredentialSeal.h"

#include "crypto/CredentialCodec.h"

#include <QList>
#include <array>
#include <sodium.h>

namespace norvik {

namespace {

constexpr char kVersion[] = "NV2";
constexpr char kSeparator = '$';

constexpr std::size_t kSaltSize = crypto_pwhash_SALTBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kSealedSize = VaultKey::kSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kDerivedSize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
static_assert(kSaltSize == 16);

// What a stored value may ask for. The upper bounds keep a damaged or hostile value from costing
// more than a few seconds or a gigabyte; the lower bound is the program's own cost (below), so a
// planted value cannot open after a handful of cheap guesses. Sealing uses the same bounds so it
// never writes a value that cannot be opened again.
constexpr unsigned long long kOpsMin = crypto_pwhash_argon2id_OPSLIMIT_MIN;
constexpr unsigned long long kOpsMax = 10;
constexpr unsigned long long kMemMin = crypto_pwhash_argon2id_MEMLIMIT_MIN;
constexpr unsigned long long kMemMax = 1ULL << 30;
// The digits of the largest 64-bit number: a longer count is no spelling sealing writes.
constexpr std::size_t kMaxCountDigits = 20;

// The program's cost; only tests replace it.
PwhashParams& programParams() {
    static PwhashParams params;
    return params;
}

bool withinLimits(unsigned long long ops, unsigned long long mem) {
    return ops >= kOpsMin && ops <= kOpsMax && mem >= kMemMin && mem <= kMemMax;
}
// Longest value the format can produce (two numbers of at most kMaxCountDigits digits); anything
// longer is refused before it is split.
constexpr qsizetype kMaxValueLength =
    static_cast<qsizetype>((sizeof kVersion - 1) + 1 + kMaxCountDigits + 1 + kMaxCountDigits + 1 + 2 * kSaltSize + 1 +
                           2 * kNonceSize + 1 + 2 * kSealedSize);

// Within the limits and not cheaper than the program's cost in either measure.
bool paramsInRange(unsigned long long ops, unsigned long long mem) {
    const PwhashParams& floor = programParams();
    return withinLimits(ops, mem) && ops >= floor.opslimit && mem >= floor.memlimit;
}

// Exactly the decimal text that sealing writes: digits only, no sign, no leading zero, and
// at most the largest accepted value (so the number never overflows).
bool parseCount(const QByteArray& field, unsigned long long max, unsigned long long& out) {
    if (field.isEmpty() || field.size() > static_cast<qsizetype>(kMaxCountDigits) ||
        (field.size() > 1 && field[0] == '0'))
        return false;
    unsigned long long value = 0;
    for (const char ch : field) {
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + static_cast<unsigned long long>(ch - '0');
        if (value > max)
            return false;
    }
    out = value;
    return true;
}

// Exactly size bytes written as lower-case hex, nothing else: one stored value has one spelling,
// so changing any character of it opens nothing.
bool parseHex(const QByteArray& field, unsigned char* out, std::size_t size) {
    if (static_cast<std::size_t>(field.size()) != 2 * size)
        return false;
    for (const char ch : field) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    std::size_t written = 0;
    return sodium_hex2bin(out, size, field.constData(), static_cast<std::size_t>(field.size()), nullptr, &written,
                          nullptr) == 0 &&
           written == size;
}

QByteArray toHex(const unsigned char* bytes, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toHex();
}

// The text before the salt ("NV2$ops$mem$"), which the associated data binds so that the version
// and the cost cannot be altered, followed by the user name, so that a value copied into another
// user's section does not open. The header ends at its third '$', so the two parts cannot blur.
QByteArray associatedData(unsigned long long ops, unsigned long long mem, const Text& userName) {
    QByteArray ad = kVersion;
    ad += kSeparator;
    ad += QByteArray::number(ops);
    ad += kSeparator;
    ad += QByteArray::number(mem);
    ad += kSeparator;
    ad += userName;
    return ad;
}

// The version and the two counts of a value in the current form, read exactly; the fields are
// returned for the caller to read the rest.
bool parseHeader(const Text& value, QList<QByteArray>& fields, unsigned long long& ops, unsigned long long& mem) {
    if (value.size() > kMaxValueLength)
        return false;
    fields = value.split(kSeparator);
    return fields.size() == 6 && fields[0] == kVersion && parseCount(fields[1], kOpsMax, ops) &&
           parseCount(fields[2], kMemMax, mem) && withinLimits(ops, mem);
}

bool deriveKey(std::array<unsigned char, kDerivedSize>& derived, const Text& password, const unsigned char* salt,
               unsigned long long ops, unsigned long long mem) {
    if (static_cast<unsigned long long>(password.size()) > crypto_pwhash_PASSWD_MAX)
        return false;
    return crypto_pwhash(derived.data(), derived.size(), password.constData(),
                         static_cast<unsigned long long>(password.size()), salt, ops, static_cast<std::size_t>(mem),
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

PwhashParams programPwhashParams() {
    return programParams();
}

void setPwhashParamsForTest(const PwhashParams& params) {
    if (withinLimits(params.opslimit, params.memlimit))
        programParams() = params;
}

void resetPwhashParamsForTest() {
    programParams() = PwhashParams{};
}

Text sealVaultKey(const Text& password, const Text& userName, const VaultKey& key) {
    return sealVaultKey(password, userName, key, programParams());
}

Text sealVaultKey(const Text& password, const Text& userName, const VaultKey& key, const PwhashParams& params) {
    if (sodium_init() < 0 || !key.isValid() || !paramsInRange(params.opslimit, params.memlimit))
        return {};

    std::array<unsigned char, kSaltSize> salt{};
    std::array<unsigned char, kNonceSize> nonce{};
    randombytes_buf(salt.data(), salt.size());
    randombytes_buf(nonce.data(), nonce.size());

    std::array<unsigned char, kDerivedSize> derived{};
    if (!deriveKey(derived, password, salt.data(), params.opslimit, params.memlimit)) {
        sodium_memzero(derived.data(), derived.size());
        return {};
    }

    const QByteArray ad = associatedData(params.opslimit, params.memlimit, userName);
    std::array<unsigned char, kSealedSize> sealed{};
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data(), &sealedSize, key.data(), VaultKey::kSize, reinterpret_cast<const unsigned char*>(ad.constData()),
        static_cast<unsigned long long>(ad.size()), nullptr, nonce.data(), derived.data());
    sodium_memzero(derived.data(), derived.size());
    if (sealedSize != kSealedSize)
        return {};

    Text value = kVersion;
    value += kSeparator;
    value += QByteArray::number(params.opslimit);
    value += kSeparator;
    value += QByteArray::number(static_cast<unsigned long long>(params.memlimit));
    value += kSeparator;
    value += toHex(salt.data(), salt.size());
    value += kSeparator;
    value += toHex(nonce.data(), nonce.size());
    value += kSeparator;
    value += toHex(sealed.data(), sealed.size());
    return value;
}

VaultKey openVaultKey(const Text& value, const Text& password, const Text& userName) {
    if (sodium_init() < 0)
        return {};

    QList<QByteArray> fields;
    unsigned long long ops = 0;
    unsigned long long mem = 0;
    if (!parseHeader(value, fields, ops, mem) || !paramsInRange(ops, mem))
        return {};
    std::array<unsigned char, kSaltSize> salt{};
    std::array<unsigned char, kNonceSize> nonce{};
    std::array<unsigned char, kSealedSize> sealed{};
    if (!parseHex(fields[3], salt.data(), salt.size()) || !parseHex(fields[4], nonce.data(), nonce.size()) ||
        !parseHex(fields[5], sealed.data(), sealed.size()))
        return {};

    std::array<unsigned char, kDerivedSize> derived{};
    if (!deriveKey(derived, password, salt.data(), ops, mem)) {
        sodium_memzero(derived.data(), derived.size());
        return {};
    }

    const QByteArray ad = associatedData(ops, mem, userName);
    std::array<unsigned char, VaultKey::kSize> opened{};
    unsigned long long openedSize = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        opened.data(), &openedSize, nullptr, sealed.data(), sealed.size(),
        reinterpret_cast<const unsigned char*>(ad.constData()), static_cast<unsigned long long>(ad.size()),
        nonce.data(), derived.data());
    sodium_memzero(derived.data(), derived.size());

    VaultKey key;
    if (rc == 0 && openedSize == VaultKey::kSize)
        key = VaultKey::fromBytes(opened.data(), opened.size());
    sodium_memzero(opened.data(), opened.size());
    return key;
}

std::optional<PwhashParams> pwhashParamsOf(const Text& value) {
    QList<QByteArray> fields;
    unsigned long long ops = 0;
    unsigned long long mem = 0;
    if (!parseHeader(value, fields, ops, mem))
        return std::nullopt;
    return PwhashParams{ops, static_cast<std::size_t>(mem)};
}

bool isLegacyCredential(const Text& value) {
    // The older form is hex digits ending in a nine-digit key tag. Its body is read leniently
    // (either case), so only the length and the alphabet are checked here; NV2 values hold '$'.
    if (value.size() < 9)
        return false;
    for (const char ch : value) {
        const bool hexDigit = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
        if (!hexDigit)
            return false;
    }
    return true;
}

bool verifyLegacyCredential(const Text& value, const Text& password, const Text& userName) {
    if (sodium_init() < 0 || !isLegacyCredential(value))
        return false;
    // Both tags must match: unsealText gives "" for a mismatch, which must not pass for an
    // empty password.
    const Text userTag = keyTag(userName);
    const Text masterTag = keyTag(Text(MasterKey));
    if (userTag.isEmpty() || masterTag.isEmpty() || !value.endsWith(userTag))
        return false;
    Text inner = unsealText(value, userName);
    bool ok = false;
    if (inner.endsWith(masterTag)) {
        Text expected = unsealText(inner, Text(MasterKey));
        ok = expected.size() == password.size() &&
             sodium_memcmp(expected.constData(), password.constData(), static_cast<std::size_t>(password.size())) == 0;
        wipeText(expected);
    }
    wipeText(inner);
    return ok;
}

}  // namespace norvik
