// The older reversible seal on any bytes: hexToBytes and unsealText take anything, and sealing
// and unsealing are exact inverses for the same key.
#include "FuzzSupport.h"

#include "crypto/CredentialCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace norvik;

namespace {

bool isUpperHex(const Text& text) {
    for (const char ch : text)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Text key = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    const Text text = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());

    const QByteArray bytes = hexToBytes(text);
    fuzz::require(bytes.size() == (text.size() + 1) / 2, "hexToBytes gives the wrong length");
    if (text.size() % 2 == 0 && isUpperHex(text))
        fuzz::require(bytesToHex(bytes) == text, "hex of valid digits does not round-trip");
    fuzz::require(hexToBytes(text.toLower()) == hexToBytes(text.toUpper()) || !isUpperHex(text.toUpper()),
                  "lower-case digits decode differently");

    // Any text as a sealed value: a tag mismatch gives "", a match decodes the body.
    const Text unsealed = unsealText(text, key);
    fuzz::require(!unsealed.contains('\0'), "an unsealed text holds a zero byte");
    if (!text.endsWith(keyTag(key)) || text.size() < 9)
        fuzz::require(unsealed.isEmpty(), "a text without the key's tag unsealed");

    // Sealing: 2n + 9 upper-case digits, and unsealing with the same key gives the text back up
    // to its first zero byte.
    const Text sealed = sealText(text, key);
    fuzz::require(sealed.size() == 2 * text.size() + 9 && isUpperHex(sealed), "malformed sealed text");
    const qsizetype zero = text.indexOf('\0');
    fuzz::require(unsealText(sealed, key) == (zero < 0 ? text : text.left(zero)), "unsealing does not invert sealing");
    const Text otherKey = key + "!";
    if (keyTag(otherKey) != keyTag(key))
        fuzz::require(unsealText(sealed, otherKey).isEmpty(), "another key unseals");
    return 0;
}
