#pragma once
// The reversible credential seal of the older registry format: XOR 0x10, upper-case hex, then a
// nine-character tag of the key. Still read at sign-in and password change; never written for
// new credentials. Pure functions on byte texts.
#include "platform/CodePage.h"

namespace norvik {

// The fixed key of the inner seal.
extern const char* const MasterKey;

// MD5 (RFC 1321) of bytes as 32 upper-case hex digits; "" when no digest can be computed.
Text md5Hex(const QByteArray& bytes);
// Characters 3 to 11 (1-based) of md5Hex of the key's bytes.
Text keyTag(const Text& key);
// Two upper-case hex digits per byte, high nibble first.
Text bytesToHex(const QByteArray& bytes);
// Lenient decoding: a-f and A-F alike, any other byte by the same arithmetic, an odd length
// takes the last single digit, each byte the low 8 bits.
QByteArray hexToBytes(const Text& text);
// Body (each byte XOR 0x10, as hex) followed by keyTag(key).
Text sealText(const Text& plain, const Text& key);
// The plain text, or "" when the tag does not match (case-sensitive); ends at the first zero byte.
Text unsealText(const Text& sealed, const Text& key);

}  // namespace norvik
