#include "crypto/CredentialCodec.h"

#include <QCryptographicHash>

namespace norvik {

const char* const MasterKey = "Kp3Vt'xR[mq;7ZbN]wE2yHf9Lc;Qs4Ja[Ud8Gn'Xo5Tr]Wk1Ye6Bi;Mh0";

namespace {

constexpr qsizetype kTagLength = 9;
constexpr char kMask = 0x10;

// The lenient digit value of the older format: letters from 'a' and from 'A' count up from 10,
// everything else from '0'. Out-of-range characters give values outside 0..15 on purpose.
int digitValue(char ch) {
    const int c = static_cast<unsigned char>(ch);
    if (c >= 0x61)
        return c - 87;
    if (c >= 0x41)
        return c - 55;
    return c - 48;
}

// The low 8 bits of n (two's complement for negative n).
char lowByte(int n) {
    return static_cast<char>(static_cast<unsigned char>(n & 0xFF));
}

void maskBytes(QByteArray& bytes) {
    for (char& b : bytes)
        b = static_cast<char>(b ^ kMask);
}

}  // namespace

Text md5Hex(const QByteArray& bytes) {
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    if (digest.size() != 16)
        return {};
    return bytesToHex(digest);
}

Text keyTag(const Text& key) {
    const Text hex = md5Hex(key);
    if (hex.size() < 2 + kTagLength)
        return {};
    return hex.mid(2, kTagLength);
}

Text bytesToHex(const QByteArray& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    Text hex;
    hex.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        hex.append(digits[b >> 4]);
        hex.append(digits[b & 0x0F]);
    }
    return hex;
}

QByteArray hexToBytes(const Text& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) / 2);
    qsizetype i = 0;
    for (; i + 1 < text.size(); i += 2)
        bytes.append(lowByte(16 * digitValue(text[i]) + digitValue(text[i + 1])));
    if (i < text.size())
        bytes.append(lowByte(digitValue(text[i])));
    return bytes;
}

Text sealText(const Text& plain, const Text& key) {
    QByteArray masked = plain;
    masked.detach();
    maskBytes(masked);
    Text sealed = bytesToHex(masked);
    wipeText(masked);
    sealed.append(keyTag(key));
    return sealed;
}

Text unsealText(const Text& sealed, const Text& key) {
    const Text tail = sealed.size() >= kTagLength ? sealed.right(kTagLength) : sealed;
    if (tail != keyTag(key))
        return {};
    QByteArray bytes = hexToBytes(sealed.left(qMax<qsizetype>(0, sealed.size() - kTagLength)));
    maskBytes(bytes);
    const qsizetype end = bytes.indexOf('\0');
    if (end < 0)
        return bytes;
    // A zero byte ends the text; the rest of the decoded secret is wiped rather than left behind.
    Text plain = bytes.left(end);
    wipeText(bytes);
    return plain;
}

}  // namespace norvik
