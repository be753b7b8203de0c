// Any bytes as a stored "pwd" value, with a password and a user name cut from the same input:
// openVaultKey, isLegacyCredential and verifyLegacyCredential must refuse what they cannot use
// without crashing and without unbounded work. A value in the NV2 form whose parameters would
// cost more than a cheap Argon2id is not handed to openVaultKey (it would hash with up to
// 1 GiB per input, by design); its refusal of absurd parameters comes before any hashing and is
// exercised by every value out of range. Then the round trips: what sealing writes opens again,
// for that user only, and a value changed in any one byte opens nothing. The program's cost is
// lowered to the cheapest libsodium allows (the floor that opening enforces, lowered the way the
// tests lower it), so every input can be hashed; the production floor has its own tests.
#include "FuzzSupport.h"

#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"
#include "crypto/KeyBridge.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <QList>
#include <cstring>
#include <sodium.h>

using namespace norvik;

namespace {

constexpr unsigned long long kCheapOps = 3;
constexpr unsigned long long kCheapMemory = 256 * 1024;

// The numbers of an "NV2$ops$mem$..." value read leniently (any run of digits), so that every
// value openVaultKey would hash for is seen here with the cost it would pay.
bool tooCostly(const Text& value) {
    const QList<QByteArray> fields = value.split('$');
    if (fields.size() < 3)
        return false;
    auto number = [](const QByteArray& field, unsigned long long& out) {
        if (field.isEmpty())
            return false;
        out = 0;
        for (const char ch : field) {
            if (ch < '0' || ch > '9')
                return false;
            if (out > (~0ULL - 9) / 10)
                out = ~0ULL;
            else
                out = out * 10 + static_cast<unsigned long long>(ch - '0');
        }
        return true;
    };
    unsigned long long ops = 0, mem = 0;
    if (!number(fields[1], ops) || !number(fields[2], mem))
        return false;
    return ops > kCheapOps || mem > kCheapMemory;
}

bool sameKey(const VaultKey& a, const VaultKey& b) {
    return a.isValid() && b.isValid() && std::memcmp(a.data(), b.data(), VaultKey::kSize) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sodium_init() < 0)
        fuzz::fail("sodium_init");
    static const bool cheap = [] {
        setPwhashParamsForTest(PwhashParams{1, 8192});
        return programPwhashParams() == PwhashParams{1, 8192};
    }();
    if (!cheap)
        fuzz::fail("cannot lower the cost for fuzzing");
    FuzzedDataProvider input(data, size);
    const Text password = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    const Text userName = QByteArray::fromStdString(input.ConsumeRandomLengthString(32));
    const std::size_t flipAt = input.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t flipBits = input.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    const Text value = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());

    // Any value, as the registry may hold it.
    const bool legacy = isLegacyCredential(value);
    const bool verified = verifyLegacyCredential(value, password, userName);
    fuzz::require(!verified || legacy, "a value that is not legacy passed the legacy check");
    if (!tooCostly(value)) {
        const VaultKey opened = openVaultKey(value, password, userName);
        fuzz::require(!opened.isValid() || !legacy, "a legacy value opened a vault key");
    }

    // The older form: what the registry of the older format holds for this password verifies,
    // unless the password holds a zero byte, which that form cannot carry.
    const Text legacyValue = sealText(sealText(password, Text(MasterKey)), userName);
    fuzz::require(isLegacyCredential(legacyValue), "a sealed legacy value is not recognised");
    fuzz::require(verifyLegacyCredential(legacyValue, password, userName) == !password.contains('\0'),
                  "a sealed legacy value does not verify");

    // The current form, at the cheapest parameters sealing accepts.
    const VaultKey key = fuzz::fixedVaultKey();
    const Text sealed = sealVaultKey(password, userName, key, PwhashParams{1, 8192});
    fuzz::require(!sealed.isEmpty() && !isLegacyCredential(sealed), "sealing failed");
    fuzz::require(sameKey(openVaultKey(sealed, password, userName), key), "a sealed key does not open");
    fuzz::require(!openVaultKey(sealed, password, userName + "x").isValid(), "a sealed key opens for another user");
    fuzz::require(!openVaultKey(sealed, password + "x", userName).isValid(),
                  "a sealed key opens with another password");
    Text altered = sealed;
    const auto at = static_cast<qsizetype>(flipAt % static_cast<std::size_t>(altered.size()));
    altered[at] = static_cast<char>(altered[at] ^ static_cast<char>(flipBits));
    if (!tooCostly(altered))
        fuzz::require(!openVaultKey(altered, password, userName).isValid(), "an altered value opens");

    // The same bytes as a pending password change: read or refused without a crash, and never
    // taken for a change the user's own key made.
    PendingChange change;
    if (parsePendingChange(value, change)) {
        fuzz::require(!pendingChangeIsAuthentic(change, key, userName), "an arbitrary pending change is authentic");
        (void)oldKeyFromNew(change, key, userName);
    }
    (void)withoutOldCredential(value);
    (void)oldCredentialOf(value);
    // A record made under the key is authentic for that user only, and not once altered.
    const VaultKey next = VaultKey::generate();
    const Text made = makePendingChange(sealed, key, next, userName);
    fuzz::require(parsePendingChange(made, change) && pendingChangeIsAuthentic(change, key, userName) &&
                      sameKey(oldKeyFromNew(change, next, userName), key),
                  "a pending change does not read back");
    fuzz::require(!pendingChangeIsAuthentic(change, key, userName + "x"), "a pending change is another user's");
    Text alteredRecord = made;
    const auto recordAt = static_cast<qsizetype>(flipAt % static_cast<std::size_t>(alteredRecord.size()));
    alteredRecord[recordAt] = static_cast<char>(alteredRecord[recordAt] ^ static_cast<char>(flipBits));
    fuzz::require(!parsePendingChange(alteredRecord, change) || !pendingChangeIsAuthentic(change, key, userName),
                  "an altered pending change is authentic");
    return 0;
}
